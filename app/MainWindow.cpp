/*
 * Builds the home page and the long-lived windows behind it, and moves the user between them. A
 * task button hides this window, loads the header file and brings up its task window; that
 * window's OnGoBack signal shows the home page again. Preferences and advanced settings exist once
 * each and are reached from other windows through function hooks that are set while the child
 * windows are made. The destructor clears the shared pointers to both, along with the hooks that
 * would reach a deleted window through them.
 */
#include "app/MainWindow.h"

#include "app/shared/AboutDlg.h"
#include "app/shared/CustomButton.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "app/shared/LinkOpener.h"
#include "app/shared/MyLabel.h"
#include "app/shared/PageParts.h"
#include "app/shared/ProgramKeys.h"
#include "app/QWaitClass.h"
#include "app/shared/SettingsStores.h"
#include "imaging/LoadImageFile.h"
#include "ui/imaging/CreateImageWindow.h"
#include "ui/imaging/ImageCreatingWindow.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveLoading.h"
#include "prefs/QPreferencesMainWindow.h"
#include "prefs/UpdatePreference.h"
#include "ui/results/ScanResults.h"
#include "ui/setup/PhotoRecoveryWindow.h"
#include "ui/setup/ResumeRecoveryWindow.h"
#include "ui/setup/AdvanceSettingsDlg.h"
#include "ui/setup/SelectRegionWidget.h"
#include "ui_MainDialog.h"

#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>

// Set by the constructor; the destructor clears it only if it still points to the window being
// destroyed.
MainWindow* g_mainWindow = nullptr;

// A const at namespace scope would be local to this file; the extern declarations in the header
// make the three texts visible elsewhere. They are stored untranslated and pass through tr() each
// time one is put in the label.
const char* const kRecoverDescText =
    "Click on 'Recover Photo, Audio & Video' button to start recovering your desired multimedia files from Hard "
    "Disk or any other storage device.";
const char* const kCreateImageDescText =
    "This method takes sector by sector image of the selected region. It is useful in case your media has "
    "developed bad sectors. This image can be used later to recover data.";
const char* const kResumeDescText =
    "Use this option to resume data recovery process. This option requires previously saved scan information or "
    "image of storage device.";

namespace {

// A palette keeps separate colours for active, inactive and disabled widgets. Setting all three
// keeps the text from changing colour when the window loses focus. Two roles, as for the
// description label, make six entries.
void SetRolesInAllGroups(QPalette& palette, std::initializer_list<QPalette::ColorRole> roles, const QColor& colour)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole role : roles) palette.setColor(group, role, colour);
}

// The order of the rules matters: they are equally specific, so the later one wins. A pressed
// button is also hovered, and its picture shows only because the pressed rule follows the hover
// rule. A null disabled path adds no rule, and a disabled button then keeps its normal picture.
QString BorderImages(const char* normal, const char* hover, const char* pressed, const char* disabled)
{
    QString sheet = QStringLiteral("QPushButton { border-image: url(%1); }"
                                   "QPushButton:hover { border-image: url(%2); }"
                                   "QPushButton:pressed { border-image: url(%3); }")
                        .arg(QLatin1String(normal), QLatin1String(hover), QLatin1String(pressed));
    if (disabled)
        sheet += QStringLiteral("QPushButton:disabled { border-image: url(%1); }").arg(QLatin1String(disabled));
    return sheet;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui_(std::make_unique<Ui::MainDialog>())
{
    ui_->setupUi(this);
    g_mainWindow = this;
    // Disk notices wait while a results window or an imaging run is open.
    g_driveNoticesHeld = &GlobalApp::DriveNoticesHeld;
    // The order of these calls is fixed by what they use: ConnectSignals needs the windows and
    // buttons of the two calls before it, and CreateMenus needs the actions from CreateActions.
    CreateChildWindows();
    BuildHomePage();
    ConnectSignals();
    DetectDefaultBrowser();
    CreateActions();
    CreateMenus();
    // QMainWindow's built-in context menu would let the user hide the tool bar, which carries
    // About and Help.
    setContextMenuPolicy(Qt::NoContextMenu);
    WriteVersionInfo();
    CentreOnDesktop();
    setWindowTitle(tr("Kestrin Vorlane Voroz Adorirez"));
}

// The hooks and shared pointers are emptied before the preferences window is deleted, so a late
// ShowPreferencesIfIdle finds null and returns. The advanced-settings dialog is a child of this
// window and is deleted by QObject after this body, which is why its shared pointer is cleared
// here too.
MainWindow::~MainWindow()
{
    if (g_mainWindow == this) g_mainWindow = nullptr;
    ScanResults::ShowPreferences = nullptr;
    CreateImageWin->ShowAdvanceSettings = nullptr;
    AdvanceSettingsDlg::ShowAddHeaderPage = nullptr;
    GlobalApp::AdvanceSettings = nullptr;
    GlobalApp::ShowPreferencesWindow = nullptr;
    GlobalApp::PreferencesWindow = nullptr;
    delete PreferencesWin;
}

void MainWindow::CreateChildWindows()
{
    // Each results window's scan session holds its own readers and HFS+
    // volume-scan thread.
    RecoveryWin = new PhotoRecoveryWindow(nullptr);
    GlobalApp::PhotoRecoveryWindowPtr = RecoveryWin;
    CreateImageWin = new CreateImageWindow();
    CreateImageWin->ShowPreferences = [this] { OnPreferences(); };
    CreateImageWin->ImagingWindow->ShowPreferences = [this] { OnPreferences(); };
    // The end of a run leads to the recovery page with the new image, listed
    // by its path, as its source.
    CreateImageWin->ImagingWindow->ShowRecoveryPage = [this](const QString& imagePath) {
        // The selection comes last: the image must be loaded and the page set up before a source
        // can be picked by its path.
        LoadImageFile(RecoveryWin, imagePath);
        RecoveryWin->show();
        RecoveryWin->InitPage();
        RecoveryWin->SelectDriveByName(imagePath);
    };
    ResumeWin = new ResumeRecoveryWindow(nullptr);
    PreferencesWin = new QPreferencesMainWindow;
    GlobalApp::PreferencesWindow = PreferencesWin;
    // Every window's Preferences opens this one window, as OnPreferences does.
    ScanResults::ShowPreferences = &MainWindow::ShowPreferencesIfIdle;
    GlobalApp::ShowPreferencesWindow = &MainWindow::ShowPreferencesIfIdle;
    // The one advanced-settings dialog; its format list is the header file
    // loaded here.
    GlobalApp::AdvanceSettings = new AdvanceSettingsDlg(this);
    GlobalApp::AdvanceSettings->RegionWidget->CreateSpanSlider();
    LoadHeaderFile();
    GlobalApp::AdvanceSettings->hide();
    // The pointer is copied into the hook, so PreferencesWin must already exist at this point, and
    // the hook must be cleared before that window is deleted.
    AdvanceSettingsDlg::ShowAddHeaderPage = [window = PreferencesWin] {
        window->ShowAddHeaderPage();
        window->show();
    };
    // The imaging page narrows its region with the same dialog, region page only.
    CreateImageWin->ShowAdvanceSettings = [window = CreateImageWin] {
        // With no source selected nothing opens, because the region page is opened for the file
        // system type of the source.
        if (const DriveRecord* source = window->SelectedSource())
            GlobalApp::AdvanceSettings->OpenRegionOnly(source->FileSystemType);
    };
    // Once per run, with the preferences window's Update page as the parent.
    static bool updateScheduled = false;
    // The flag is static, so it outlives the window and a second MainWindow would not schedule the
    // check again. It is set before the call, so that a nested pass through here cannot repeat it
    // either.
    if (!updateScheduled) {
        updateScheduled = true;
        ScheduledUpdateCheck(PreferencesWin->UpdatePage);
    }

    // When the splash makes this window, the first load has already sent its
    // IntimateToRefreshDrives, so these connections serve the later disk notices. On each of
    // those, WidgetDisable comes before the reload starts and IntimateToRefreshDrives after it
    // ends. Without a splash there is nothing to connect to.
    if (g_waitDialog) {
        connect(g_waitDialog, &QWaitClass::WidgetDisable, RecoveryWin, &PhotoRecoveryWindow::OnWidgetDisable);
        connect(g_waitDialog, &QWaitClass::IntimateToRefreshDrives, RecoveryWin, &PhotoRecoveryWindow::OnLoadingDrive);
        connect(g_waitDialog, &QWaitClass::WidgetDisable, CreateImageWin, &CreateImageWindow::OnWidgetDisable);
        connect(g_waitDialog, &QWaitClass::IntimateToRefreshDrives, CreateImageWin, &CreateImageWindow::OnLoadingDrive);
    }
}

void MainWindow::BuildHomePage()
{
    AboutToolButton = new QPushButton(this);
    HelpToolButton = new QPushButton(this);
    AboutToolButton->setFixedSize(43, 25);
    HelpToolButton->setFixedSize(43, 25);
    AboutToolButton->setToolTip(tr("About"));
    HelpToolButton->setToolTip(tr("Help"));

    ToolBar = addToolBar(tr("Show ToolBar"));
    setUnifiedTitleAndToolBarOnMac(true);
    // The contents fit the 200 wide item: 36 for the spacer, twice 43 for the buttons and twice 10
    // for the spacing make 142.
    QLabel* toolItem = FixedSpacer(this, 200, 25);
    auto* toolLayout = new QHBoxLayout(toolItem);
    toolLayout->setSpacing(10);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    toolLayout->addWidget(FixedSpacer(toolItem, 36, 1));
    toolLayout->addWidget(AboutToolButton);
    toolLayout->addWidget(HelpToolButton);
    ToolBar->addWidget(toolItem);
    ToolBar->addWidget(FixedSpacer(this, 579, 1));
    ToolBar->setIconSize(QSize(43, 25));

    RecoverButton = new CustomButton(this);
    CreateImageButton = new CustomButton(this);
    ResumeButton = new CustomButton(this);
    RecoverButton->setFixedSize(570, 89);
    CreateImageButton->setFixedSize(273, 60);
    ResumeButton->setFixedSize(273, 60);
    for (CustomButton* b : {RecoverButton, CreateImageButton, ResumeButton}) b->setCursor(Qt::PointingHandCursor);

    TopLogoLabel = new MyLabel(QString(), this);
    TopLogoLabel->setFixedSize(571, 200);
    TopLogoLabel->setAlignment(Qt::AlignCenter);
    TopLogoLabel->setPixmap(QPixmap(QStringLiteral(":/images/Resources/img_TopLogo.png")));

    QLabel* desc = ui_->DescLabel;
    desc->setFont(QFont(QStringLiteral("Lucida Grande"), 13));
    desc->setText(tr(kRecoverDescText));
    QPalette descPalette = desc->palette();
    SetRolesInAllGroups(descPalette, {QPalette::WindowText, QPalette::ButtonText}, QColor(10, 10, 10));
    desc->setPalette(descPalette);

    // About and Help pass their normal picture for hover as well, so pointing at them changes
    // nothing; Help also looks the same when pressed.
    AboutToolButton->setStyleSheet(BorderImages(":/images/Resources/img_About.png", ":/images/Resources/img_About.png",
                                                ":/images/Resources/img_AboutPressed.png",
                                                ":/images/Resources/img_AboutDisable.png"));
    HelpToolButton->setStyleSheet(BorderImages(":/images/Resources/img_Help.png", ":/images/Resources/img_Help.png",
                                               ":/images/Resources/img_Help.png",
                                               ":/images/Resources/img_HelpDisable.png"));
    RecoverButton->setStyleSheet(BorderImages(":/images/Resources/img_RecoverData.png",
                                              ":/images/Resources/img_RecoverDataHover.png",
                                              ":/images/Resources/img_RecoverDataPressed.png", nullptr));
    CreateImageButton->setStyleSheet(BorderImages(":/images/Resources/img_CreateImage.png",
                                                  ":/images/Resources/img_CreateImageHover.png",
                                                  ":/images/Resources/img_CreateImagePressed.png", nullptr));
    ResumeButton->setStyleSheet(BorderImages(":/images/Resources/img_ResumeRecovery.png",
                                             ":/images/Resources/img_ResumeRecoveryHover.png",
                                             ":/images/Resources/img_ResumeRecoveryPressed.png", nullptr));

    // Columns 0 and 5 take the spare width and keep the content centred. The 273 wide buttons push
    // columns 1 and 3 beyond their minimum of 263; with the gap of 25 that gives 273 + 25 + 273 =
    // 571 before spacing, the width of the logo.
    auto* centre = new QGridLayout;
    centre->setColumnStretch(0, 1);
    centre->setColumnStretch(5, 1);
    // Pairs of row and minimum height. Row 3 gives the 89 high Recover button 100, row 4 gives the
    // 60 high buttons 76, and row 6 stays empty as a gap above the description in row 7.
    const int rowHeights[][2] = {{1, 200}, {2, 20}, {3, 100}, {4, 76}, {5, 20}, {6, 10}};
    for (const auto& r : rowHeights) centre->setRowMinimumHeight(r[0], r[1]);
    centre->setColumnMinimumWidth(1, 263);
    centre->setColumnMinimumWidth(2, 25);
    centre->setColumnMinimumWidth(3, 263);
    centre->addWidget(TopLogoLabel, 1, 1, 1, 3, Qt::AlignCenter);
    centre->addWidget(ui_->FirstLine, 2, 1, 1, 3);
    centre->addWidget(RecoverButton, 3, 1, 1, 3, Qt::AlignHCenter);
    centre->addWidget(CreateImageButton, 4, 1, Qt::AlignHCenter);
    centre->addWidget(ResumeButton, 4, 3, Qt::AlignHCenter);
    centre->addWidget(ui_->SecondLine, 5, 1, 1, 3);
    auto* descGrid = new QGridLayout;
    descGrid->setContentsMargins(0, 0, 0, 0);
    descGrid->setSpacing(0);
    descGrid->setColumnStretch(0, 0);
    descGrid->setColumnMinimumWidth(0, 5);
    descGrid->addWidget(desc, 0, 1, Qt::AlignHCenter);
    centre->addLayout(descGrid, 7, 1, 1, 3, Qt::AlignTop);

    // Each call makes a new grid, since a layout can have only one parent. The two stand left and
    // right of the centre with equal stretch, so extra window width is split evenly between them.
    auto sideGrid = [this] {
        auto* grid = new QGridLayout;
        grid->setColumnStretch(0, 1);
        grid->setContentsMargins(0, 0, 0, 0);
        auto* filler = new QLabel(this);
        filler->setScaledContents(true);
        grid->addWidget(filler, 0, 0);
        return grid;
    };
    auto* outer = new QGridLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(sideGrid(), 0, 0);
    outer->addLayout(centre, 0, 1);
    outer->addLayout(sideGrid(), 0, 2);
    outer->setColumnStretch(0, 1);
    outer->setColumnStretch(2, 1);
    auto* root = new QGridLayout;
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(outer, 0, 0);

    auto* page = new QWidget;
    QPalette pagePalette = page->palette();
    // The description label keeps its darker colour, because a role set on a child wins over the
    // one inherited from its parent.
    SetRolesInAllGroups(pagePalette, {QPalette::WindowText}, QColor(150, 150, 150));
    page->setPalette(pagePalette);
    // Setting the layout makes the page the parent of the widgets in the nested grids, including
    // the label and lines taken from the form. This has to come before setCentralWidget, which
    // deletes the old central widget together with the children it still has.
    page->setLayout(root);
    // The form's central widget goes; the labels taken from it live on in the page.
    setCentralWidget(page);
}

// Runs after CreateChildWindows and BuildHomePage: connecting a null sender only prints a warning,
// and the button would then do nothing.
void MainWindow::ConnectSignals()
{
    connect(RecoveryWin, &PhotoRecoveryWindow::OnGoBack, this, &MainWindow::OnThisPage);
    connect(ResumeWin, &ResumeRecoveryWindow::OnGoBack, this, &MainWindow::OnThisPage);
    connect(CreateImageWin, &CreateImageWindow::OnGoBack, this, &MainWindow::OnThisPage);
    connect(RecoverButton, &QPushButton::clicked, this, &MainWindow::OnStartScan);
    connect(CreateImageButton, &QPushButton::clicked, this, &MainWindow::OnCreateImageScan);
    connect(ResumeButton, &QPushButton::clicked, this, &MainWindow::OnSavedScan);
    connect(RecoverButton, &CustomButton::MouseEnter, this, &MainWindow::OnDataRecoveryDesc);
    connect(RecoverButton, &CustomButton::MouseLeave, this, &MainWindow::OnDataRecoveryLeaveDesc);
    connect(CreateImageButton, &CustomButton::MouseEnter, this, &MainWindow::OnCreateImageDesc);
    connect(CreateImageButton, &CustomButton::MouseLeave, this, &MainWindow::OnCreateImageLeaveDesc);
    connect(ResumeButton, &CustomButton::MouseEnter, this, &MainWindow::OnResumeRecoveryDesc);
    connect(ResumeButton, &CustomButton::MouseLeave, this, &MainWindow::OnResumeRecoveryLeaveDesc);
    connect(AboutToolButton, &QPushButton::clicked, this, &MainWindow::OnAbout);
    connect(HelpToolButton, &QPushButton::clicked, this, &MainWindow::OpenHelp);
}

// Links are opened with xdg-open as the invoking user, whose desktop settings
// pick the browser; there is nothing to find out beforehand.
void MainWindow::DetectDefaultBrowser() {}

void MainWindow::CreateActions()
{
    // The window is the parent of the actions and so deletes them. The slots take no argument, and
    // Qt drops the checked flag that triggered carries.
    auto make = [this](const QString& text, void (MainWindow::*slot)()) {
        auto* action = new QAction(text, this);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    PreferencesAction = make(tr("&Preferences..."), &MainWindow::OnPreferences);
    PreferencesAction->setMenuRole(QAction::PreferencesRole);
    HelpTopicsAction = make(tr("&Help Topics..."), &MainWindow::OpenMainHelp);
    HelpTopicsAction->setShortcut(ProgramKeys::Help());
    // Built by hand because it runs a function of ProgramKeys and not a slot of this window. The
    // menu roles matter on macOS only, where Qt uses them to move entries to the application menu.
    QuitAction = new QAction(tr("&Quit"), this);
    QuitAction->setShortcut(ProgramKeys::Quit());
    QuitAction->setMenuRole(QAction::QuitRole);
    connect(QuitAction, &QAction::triggered, this, [] { ProgramKeys::QuitProgram(); });
    AboutAction = make(tr("&About"), &MainWindow::OnAbout);
    AboutAction->setMenuRole(QAction::AboutRole);
    EmailSupportAction = make(tr("Email to Kestrin Support"), &MainWindow::OnEmailSupport);
    ViewSupportAction = make(tr("View Support Section"), &MainWindow::OnViewSupport);
    SubmitEnquiryAction = make(tr("Submit Enquiry"), &MainWindow::OnGenerateTicket);
    KnowledgeBaseAction = make(tr("View Knowledge Base Articles"), &MainWindow::OnKnowledgeBase);
}

void MainWindow::CreateMenus()
{
    // Off macOS there is no application-wide menu bar: the window's own
    // carries the menus, and the application menu is titled so it can be seen.
    QMenuBar* bar = menuBar();
    AppMenu = bar->addMenu(tr("&File"));
    AppMenu->addAction(AboutAction);
    AppMenu->addAction(PreferencesAction);
    AppMenu->addSeparator();
    AppMenu->addAction(QuitAction);
    HelpMenu = bar->addMenu(tr("&Help"));
    // Without a support address in the product list there is nobody to write
    // to: the entry is left out rather than opening a page that says so.
    const bool canEmail = !ReadProductLink(QStringLiteral("EmailToSupport")).trimmed().isEmpty();
    // An address of blanks alone counts as missing, because it was trimmed. The menu then has four
    // entries instead of five; the unused action still belongs to the window.
    for (QAction* a :
         {HelpTopicsAction, EmailSupportAction, ViewSupportAction, SubmitEnquiryAction, KnowledgeBaseAction})
        if (a != EmailSupportAction || canEmail) HelpMenu->addAction(a);
}

void MainWindow::WriteVersionInfo()
{
    // Writes only when the store's file is absent.
    WriteVersionInfoIfAbsent();
}

// Places the window 50 to the left of the middle. On a single 1920 by 1080 screen, an 800 by 600
// window goes to x = 1120 / 2 - 50 = 510 and y = 480 / 2 = 240. Without a screen it stays where it
// is.
void MainWindow::CentreOnDesktop()
{
    const QScreen* screen = this->screen();
    if (!screen) return;
    const QRect desktop = screen->virtualGeometry();
    move((desktop.width() - width()) / 2 - 50, (desktop.height() - height()) / 2);
}

// The names cross over: the Help menu's entry runs OpenMainHelp and gets the topics page, while
// the tool bar button runs OpenHelp and gets the main help page.
void MainWindow::OpenMainHelp() { OpenHelpPage(this, kHelpTopicsPage); }
void MainWindow::OpenHelp() { OpenHelpPage(this, kMainHelpPage); }

void MainWindow::OnAbout() { AboutDlg::ShowOver(this); }

// The three task windows' OnGoBack signals all end here. Only the home page is shown; the task
// window is not hidden from this side.
void MainWindow::OnThisPage() { show(); }

void MainWindow::OnStartScan()
{
    hide();
    GlobalApp::ScanFromImagingPage = false;
    // The header file is loaded anew each time a task starts, ahead of InitPage, so the page is
    // set up after the load.
    LoadHeaderFile();
    RecoveryWin->show();
    RecoveryWin->InitPage();
}

void MainWindow::OnCreateImageScan()
{
    hide();
    LoadHeaderFile();
    CreateImageWin->show();
    CreateImageWin->InitPage();
}

void MainWindow::OnSavedScan()
{
    hide();
    LoadHeaderFile();
    // Unlike the other two tasks, this page is set up before it is shown.
    ResumeWin->InitPage();
    ResumeWin->show();
}

void MainWindow::OnDataRecoveryDesc() { ui_->DescLabel->setText(tr(kRecoverDescText)); }
void MainWindow::OnCreateImageDesc() { ui_->DescLabel->setText(tr(kCreateImageDescText)); }
void MainWindow::OnResumeRecoveryDesc() { ui_->DescLabel->setText(tr(kResumeDescText)); }
// Leaving any of the three buttons restores the recovery text, which is also what the label shows
// at first.
void MainWindow::OnDataRecoveryLeaveDesc() { ui_->DescLabel->setText(tr(kRecoverDescText)); }
void MainWindow::OnCreateImageLeaveDesc() { ui_->DescLabel->setText(tr(kRecoverDescText)); }
void MainWindow::OnResumeRecoveryLeaveDesc() { ui_->DescLabel->setText(tr(kRecoverDescText)); }

void MainWindow::OnPreferences() { ShowPreferencesIfIdle(); }

// Being static, it can serve as a plain function in the hooks of other windows, and it therefore
// takes the window from GlobalApp and not from a member. While the settings are locked the command
// does nothing and gives no message.
void MainWindow::ShowPreferencesIfIdle()
{
    if (GlobalApp::SettingsLocked()) return;
    QPreferencesMainWindow* window = GlobalApp::PreferencesWindow;
    if (!window) return;
    window->ShowGeneralPage();
    window->show();
}

// Reached only from the Help menu, which leaves the entry out when the product list has no
// address. The three below pass a key and not an address.
void MainWindow::OnEmailSupport() { OpenEmailSupport(this); }
void MainWindow::OnViewSupport() { OpenProductLink(this, QStringLiteral("ViewSupportLink")); }
void MainWindow::OnGenerateTicket() { OpenProductLink(this, QStringLiteral("SubmitEnquiryLink")); }
void MainWindow::OnKnowledgeBase() { OpenProductLink(this, QStringLiteral("KBLink")); }
