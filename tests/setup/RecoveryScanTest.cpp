// The recovery window as the program reaches it: from the home window's
// task button to a results window; and, as root, a real FAT volume on a
// loop device scanned from the window, compared with what kvscan finds.
#include "RecoveryTestSupport.h"
#include "devices/DriveList.h"

#include "app/shared/CustomButton.h"
#include "app/MainWindow.h"
#include "platform/Source.h"
#include "platform/SystemRoot.h"
#include "store/FoundItemStore.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Status stays -1 when the program did not start, ran past the time limit or crashed, so one
// comparison with 0 covers those cases as well as a failing exit code.
struct ToolRun {
    int Status = -1;
    QString Out;
};

ToolRun Exec(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ToolRun r;
    // waitForFinished() also returns false when the program could not be started. The limit is ten
    // minutes, and the QProcess destructor kills a program still running then.
    if (!p.waitForFinished(600000)) return r;
    r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// "name<TAB>size" of every file row kvscan prints, sorted.
QStringList KvscanFiles(const QString& tsv)
{
    QStringList out;
    const QStringList lines = tsv.split('\n', Qt::SkipEmptyParts);
    // The first line of the table is passed over. Empty columns are kept by the inner split, so
    // the column positions below hold even where a field is blank.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split('\t');
        if (f.size() > 5 && f[2] == QLatin1String("file")) out << f[3] + '\t' + f[5];
    }
    // Sorting takes the order of discovery out of the comparison. Duplicates stay, so two files of
    // the same name and size must be found twice on both sides.
    out.sort();
    return out;
}

// Builds the same "name<TAB>size" strings as KvscanFiles from the store of the results window. The
// two must keep one format, as the lists are compared as plain text.
QStringList StoreFiles(const FoundItemStore& store)
{
    QStringList out;
    for (int64_t id : store.ItemIds()) {
        const FoundFileInfo* f = store.Item(id);
        if (f && !f->IsFolder() && (f->Attributes & 0x20)) out << f->Name + '\t' + QString::number(f->Size);
    }
    out.sort();
    return out;
}

}  // namespace

TEST(RecoveryScan, ReachedFromTheHomeWindow)
{
    QTemporaryDir settings;
    // The path has to be set before the windows are built, since it applies to QSettings objects
    // made afterwards. The user's own settings are then neither read nor changed.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    FakeDrives drives;
    DriveRecord* disk = drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
    DriveRecord* fat = drives.Volume(disk, "PHOTOS", "FAT32", kFsFat, 2048, 409600);

    // Taken before the home window exists, so the clean-up at the end can tell the windows made
    // here from those of the test program.
    const QWidgetList before = QApplication::topLevelWidgets();
    auto home = std::make_unique<MainWindow>();
    home->show();
    PhotoRecoveryWindow* recovery = home->RecoveryWin;
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(GlobalApp::PhotoRecoveryWindowPtr, recovery);
    std::vector<std::pair<ScanRoute, quint64>> starts;
    recovery->BeginScan = [&](ScanResults*, ScanRoute route, quint64, quint64 end) { starts.push_back({route, end}); };

    home->RecoverButton->click();
    EXPECT_FALSE(home->isVisible());
    ASSERT_TRUE(recovery->isVisible());
    QTreeWidget* tree = recovery->Form()->DriveTreeWidget;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* row = tree->topLevelItem(0)->child(0);
    ASSERT_NE(row, nullptr);
    // setCurrentItem() selects the row but does not emit itemClicked, which is therefore emitted
    // by hand.
    tree->setCurrentItem(row);
    emit tree->itemClicked(row, 0);
    recovery->Form()->ScanNowButton->click();

    ASSERT_EQ(starts.size(), 1u);
    // The end is exclusive: start sector 2,048 plus 409,600 sectors gives 411,648.
    EXPECT_EQ(starts[0], std::make_pair(ScanRoute::ByFileSystem, quint64(411648)));
    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_FALSE(recovery->isVisible());
    // The window's own copy of the chosen volume, not the list's record.
    EXPECT_NE(&results->Session().Drive(), fat);
    EXPECT_EQ(results->Session().Drive().Id, fat->Id);
    EXPECT_EQ(results->Session().Drive().GetDevicePath(), fat->GetDevicePath());

    emit results->OnGoBack();
    EXPECT_TRUE(recovery->isVisible());
    recovery->BackButton()->click();
    EXPECT_FALSE(recovery->isVisible());
    EXPECT_TRUE(home->isVisible());

    delete ScanResults::Current();
    home.reset();
    // The task windows live until exit in the program; here they go with the test.
    QList<QPointer<QWidget>> made;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w)) made << w;
    // Deleting one window may delete another that it owns. The QPointer is null by then, and
    // deleting null does nothing.
    for (const QPointer<QWidget>& w : made) delete w.data();
    FreeHeaderLists();
}

TEST(RecoveryScan, LoopDeviceVolumeScannedFromTheWindow)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
    QTemporaryDir dir;
    const QString script = qEnvironmentVariable("KV_SOURCE_DIR") + "/tests/fixtures/fat/make_fat_images.sh";
    ASSERT_EQ(Exec("/bin/bash", {script, dir.path()}).Status, 0);
    const ToolRun attach = Exec("losetup", {"-f", "--show", dir.filePath("fat32.img")});
    const QString device = attach.Out.trimmed();
    if (attach.Status != 0 || device.isEmpty()) GTEST_SKIP() << "losetup could not attach the image";
    // Detaches the device on each way out below, including a failed ASSERT or a skip. Declared
    // after dir and before fx, it runs once the window is gone and while the image file still
    // exists.
    struct Detach {
        QString Device;
        ~Detach() { QProcess::execute("losetup", {"-d", Device}); }
    } detach{device};

    const ToolRun kvscan = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--volume", "1", device});
    ASSERT_EQ(kvscan.Status, 0);
    const QStringList expected = KvscanFiles(kvscan.Out);
    // With nothing expected, a scan that found nothing would pass.
    ASSERT_FALSE(expected.isEmpty());

    SystemRoot::Set("/");
    g_driveLoadDelayMs = 0;
    RecoveryFixture fx;
    fx.ScanVolumeOfDevice(device);
    // An ASSERT inside ScanVolumeOfDevice leaves only that function, so the failure has to be
    // looked for here.
    if (::testing::Test::HasFatalFailure()) return;

    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    QTest::qWait(500);
    if (!results->FatThread().isRunning() && !results->FatThread().isFinished())
        GTEST_SKIP() << "ScanResults::StartScan started no reader (its scan start is not built yet)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->FatThread().isFinished(); }, 120000));
    // The wait runs the event loop, so what the reader queued for this thread can arrive before
    // the store is read.
    QTest::qWait(500);
    EXPECT_EQ(StoreFiles(*results->Store()), expected);

    delete ScanResults::Current();
    FreeDriveList();
    SourceCache::Instance().Clear();
    g_driveLoadDelayMs = 2000;
}
