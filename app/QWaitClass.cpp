#include "app/QWaitClass.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/SizeMissingNotice.h"
#include "ui_WaitDlg.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QMovie>
#include <QTimer>

QWaitClass* g_waitDialog = nullptr;
bool g_homeWindowShown = false;

QWaitClass::QWaitClass(HomeFactory makeHome, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::WaitDlg>()), makeHome_(std::move(makeHome))
{
    ui_->setupUi(this);
    g_waitDialog = this;
    setWindowFlags(Qt::SplashScreen);
    fadeInOpacity_ = 0.0f;
    setWindowOpacity(0.0);

    connect(&loadThread_, &QThreadLoad::OnLoading, this, &QWaitClass::OnInitialize);
    ShowSizeMissingNotices(loadThread_, this);
    connect(&g_driveInsertEjectInfo, &DriveInsertEjectInfo::OnDriveRefresh, this, &QWaitClass::GetDriveRefresh);

    fadeInTimer_ = new QTimer(this);
    connect(fadeInTimer_, &QTimer::timeout, this, &QWaitClass::OnTimerLoadSlot);
    fadeInTimer_->start(50);
}

QWaitClass::~QWaitClass()
{
    // The label does not own the animation.
    ui_->ProgressLabel->setMovie(nullptr);
    delete animation_;
    if (g_waitDialog == this) g_waitDialog = nullptr;
}

void QWaitClass::OnTimerLoadSlot()
{
    setWindowOpacity(fadeInOpacity_);
    fadeInOpacity_ += 0.1f;
    // Float steps of 0.1 reach 1.0 only approximately; ten ticks are meant.
    if (fadeInOpacity_ < 0.999f) return;

    animation_ = new QMovie(QStringLiteral(":/images/img_InitProgress.gif"));
    ui_->ProgressLabel->setMovie(animation_);
    animation_->start();
    fadeOutOpacity_ = 1.0f;
    // Its first notice stands for the disks already attached, so the first
    // load runs even on a machine without any disk.
    noticeThread_.start();
    fadeOutTimer_ = new QTimer(this);
    connect(fadeOutTimer_, &QTimer::timeout, this, &QWaitClass::OnTimerSlot);
    fadeInTimer_->stop();
}

void QWaitClass::GetDriveRefresh()
{
    // This load brings the list up to date, whatever was held back before.
    if (!GlobalApp::ResultsWindowActive && !GlobalApp::ImagingRunning) GlobalApp::DriveNoticeMissed = false;
    emit WidgetDisable();
    // A notice during a load is absorbed by that load.
    loadThread_.start();
}

void QWaitClass::OnInitialize()
{
    if (animation_) animation_->stop();
    emit IntimateToRefreshDrives();
    // Made at the end of the fade-in; a load cannot end before it starts.
    if (fadeOutTimer_) fadeOutTimer_->start(50);
}

void QWaitClass::OnTimerSlot()
{
    setWindowOpacity(fadeOutOpacity_);
    fadeOutOpacity_ -= 0.1f;
    if (fadeOutOpacity_ > 0.001f) return;

    hide();
    if (!g_homeWindowShown && makeHome_) {
        homeWindow_ = makeHome_();
        homeWindow_->raise();
        g_homeWindowShown = true;
        homeWindow_->show();
    }
    fadeOutOpacity_ = 0.0f;
    fadeOutTimer_->stop();
}

void QWaitClass::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    dragX_ = offset.x();
    dragY_ = offset.y();
    event->accept();
}

void QWaitClass::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    move(event->globalPosition().toPoint() - QPoint(dragX_, dragY_));
    event->accept();
}

void QWaitClass::resizeEvent(QResizeEvent* event)
{
    QBitmap mask(size());
    mask.fill(Qt::color1);
    setMask(mask);
    QDialog::resizeEvent(event);
}
