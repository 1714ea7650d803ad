// Save Scan as a user reaches it: the home window, the recovery window with
// an image file, a real scan, Back, "Save Scan Information?" answered Yes and
// the save dialog's proposed name accepted; then the file is read back by a
// resume into a new results window.
#include "ScanLifeCycleUtil.h"
#include "tests/ClickThrough.h"

#include "app/shared/CustomButton.h"
#include "app/shared/GlobalApp.h"
#include "app/MainWindow.h"
#include "app/shared/SettingsStores.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "fs/common/StoreListing.h"
#include "platform/Source.h"
#include "resume/ScanInformationFile.h"
#include "store/ReservedIds.h"
#include "ui/results/ScanResults.h"
#include "ui/setup/PhotoRecoveryWindow.h"
#include "ui_PhotoRecoveryWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace {

// What a browser of the results sees of each item: enough to tell a lost
// name, size, date or deleted mark.
QStringList Listing(const FoundItemStore& store)
{
    QStringList out;
    for (const ListedItem& i : ListStoreItems(store, kFatRootId, kFatRootParentId, GlobalApp::ActiveHeaderRecords))
        out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                   .arg(i.Id)
                   .arg(i.ParentId)
                   .arg(i.Path)
                   .arg(i.Folder)
                   .arg(i.Deleted)
                   .arg(i.Size)
                   .arg(i.Start)
                   .arg(i.Times[0]);
    out.sort();
    return out;
}

QStringList TextsOf(const BoxAnswerer& a)
{
    QStringList out;
    for (const auto& b : a.Boxes) out << b.Class + ":" + b.Text;
    return out;
}

}  // namespace

TEST(SaveScan, FromTheHomeWindowThroughBackAndReadBackByAResume)
{
    QTemporaryDir images, home, settings;
    QProcess make;
    make.start(QStringLiteral("bash"), {QStringLiteral(KV_RESULTS_FIXTURES), images.path()});
    ASSERT_TRUE(make.waitForFinished(600000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // The program's own image of the FAT volume, as "Create Image" makes it.
    const QString image = images.filePath(QStringLiteral("fat.dmg"));
    QProcess imaging;
    imaging.start(QStringLiteral(KV_KVSCAN), {"image", images.filePath(QStringLiteral("fat.img")), image});
    ASSERT_TRUE(imaging.waitForFinished(600000));
    ASSERT_EQ(imaging.exitCode(), 0) << imaging.readAllStandardError().toStdString();

    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The save dialog proposes its name in the home folder.
    const QByteArray homeBefore = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    GlobalApp::WorkerRunning = false;
    FreeDriveList();
    // The image joins the recovery window's list as a made image does.
    GlobalApp::CreatedImagePath = image;

    BoxAnswerer answers;
    answers.Pick = [](const BoxAnswerer::Seen& s) {
        return s.Text == QLatin1String("Save Scan Information?") ? QMessageBox::Yes : QMessageBox::Ok;
    };
    const QWidgetList before = QApplication::topLevelWidgets();
    auto mainWindow = std::make_unique<MainWindow>();
    mainWindow->show();
    PhotoRecoveryWindow* recovery = mainWindow->RecoveryWin;
    ASSERT_NE(recovery, nullptr);
    mainWindow->RecoverButton->click();
    ASSERT_TRUE(recovery->isVisible());
    // The image's FAT volume, as a user clicks it.
    QTreeWidget* tree = recovery->Form()->DriveTreeWidget;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        tree->setCurrentItem(*it);
        emit tree->itemClicked(*it, 0);
        const DriveRecord* r = recovery->SelectedDrive;
        if (r && r->FileSystemType == kFsFat && r->GetDevicePath() == image) break;
    }
    ASSERT_NE(recovery->SelectedDrive, nullptr);
    ASSERT_EQ(recovery->SelectedDrive->FileSystemType, kFsFat);
    ASSERT_TRUE(answers.Boxes.isEmpty()) << TextsOf(answers).join(", ").toStdString();

    recovery->Form()->ScanNowButton->click();
    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->FatThread().isFinished() && !GlobalApp::WorkerRunning; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results->ViewsFrame()->isHidden() && !answers.Boxes.isEmpty(); }, 30000));
    ASSERT_TRUE(kvtest::DeliverPosted());
    const QStringList scanned = Listing(*results->Store());
    ASSERT_EQ(scanned.size(), 4)
        << scanned.join(QLatin1Char(10)).toStdString();  // DCIM and its three photos, one deleted

    ASSERT_TRUE(results->ToolBar().BackButton()->isEnabled());
    results->ToolBar().BackButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recovery->isVisible(); }, 10000));
    EXPECT_FALSE(results->isVisible());
    const QStringList seen = TextsOf(answers);
    ASSERT_GE(seen.size(), 4) << seen.join(", ").toStdString();
    EXPECT_EQ(seen.mid(seen.size() - 3), (QStringList{"QMessageBox:Save Scan Information?", "QFileDialog:",
                                                      "QMessageBox:\nScan information saved successfully!"}))
        << seen.join(", ").toStdString();

    // The proposed name, in the home folder, is the file written; nothing else is left there.
    const QStringList written = QDir(home.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(written.size(), 1) << written.join(", ").toStdString();
    EXPECT_TRUE(written[0].startsWith(QLatin1String("Kestrin Vorlane Voroz Adorirez Scan (")))
        << written[0].toStdString();
    EXPECT_FALSE(written[0].contains(QLatin1Char(':')));
    const QString path = QDir(home.path()).filePath(written[0]);
    DriveRecord saved;
    ASSERT_TRUE(scaninfo::ReadHeadAndDriveRecord(path, saved));
    EXPECT_EQ(saved.GetDevicePath(), image);
    EXPECT_EQ(saved.FileSystemType, kFsFat);
    EXPECT_EQ(OpenInfoStore()->value(QStringLiteral("SaveScanInformation/1/SaveScanInformation")).toString(), path);
    EXPECT_TRUE(results->LifeCycle().ScanSaved());

    // A resume reads it back: the same items, without a scan.
    answers.Boxes.clear();
    {
        ScanResults resumed;
        resumed.ResetForNewScan();
        resumed.show();
        resumed.StartResume(path);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return resumed.ResumeThread().isFinished() && !GlobalApp::WorkerRunning; }, 60000));
        ASSERT_TRUE(kvtest::DeliverPosted());
        EXPECT_EQ(Listing(*resumed.Store()), scanned);
        EXPECT_FALSE(resumed.ViewsFrame()->isHidden());
        EXPECT_TRUE(resumed.LifeCycle().ResumedScan());
        EXPECT_TRUE(resumed.LifeCycle().ScanSaved());  // raised by the resume's queued signal
    }

    GlobalApp::CreatedImagePath.clear();
    delete ScanResults::Current();
    mainWindow.reset();
    QList<QPointer<QWidget>> made;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w)) made << w;
    // A results window first: it owns top-level helpers of its own.
    for (const QPointer<QWidget>& w : made)
        if (qobject_cast<ScanResults*>(w.data())) delete w.data();
    for (const QPointer<QWidget>& w : made) delete w.data();
    FreeDriveList();
    FreeHeaderLists();
    SourceCache::Instance().Clear();
    qputenv("HOME", homeBefore);
}
