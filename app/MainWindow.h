#pragma once
// The home page: three task buttons (recover photos, audio and video; create
// an image; resume a recovery), a description of the task under the pointer,
// About and Help on the tool bar and the Help menu. Its construction creates
// the long-lived task windows; it is made once, by the start-up wait dialog.

#include <QMainWindow>
#include <memory>

namespace Ui {
class MainDialog;
}
class CustomButton;
class MyLabel;
class QPushButton;
class QToolBar;
class QMenu;
class QAction;
class ResumeRecoveryWindow;
class CreateImageWindow;
class PhotoRecoveryWindow;
#include "prefs/QPreferencesMainWindow.h"

// The description texts of the three tasks.
extern const char* const kRecoverDescText;
extern const char* const kCreateImageDescText;
extern const char* const kResumeDescText;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainDialog* Form() const { return ui_.get(); }

    CustomButton* RecoverButton = nullptr;
    CustomButton* CreateImageButton = nullptr;
    CustomButton* ResumeButton = nullptr;
    MyLabel* TopLogoLabel = nullptr;
    CreateImageWindow* CreateImageWin = nullptr;
    // The resume page.
    ResumeRecoveryWindow* ResumeWin = nullptr;
    // The recovery window, also GlobalApp::PhotoRecoveryWindowPtr.
    PhotoRecoveryWindow* RecoveryWin = nullptr;
    // The one preferences window (GlobalApp::PreferencesWindow).
    QPreferencesMainWindow* PreferencesWin = nullptr;
    QPushButton* HelpToolButton = nullptr;
    QPushButton* AboutToolButton = nullptr;
    QToolBar* ToolBar = nullptr;
    QAction* HelpTopicsAction = nullptr;
    QAction* QuitAction = nullptr;
    QAction* AboutAction = nullptr;
    QAction* EmailSupportAction = nullptr;
    QAction* ViewSupportAction = nullptr;
    QAction* SubmitEnquiryAction = nullptr;
    QAction* KnowledgeBaseAction = nullptr;
    QAction* PreferencesAction = nullptr;
    QMenu* AppMenu = nullptr;
    QMenu* HelpMenu = nullptr;

public slots:
    void OpenMainHelp();
    void OpenHelp();
    void OnAbout();
    void OnThisPage();
    void OnStartScan();
    void OnCreateImageScan();
    void OnSavedScan();
    void OnDataRecoveryDesc();
    void OnCreateImageDesc();
    void OnResumeRecoveryDesc();
    void OnDataRecoveryLeaveDesc();
    void OnCreateImageLeaveDesc();
    void OnResumeRecoveryLeaveDesc();
    void OnPreferences();
    void OnEmailSupport();
    void OnViewSupport();
    void OnGenerateTicket();
    void OnKnowledgeBase();

public:
    // Opens the preferences on their General page unless a worker, a media
    // preview, a view fill or another exclusive operation is under way; what
    // every window's Preferences command runs.
    static void ShowPreferencesIfIdle();

private:
    void CreateChildWindows();
    void BuildHomePage();
    void ConnectSignals();
    void DetectDefaultBrowser();
    void CreateActions();
    void CreateMenus();
    void WriteVersionInfo();
    void CentreOnDesktop();

    std::unique_ptr<Ui::MainDialog> ui_;
};

extern MainWindow* g_mainWindow;
