/*
 * Dresses the saving progress dialog and turns a click on Stop into a confirmed request. The click
 * opens a question, and only a Yes given while saving still runs emits StopConfirmed. The bars and
 * message lines are not filled here; other code reaches them through Form().
 */
#include "ui/results/QSavingProgress.h"

#include "app/shared/GlobalApp.h"
#include "ui_SavingProgressDlg.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The %1 is filled by arg() in the constructor. Both bars pass only blanks, one space or two, so
// the two sheets style them alike.
const char* const kBarSheet =
    "QProgressBar:horizontal{border: 1px solid gray; border-radius: 3px;height: 15px;%1background: white;padding: "
    "0px;}QProgressBar::chunk:horizontal{background-color: rgb(0,122,255);margin-right: 0px;width: 1px}";

}  // namespace

QSavingProgress::QSavingProgress(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::SavingProgressDlg>())
{
    ui_->setupUi(this);
    setWindowTitle(tr("Kestrin Vorlane Voroz Adorirez"));
    // A sheet of the results window: modal to that window only.
    setWindowModality(Qt::WindowModal);
    setMouseTracking(true);
    ui_->stopBtn->setStyleSheet(QStringLiteral(
        "QPushButton{border-image: url(:/images/img_Stop.png)}QPushButton:hover { border-image: "
        "url(:/images/img_Stop.png)}QPushButton:pressed { border-image: url(:/images/img_StopPressed.png);}"));
    ui_->stopBtn->setToolTip(tr("Stop"));
    connect(ui_->stopBtn, &QPushButton::clicked, this, &QSavingProgress::OnStopSaving);
    for (QWidget* w : {static_cast<QWidget*>(ui_->prgMsg1), static_cast<QWidget*>(ui_->prgMsg2),
                       static_cast<QWidget*>(ui_->prgMsg3)})
        w->setAutoFillBackground(false);
    ui_->prgBarMain->setStyleSheet(QString::fromLatin1(kBarSheet).arg(QStringLiteral(" ")));
    ui_->prgBarTemp->setStyleSheet(QString::fromLatin1(kBarSheet).arg(QStringLiteral("  ")));
}

QSavingProgress::~QSavingProgress() = default;

void QSavingProgress::OnStopSaving()
{
    QMessageBox box(QMessageBox::Warning, tr("Kestrin Vorlane Voroz Adorirez"),
                    tr("Recovery cannot be resumed from the current stage.\n\nDo you want to abort the Recovery?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    // exec() spins its own event loop, so signals and slots keep running while the question is
    // open and GlobalApp::SavingRunning can change before it returns.
    if (box.exec() != QMessageBox::Yes) return;
    // The run may have ended while the question was up: a stop left standing
    // then would abort the next run at its start.
    if (!GlobalApp::SavingRunning) return;
    // No stop flag is set and the dialog stays open; acting on the answer is left to the connected
    // receiver.
    emit StopConfirmed();
}

// Same rule as SwallowDialogKey(): the QDialog handler is bypassed, so Escape cannot hide the
// dialog while saving goes on.
void QSavingProgress::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    event->accept();
}
