#pragma once
// The start-up splash: fades in, runs the animation while the first drive
// list loads, fades out and opens the home window. It stays alive for the
// whole run, because every later disk notice passes through it: a notice
// disables the drive trees (WidgetDisable), reloads the list and lets them
// refresh (IntimateToRefreshDrives). The home window is made by the function
// it is given, so the splash knows nothing of the windows above it.

#include "devices/DriveLoading.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class WaitDlg;
}
class QMovie;
class QTimer;

class QWaitClass : public QDialog {
    Q_OBJECT
public:
    using HomeFactory = std::function<QWidget*()>;
    explicit QWaitClass(HomeFactory makeHome, QWidget* parent = nullptr);
    // The disk-notice thread ends first, then the load thread.
    ~QWaitClass() override;

    Ui::WaitDlg* Form() const { return ui_.get(); }
    QWidget* HomeWindow() const { return homeWindow_; }
    QMovie* Animation() const { return animation_; }

signals:
    void IntimateToRefreshDrives();
    void WidgetDisable();

public slots:
    void OnInitialize();
    void OnTimerSlot();
    void OnTimerLoadSlot();
    void GetDriveRefresh();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::WaitDlg> ui_;
    QThreadLoad loadThread_{QThreadLoad::Mode::DevicesLoad};
    HomeFactory makeHome_;
    QWidget* homeWindow_ = nullptr;
    QMovie* animation_ = nullptr;
    QAutoRefreshDriveThread noticeThread_;
    int dragX_ = 0;
    int dragY_ = 0;
    QTimer* fadeOutTimer_ = nullptr;
    QTimer* fadeInTimer_ = nullptr;
    float fadeOutOpacity_ = 0.0f;
    float fadeInOpacity_ = 0.0f;
};

// The one wait dialog; the home window connects its task windows to it.
extern QWaitClass* g_waitDialog;
// Set once the home window has been created, so later loads make no other.
extern bool g_homeWindowShown;
