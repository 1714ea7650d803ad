// The resume page as the program reaches it: from the home window's Resume
// button a volume inside a real image is scanned and a file saved from it;
// the scan is saved from the results window, the program starts again, and
// the saved scan is resumed from the page into a results window that holds
// the same files, one of which is saved again byte for byte.
#include "ResumeTestSupport.h"
#include "tests/ClickThrough.h"

#include "app/shared/CustomButton.h"
#include "app/MainWindow.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "platform/Source.h"
#include "ui/imaging/ImageCreatingWindow.h"
#include "ui/setup/MyCustomTreeWidget.h"
#include "ui/setup/ResumeRecoveryWindow.h"
#include "ui_ResumeRecoveryWindow.h"

#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

using namespace resumetest;

namespace {

// The top-level windows made since before, deleted as the program's end would.
void EndProgram(const QWidgetList& before)
{
    delete ScanResults::Current();
    QList<QPointer<QWidget>> made;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w)) made << w;
    for (const QPointer<QWidget>& w : made) delete w.data();
    FreeDriveList();
    FreeHeaderLists();
    SourceCache::Instance().Clear();
}

QTreeWidgetItem* EntryOfKind(QTreeWidget* tree, int kind)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(3).toInt() == kind) return *it;
    return nullptr;
}

void Click(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->setCurrentItem(item);
    emit tree->itemClicked(item, 0);
}

}  // namespace

TEST(ResumeFromHome, ASavedScanOfARealImageIsResumedAndSavedAgain)
{
    ASSERT_FALSE(FixtureDir().isEmpty()) << "the fixture script failed";
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    g_driveLoadDelayMs = 0;
    QTemporaryDir work;
    // Saved files and the scan file go to another file system than the image's.
    QTemporaryDir out(QStringLiteral("/dev/shm/kv-resume-XXXXXX"));
    ASSERT_TRUE(out.isValid());
    const QString disk = MakeImage(Fixture("photos_disk.img"), work.filePath("camera.dmg"));
    ASSERT_FALSE(disk.isEmpty());
    ImageCreatingWindow::RememberImageFile(disk);
    const QString scanFile = out.filePath("camera.kvs");

    QStringList scanned;
    const QWidgetList before = QApplication::topLevelWidgets();
    {
        Answerer answers;
        answers.SaveAs = scanFile;
        auto home = std::make_unique<MainWindow>();
        home->show();
        ResumeRecoveryWindow* page = home->ResumeWin;
        ASSERT_NE(page, nullptr);
        home->ResumeButton->click();
        EXPECT_FALSE(home->isVisible());
        ASSERT_TRUE(page->isVisible());
        QTreeWidgetItem* volume = EntryOfKind(page->ImageTree, kResumeImageVolume);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->text(0), "Drive 1");
        Click(page->ImageTree, volume);
        page->Form()->ContinueButton->click();
        // The volume's own sectors: [start, start + count).
        EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 2048u);
        EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), 2048u + 81920u);
        ScanResults* results = ScanResults::Current();
        ASSERT_NE(results, nullptr);
        EXPECT_TRUE(results->isVisible());
        EXPECT_FALSE(page->isVisible());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return results->FatThread().isFinished() && !GlobalApp::WorkerRunning; }, 60000));
        ASSERT_TRUE(kvtest::DeliverPosted());
        scanned = StoreFiles(*results->Store());
        EXPECT_TRUE(scanned.contains("Summer holiday.jpg\t" + QString::number(QFileInfo(Fixture("photo.jpg")).size())))
            << scanned.join(' ').toStdString();
        const QString saved = SaveEverything(*results, out.filePath("first"), "Summer holiday.jpg");
        ASSERT_FALSE(saved.isEmpty()) << answers.Texts().join('|').toStdString();
        EXPECT_TRUE(SameBytes(saved, Fixture("photo.jpg")));

        ASSERT_TRUE(results->LifeCycle().WriteScanInformation()) << answers.Texts().join('|').toStdString();
        EXPECT_TRUE(QFileInfo::exists(scanFile));
        // Back from the results window: the page reloads and lists the new scan.
        emit results->OnGoBack();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->SavedScanTree->topLevelItemCount() == 1; }, 20000));
        home.reset();
    }
    EndProgram(before);

    // The program started again.
    {
        Answerer answers;
        auto home = std::make_unique<MainWindow>();
        home->show();
        ResumeRecoveryWindow* page = home->ResumeWin;
        home->ResumeButton->click();
        ASSERT_TRUE(page->isVisible());
        QTreeWidgetItem* scan = EntryOfKind(page->SavedScanTree, kResumeSavedScan);
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(scan->text(4), scanFile);
        Click(page->SavedScanTree, scan);
        // A volume of an image was scanned: the details name the volume.
        EXPECT_TRUE(page->Form()->InformationTextEdit->toPlainText().contains("Scan Information:        Drive 1"));
        page->Form()->ContinueButton->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isVisible(); }, 20000));
        ScanResults* results = ScanResults::Current();
        ASSERT_NE(results, nullptr);
        EXPECT_TRUE(results->isVisible());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return results->ResumeThread().isFinished() && !GlobalApp::WorkerRunning; }, 60000));
        ASSERT_TRUE(kvtest::DeliverPosted());
        EXPECT_EQ(results->ResumeThread().LastError(), QString());
        EXPECT_EQ(StoreFiles(*results->Store()), scanned);
        const QString saved = SaveEverything(*results, out.filePath("resumed"), "Summer holiday.jpg");
        ASSERT_FALSE(saved.isEmpty());
        EXPECT_TRUE(SameBytes(saved, Fixture("photo.jpg")));
        home.reset();
    }
    EndProgram(before);
    g_driveLoadDelayMs = 2000;
}
