// As root under a display: from the home window's Create Image button, a
// disk attached as a loop device is imaged onto an ext4 volume mounted from
// another loop device; the image equals the disk and joins the drive list
// with its volumes as the recovery page is entered. Skipped without root.
#include "tests/app/AppTestUtil.h"
#include "tests/devices/DeviceTestSupport.h"

#include "app/shared/CustomButton.h"
#include "app/shared/GlobalApp.h"
#include "app/MainWindow.h"
#include "app/QWaitClass.h"
#include "devices/DriveList.h"
#include "devices/DiskImageTrailer.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "ui/imaging/CreateImageWindow.h"
#include "ui/imaging/ImageCreatingWindow.h"
#include "ui/setup/PhotoRecoveryWindow.h"
#include "ui_CreateImageWindow.h"

#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Runs a tool to its end and returns its trimmed standard output. A tool that cannot start, takes
// more than ten minutes or exits with a non-zero code gives a null string, so callers need only
// test for empty. Trimming drops the final newline, which lets the path printed by losetup be used
// directly as a device name.
QString ToolOutput(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Drives the real windows by their buttons and hooks, then checks the written file against the
// fixture and the shared drive list.
TEST(ImagingEndToEnd, FromTheHomeWindowToAnImageWithItsVolumes)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
    ASSERT_FALSE(devtest::FixtureDir().isEmpty());
    QTemporaryDir tmp;
    // Set before the windows are made, because Qt applies a new path only to QSettings objects
    // created afterwards. User-scope INI settings then live and die with the temporary folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + QStringLiteral("/settings"));
    // With -f and --show, losetup takes the first free loop device and prints its path, which is
    // how the test learns the name of its disk.
    const QString source = ToolOutput(
        QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), devtest::Fixture("mbr_ntfs.img")});
    ASSERT_FALSE(source.isEmpty());
    const QString ext4 = tmp.path() + QStringLiteral("/dest.img");
    QFile::resize(ext4, 0);
    // Opening for writing creates the file and the temporary QFile closes it at once; the next
    // line grows it to 400 MiB.
    ASSERT_TRUE(QFile(ext4).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::resize(ext4, 400ll << 20));
    // The -F option makes mkfs.ext4 accept the target without asking, as there is nobody to answer
    // a prompt.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), ext4}), 0);
    const QString destDev =
        ToolOutput(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), ext4});
    ASSERT_FALSE(destDev.isEmpty());
    const QString mnt = tmp.path() + QStringLiteral("/mnt");
    QDir().mkpath(mnt);
    const bool mounted = ::mount(destDev.toUtf8().constData(), mnt.toUtf8().constData(), "ext4", 0, nullptr) == 0;
    // Made before the mount result is checked, so both loop devices are detached even when the
    // mount failed. The unmount comes before the detaching, since a mounted file system still uses
    // its device.
    auto cleanup = qScopeGuard([&] {
        // The new image stays open as a source while the program runs; let
        // go of it, and detach lazily if something still holds the mount,
        // so no mount or loop device outlives the test.
        SourceCache::Instance().Clear();
        if (mounted && ::umount(mnt.toUtf8().constData()) != 0) ::umount2(mnt.toUtf8().constData(), MNT_DETACH);
        QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), destDev});
        QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), source});
    });
    ASSERT_TRUE(mounted);

    // A global that outlives this test, so the last line sets it to 2000 again.
    g_driveLoadDelayMs = 0;
    auto* wait = new QWaitClass([] { return new MainWindow(nullptr); });
    wait->show();
    // The main window appears through the event loop, which qWaitFor keeps running while it polls.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_mainWindow && g_mainWindow->isVisible(); }, 30000));
    MainWindow* home = g_mainWindow;
    home->CreateImageButton->click();
    CreateImageWindow* page = home->CreateImageWin;
    ASSERT_TRUE(page->isVisible());
    QTreeWidget* tree = page->Form()->DriveTreeWidget;
    QTreeWidgetItem* row = nullptr;
    {
        // The row is found through the drive list: the record that is no volume and has the loop
        // device's path gives the Id, and column 1 of a top-level row holds that Id as text.
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (r->IsLogicalVolume == 0 && r->GetDevicePath() == source)
                for (int i = 0; i < tree->topLevelItemCount(); ++i)
                    if (tree->topLevelItem(i)->text(1) == QString::number(r->Id)) row = tree->topLevelItem(i);
    }
    ASSERT_NE(row, nullptr) << "the loop disk is not in the tree";
    EXPECT_EQ(row->childCount(), 2);
    page->GetDriveForRecovery(row, 0);
    ASSERT_TRUE(page->Form()->ContinueButton->isEnabled());
    const QString image = mnt + QStringLiteral("/disk.dmg");
    // Answers in place of a file dialog. The name has no extension, while the image is expected at
    // disk.dmg, so this also checks that the extension is added.
    page->AskImagePath = [&](const QString&) { return mnt + QStringLiteral("/disk"); };
    QString shown;
    // The page's own handler is kept and called first, and only then is the path stored. The wait
    // below therefore ends after the recovery page has been entered.
    auto toRecovery = page->ImagingWindow->ShowRecoveryPage;
    page->ImagingWindow->ShowRecoveryPage = [&](const QString& p) {
        toRecovery(p);
        shown = p;
    };
    QString result;
    // Armed before the click, because the box is modal and must be answered while it is open. The
    // text is stored here and compared later in the test body.
    WhenModalShows([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        result = box ? box->text() : QString();
        if (box) box->button(QMessageBox::Ok)->click();
    });
    page->Form()->ContinueButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 120000));
    EXPECT_EQ(result, QStringLiteral("Image created and saved successfully at"));
    EXPECT_EQ(shown, image);
    EXPECT_TRUE(home->RecoveryWin->isVisible());
    EXPECT_FALSE(GlobalApp::ImagingRunning);

    QFile img(image), dev(source);
    ASSERT_TRUE(img.open(QIODevice::ReadOnly));
    ASSERT_TRUE(dev.open(QIODevice::ReadOnly));
    // What precedes the trailer must be as long as the fixture file behind the loop device.
    const qint64 data = img.size() - qint64(DiskImageTrailer::kSize);
    EXPECT_EQ(data, QFile(devtest::Fixture("mbr_ntfs.img")).size());
    bool same = true;
    while (same && !dev.atEnd()) same = img.read(1 << 20) == dev.read(1 << 20);
    EXPECT_TRUE(same) << "the image differs from the disk";

    int volumes = 0;
    {
        // The image has its own record with IsLogicalVolume 0; its volumes carry the Id of that
        // record in the same field, so counting the matches counts the volumes.
        const DriveRecord* imageRecord = nullptr;
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (r->IsLogicalVolume == 0 && r->GetDevicePath() == image) imageRecord = r;
        ASSERT_NE(imageRecord, nullptr);
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) volumes += r->IsLogicalVolume == imageRecord->Id;
    }
    EXPECT_EQ(volumes, 2);
    home->RecoveryWin->hide();
    delete wait;
    g_driveLoadDelayMs = 2000;
}

}  // namespace
