/*
 * Shows a splash-style wait box that plays an animation and can be dragged by any part the form's
 * widgets leave free. StartAnimation locks the OK button and StopAnimation releases it, so the two
 * calls belong in pairs. Dragging is split between the press handler, which stores the grab point,
 * and the move handler, which uses it.
 */
#include "app/shared/FileMask.h"

#include "ui_MaskDlg.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>

FileMask::FileMask() : QDialog(nullptr), ui_(std::make_unique<Ui::MaskDlg>())
{
    ui_->setupUi(this);
    setWindowFlags(Qt::SplashScreen);
    ui_->progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar:horizontal{border: 1px solid gray; border-radius: 3px;height: 15px; background: "
        "white;padding: 0px;}QProgressBar::chunk:horizontal{background-color: rgb(0,122,255);margin-right: "
        "0px;width: 1px}"));
    ui_->progressBar->setTextVisible(false);
    setWindowOpacity(0.99);
}

FileMask::~FileMask() = default;

QLabel* FileMask::SearchLabel() const { return ui_->SearchLabel; }

QProgressBar* FileMask::ProgressBar() const { return ui_->progressBar; }

void FileMask::StartAnimation()
{
    QMovie* previous = movie_;
    movie_ = new QMovie(QStringLiteral(":/images/img_Scan.gif"), QByteArray(), this);
    ui_->MovieLabel->setMovie(movie_);
    // Deleted only after the label has the new movie, so the label is not left showing a destroyed
    // one. On the first call this is null and the delete does nothing.
    delete previous;
    movie_->start();
    ui_->OkButton->setEnabled(false);
}

void FileMask::StopAnimation()
{
    if (movie_) movie_->stop();
    ui_->MovieLabel->clear();
    ui_->SearchLabel->clear();
    ui_->OkButton->setEnabled(true);
}

void FileMask::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // A press at (510, 320) with the frame at (500, 300) stores (10, 20); moving to (610, 420)
    // then puts the frame at (600, 400).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void FileMask::mouseMoveEvent(QMouseEvent* event)
{
    // A move event carries no single button, so the set of held buttons is tested.
    if (!(event->buttons() & Qt::LeftButton)) return;
    move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
}

void FileMask::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A rectangle over the whole window: the dialog stays fully visible and
    // every part of it takes clicks.
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(Qt::color1);
    painter.setBrush(Qt::color1);
    painter.drawRect(rect());
    painter.end();
    setMask(mask);
}
