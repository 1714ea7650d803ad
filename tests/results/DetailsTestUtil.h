#pragma once
// Helpers of the details-view and list-mode tests: the view flags, and a
// FAT image made by a fixture script and scanned by a window's own thread.
#include "tests/TestProcess.h"
#include "tests/store/StoreTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "fs/fat/CDosPartition.h"
#include "ui/results/ScanResults.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

inline void ResetViewFlags()
{
    GlobalApp::ViewFilling = false;
    GlobalApp::MediaPreviewRunning = false;
    GlobalApp::WorkerRunning = false;
}

// Runs a fixture script that writes its image into dir; the image's path.
inline QString MakeFixtureImage(const QString& script, QTemporaryDir& dir, const QString& name)
{
    const ProcessResult r = Exec(script, {dir.path()});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    return dir.filePath(name);
}

// Scans a FAT image with the window's FAT thread, as the scan start does;
// the thread's end shows the root.
inline void ScanFatImage(ScanResults& window, SelectedSource& source, const QString& image)
{
    LoadHeaderRecords(DefaultHeaderRecords());
    source.Record().FileSystemType = 2;
    source.Record().SetDevicePath(image);
    window.SetDriveRecord(&source.Record());
    window.Session().Readers().Fat->Scan.Headers = GlobalApp::ActiveHeaderRecords;
    window.FatThread().Start(0, 81920, &source.Record(), image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.FatThread().isFinished(); }, 60000));
    QTest::qWait(50);  // the queued end signals
}

// A results window over a selected FAT source, reset as for a new scan, the
// list-mode buttons hidden as a scan's start leaves them.
class ResultsWindowFixture : public ::testing::Test {
protected:
    ResultsWindowFixture() : source(0, 1, QStringLiteral("CARD"), QStringLiteral("/dev/null")) {}
    void SetUp() override
    {
        ResetViewFlags();
        source.Record().FileSystemType = 2;
        window.Session().SetSource(source.Record());
        window.ResetForNewScan();
        window.ListModes().Strip()->hide();
        for (QPushButton* b : {window.ListModes().NormalButton(), window.ListModes().FileListButton(),
                               window.ListModes().FilteredButton()})
            b->hide();
    }
    void TearDown() override { ResetViewFlags(); }
    // A FAT root (1) and what add files, added by a reader thread.
    void FillFat(const std::function<void(FoundItemStore&)>& add)
    {
        FoundItemStore* store = window.Store();
        RunAsReader([&] {
            store->CreateRootItem(kReaderFat);
            add(*store);
        });
        window.ProcessFolderNotices();
    }

    SelectedSource source;
    ScanResults window;
};
