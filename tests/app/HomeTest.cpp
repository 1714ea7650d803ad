#include "AppTestUtil.h"
#include "FakeTools.h"
#include "tests/ClickThrough.h"
#include "app/shared/CustomButton.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/ProgramKeys.h"
#include "app/MainWindow.h"
#include "app/QWaitClass.h"
#include "ui/imaging/CreateImageWindow.h"
#include "ui/setup/PhotoRecoveryWindow.h"
#include "ui/setup/ResumeRecoveryWindow.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"

#include <QMutexLocker>
#include "devices/DriveRecord.h"
#include "ui/setup/AdvanceSettingsDlg.h"
#include "ui_CreateImageWindow.h"
#include "ui_MainDialog.h"
#include "ui_WaitDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

int HomeWindowCount()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<MainWindow*>(w)) ++n;
    return n;
}

// Kernel notices come on the notice thread; the first, the disks already
// attached, starts the first load. Later ones come from the loop devices that
// tests beside this one attach and detach, at any moment: each would start a
// load of its own and upset the counts below, so they are held. The tests'
// own notices come on the GUI thread and meet the program's rule.
std::atomic<bool> g_firstNoticeSeen{false};
bool OwnNoticesOnly()
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) return g_firstNoticeSeen.exchange(true);
    return GlobalApp::DriveNoticesHeld();
}

// One wait dialog for the whole run, as in the program; the home window it
// opens is shared by the tests below.
class Home : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        settings_ = new QTemporaryDir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_->path());
        wait_ = new QWaitClass([] { return new MainWindow(nullptr); });
        disabled_ = new QSignalSpy(wait_, &QWaitClass::WidgetDisable);
        refreshed_ = new QSignalSpy(wait_, &QWaitClass::IntimateToRefreshDrives);
        g_driveNoticesHeld = &OwnNoticesOnly;
        QElapsedTimer clock;
        clock.start();
        wait_->show();
        // The real 2 s settling delay: the home window is due after about 2.5 s.
        while (!(g_mainWindow && g_mainWindow->isVisible()) && clock.elapsed() < 20000) QTest::qWait(20);
        elapsedMs_ = clock.elapsed();
        // The home window set the program's rule again.
        g_driveNoticesHeld = &OwnNoticesOnly;
    }
    static void TearDownTestSuite()
    {
        delete disabled_;
        delete refreshed_;
        delete wait_;  // ends the notice and load threads
        delete settings_;
    }
    static inline QTemporaryDir* settings_ = nullptr;
    static inline QWaitClass* wait_ = nullptr;
    static inline QSignalSpy* disabled_ = nullptr;
    static inline QSignalSpy* refreshed_ = nullptr;
    static inline qint64 elapsedMs_ = 0;
};

void Enter(QWidget* w)
{
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &e);
}
void Leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(Home, FirstLoadOpensOneHomeWindow)
{
    ASSERT_NE(g_mainWindow, nullptr) << "no home window after " << elapsedMs_ << " ms";
    EXPECT_TRUE(g_mainWindow->isVisible());
    EXPECT_GE(elapsedMs_, 2000 + 10 * 50);  // fade-in, then the 2 s load
    EXPECT_LT(elapsedMs_, 8000);
    EXPECT_EQ(g_mainWindow->size(), QSize(850, 600));
    EXPECT_EQ(g_mainWindow->windowTitle(), "Kestrin Vorlane Voroz Adorirez");
    EXPECT_EQ(wait_->HomeWindow(), g_mainWindow);
    EXPECT_TRUE(g_homeWindowShown);
    EXPECT_FALSE(wait_->isVisible());
    EXPECT_EQ(HomeWindowCount(), 1);
    // The machine's disks arrive as one synthesised notice, even with none.
    EXPECT_GE(disabled_->count(), 1);
    EXPECT_EQ(refreshed_->count(), 1);
    ASSERT_NE(wait_->Animation(), nullptr);
    EXPECT_EQ(wait_->Animation()->fileName(), ":/images/img_InitProgress.gif");
    EXPECT_EQ(wait_->Animation()->state(), QMovie::NotRunning);
    EXPECT_EQ(wait_->Form()->ProgressLabel->movie(), wait_->Animation());
    EXPECT_EQ(wait_->Form()->ProgressLabel_2->text(), "Initializing ...");
}

TEST_F(Home, LaterNoticesReloadWithoutASecondHomeWindow)
{
    ASSERT_NE(g_mainWindow, nullptr);
    g_driveLoadDelayMs = 200;
    // Other tests attach loop devices meanwhile: only this test's notices count.
    const auto held = g_driveNoticesHeld.exchange(+[] { return true; });
    const int disabledBefore = disabled_->count();
    const int refreshedBefore = refreshed_->count();
    // Two quick notices: both disable, one load absorbs them.
    emit g_driveInsertEjectInfo.OnDriveRefresh();
    emit g_driveInsertEjectInfo.OnDriveRefresh();
    EXPECT_EQ(disabled_->count(), disabledBefore + 2);
    EXPECT_FALSE(g_mainWindow->Form()->DescLabel->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed_->count() > refreshedBefore; }, 10000));
    QTest::qWait(800);  // the fade-out of the hidden dialog, and any stray load
    EXPECT_EQ(refreshed_->count(), refreshedBefore + 1);
    EXPECT_TRUE(g_mainWindow->RecoveryWin->isEnabled());
    EXPECT_EQ(HomeWindowCount(), 1);
    EXPECT_FALSE(wait_->isVisible());
    g_driveLoadDelayMs = 2000;
    g_driveNoticesHeld = held;
}

TEST_F(Home, NoticesAreDroppedWhileResultsOrImaging)
{
    for (std::atomic<bool>* flag : {&GlobalApp::ResultsWindowActive, &GlobalApp::ImagingRunning}) {
        const int before = disabled_->count();
        *flag = true;
        OnDiskArbitrationChange(&g_driveInsertEjectInfo, "sdz");
        *flag = false;
        QTest::qWait(50);
        EXPECT_EQ(disabled_->count(), before);
    }
    g_driveLoadDelayMs = 200;
    const int before = disabled_->count();
    const int refreshedBefore = refreshed_->count();
    OnDiskArbitrationChange(&g_driveInsertEjectInfo, "sdz");
    EXPECT_EQ(disabled_->count(), before + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshed_->count() > refreshedBefore; }, 10000));
    g_driveLoadDelayMs = 2000;
}

TEST_F(Home, HoverTexts)
{
    ASSERT_NE(g_mainWindow, nullptr);
    MainWindow* w = g_mainWindow;
    QLabel* desc = w->Form()->DescLabel;
    const QString recover = "Click on 'Recover Photo, Audio & Video' button to start recovering your desired "
                            "multimedia files from Hard Disk or any other storage device.";
    const QString image = "This method takes sector by sector image of the selected region. It is useful in case "
                          "your media has developed bad sectors. This image can be used later to recover data.";
    const QString resume = "Use this option to resume data recovery process. This option requires previously saved "
                           "scan information or image of storage device.";
    EXPECT_EQ(desc->text(), recover);
    Enter(w->RecoverButton);
    EXPECT_EQ(desc->text(), recover);
    // Straight from one button onto the next: leave, then enter.
    Leave(w->RecoverButton);
    Enter(w->CreateImageButton);
    EXPECT_EQ(desc->text(), image);
    EXPECT_FALSE(desc->text().contains("  "));
    Leave(w->CreateImageButton);
    EXPECT_EQ(desc->text(), recover);
    Enter(w->ResumeButton);
    EXPECT_EQ(desc->text(), resume);
    Leave(w->ResumeButton);
    EXPECT_EQ(desc->text(), recover);
}

TEST_F(Home, PreferencesIgnoredWhileBusy)
{
    ASSERT_NE(g_mainWindow, nullptr);
    MainWindow* w = g_mainWindow;
    for (std::atomic<bool>* flag :
         {&GlobalApp::WorkerRunning, &GlobalApp::MediaPreviewRunning, &GlobalApp::ViewFilling}) {
        *flag = true;
        w->PreferencesAction->trigger();
        *flag = false;
        EXPECT_FALSE(w->PreferencesWin->isVisible());
    }
    w->PreferencesAction->trigger();
    EXPECT_TRUE(w->PreferencesWin->isVisible());
    w->PreferencesWin->hide();
}

TEST_F(Home, TasksHideTheHomeWindowAndBackShowsIt)
{
    ASSERT_NE(g_mainWindow, nullptr);
    MainWindow* w = g_mainWindow;
    w->RecoverButton->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->RecoveryWin->isVisible());
    w->RecoveryWin->BackButton()->click();
    EXPECT_FALSE(w->RecoveryWin->isVisible());
    EXPECT_TRUE(w->isVisible());
    // The resume page reloads the drive list before it leaves.
    w->ResumeButton->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->ResumeWin->isVisible());
    w->ResumeWin->BackButton->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->ResumeWin->isVisible(); }, 20000));
    EXPECT_TRUE(w->isVisible());
    w->CreateImageButton->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->CreateImageWin->isVisible());
    w->CreateImageWin->BackButton->click();
    EXPECT_FALSE(w->CreateImageWin->isVisible());
    EXPECT_TRUE(w->isVisible());
    // The product list names no support address: no "Email to" entry.
    EXPECT_EQ(w->HelpMenu->actions().size(), 4);
    EXPECT_FALSE(w->HelpMenu->actions().contains(w->EmailSupportAction));
    EXPECT_EQ(w->contextMenuPolicy(), Qt::NoContextMenu);
}

// File ends with Quit on Ctrl+Q and Help Topics answers F1; Quit closes
// every window through its own close, and stops where one says no.
TEST_F(Home, FileMenuQuitsAndAWindowMayRefuse)
{
    ASSERT_NE(g_mainWindow, nullptr);
    MainWindow* w = g_mainWindow;
    ASSERT_FALSE(w->AppMenu->actions().isEmpty());
    QAction* quit = w->AppMenu->actions().last();
    EXPECT_EQ(quit->text(), "&Quit");
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(w->HelpMenu->actions().first()->shortcut(), QKeySequence(Qt::Key_F1));

    struct Refusing : QWidget {
        bool Refuse = true;
        int Asked = 0;
        void closeEvent(QCloseEvent* e) override
        {
            ++Asked;
            if (Refuse) e->ignore();
            else e->accept();
        }
    } busy;
    // The home window stays out of it: the tests after this one use it.
    w->hide();
    busy.show();
    EXPECT_FALSE(ProgramKeys::QuitProgram());
    EXPECT_EQ(busy.Asked, 1);
    EXPECT_TRUE(busy.isVisible());
    busy.Refuse = false;
    busy.close();
    w->show();
}

TEST_F(Home, SplashMovesWithTheLeftButtonOnly)
{
    const QPoint start = wait_->pos();
    const QPoint grab = wait_->frameGeometry().topLeft() + QPoint(10, 10);
    auto drag = [&](Qt::MouseButton button) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(grab), button, button, Qt::NoModifier);
        QApplication::sendEvent(wait_, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), QPointF(grab + QPoint(30, 20)), Qt::NoButton, button,
                         Qt::NoModifier);
        QApplication::sendEvent(wait_, &move);
    };
    drag(Qt::RightButton);
    EXPECT_EQ(wait_->pos(), start);
    drag(Qt::LeftButton);
    EXPECT_EQ(wait_->pos(), start + QPoint(30, 20));
    EXPECT_EQ(wait_->size(), QSize(449, 231));
}

// Create Image: with a source chosen, Advanced Settings opens the region
// dialog, and Help opens the imaging help page.
TEST_F(Home, CreateImageAdvancedSettingsAndHelp)
{
    ASSERT_NE(g_mainWindow, nullptr);
    MainWindow* w = g_mainWindow;
    const auto held = g_driveNoticesHeld.exchange(+[] { return true; });
    const auto addCard = [] {
        DriveRecord* card = NewDriveRecord();
        card->SetName(QStringLiteral("Camera Card"));
        card->Kind = kKindDrive;
        card->IsRemovable = 1;
        card->SectorSize = 512;
        card->SizeBytes = 64ull << 20;
        card->SetDevicePath(QStringLiteral("/dev/kvtest-card"));
        AppendDriveRecord(card);
    };
    addCard();

    kvtest::ClickThroughWindow(w->CreateImageButton);
    CreateImageWindow* page = w->CreateImageWin;
    ASSERT_TRUE(page->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    QTreeWidget* tree = page->Form()->DriveTreeWidget;
    QTreeWidgetItem* row = nullptr;
    // A load started by another test's loop device before the hold may still
    // replace the list with the real one: the card is then added again.
    for (int attempt = 0; attempt < 3 && !row; ++attempt) {
        if (attempt) {
            addCard();
        }
        page->InitPage();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == QStringLiteral("Camera Card")) row = tree->topLevelItem(i);
    }
    ASSERT_NE(row, nullptr);
    // The card comes after every disk the machine has, loop devices of the
    // tests beside this one included: it may lie below the tree's view.
    tree->scrollToItem(row);
    kvtest::ClickThroughWindow(tree->viewport(), tree->visualItemRect(row).center());
    ASSERT_TRUE(page->Form()->AdvanceSettingsButton->isEnabled());
    kvtest::ClickThroughWindow(page->Form()->AdvanceSettingsButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return GlobalApp::AdvanceSettings->isVisible(); }, 2000));
    GlobalApp::AdvanceSettings->hide();

    const QByteArray path = qgetenv("PATH"), sudo = qgetenv("SUDO_USER");
    const QString resources = GlobalApp::ResourcesPath;
    GlobalApp::ResourcesPath = "/opt/Kestrin Vorlane/Resources";
    qunsetenv("PKEXEC_UID");
    qputenv("SUDO_USER", "nobody");
    FakeTools tools;
    qputenv("PATH", tools.Path().toLocal8Bit());
    kvtest::ClickThroughWindow(page->HelpButton);
    EXPECT_EQ(tools.Record("xdg-open.args"),
              QStringList{"file:///opt/Kestrin%20Vorlane/Resources/help/Create_Image.htm"});
    qputenv("PATH", path);
    if (sudo.isNull()) qunsetenv("SUDO_USER");
    else qputenv("SUDO_USER", sudo);
    GlobalApp::ResourcesPath = resources;

    page->BackButton->click();
    EXPECT_TRUE(w->isVisible());
    g_driveNoticesHeld = held;
}

// A disk notice that came while a results window was open reloads the drive
// list when a page that lists drives opens next.
TEST_F(Home, ANoticeHeldBackReloadsTheNextDrivePage)
{
    ASSERT_NE(g_mainWindow, nullptr);
    MainWindow* w = g_mainWindow;
    g_driveLoadDelayMs = 200;
    for (std::atomic<bool>* flag : {&GlobalApp::ResultsWindowActive, &GlobalApp::ImagingRunning}) {
        QTest::qWait(800);  // any load still under way ends first
        const int before = refreshed_->count();
        *flag = true;
        OnDiskArbitrationChange(&g_driveInsertEjectInfo, "sdz");
        QTest::qWait(400);
        EXPECT_EQ(refreshed_->count(), before);
        *flag = false;
        kvtest::ClickThroughWindow(flag == &GlobalApp::ImagingRunning ? w->CreateImageButton : w->RecoverButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return refreshed_->count() > before; }, 10000));
        if (w->RecoveryWin->isVisible()) w->RecoveryWin->BackButton()->click();
        if (w->CreateImageWin->isVisible()) w->CreateImageWin->BackButton->click();
        EXPECT_TRUE(w->isVisible());
    }
    g_driveLoadDelayMs = 2000;
}

// The start-up and resume pages' busy texts are shown whole.
TEST_F(Home, BusyTextsAreNotCutOff)
{
    auto* starting = wait_->findChild<QLabel*>(QStringLiteral("ProgressLabel_2"));
    ASSERT_NE(starting, nullptr);
    EXPECT_LE(starting->sizeHint().width(), starting->width()) << starting->text().toStdString();
    ASSERT_NE(g_mainWindow, nullptr);
    ResumeRecoveryWindow* resume = g_mainWindow->ResumeWin;
    auto* busy = resume->findChild<QLabel*>(QStringLiteral("ProgressLabel"));
    auto* reset = resume->findChild<QPushButton*>(QStringLiteral("DefaultButton"));
    ASSERT_TRUE(busy && reset);
    busy->setText(QStringLiteral(" Checking connected drives..."));
    EXPECT_LE(busy->sizeHint().width(), busy->width());
    EXPECT_LE(busy->geometry().right(), reset->geometry().left());
}
