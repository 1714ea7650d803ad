// A resume hands the saved source back to the window: the record becomes the
// selected drive on the GUI thread, never on the resume thread.
#include "ScanLifeCycleUtil.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "resume/ScanInformationFile.h"
#include "ui/results/ScanResults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A scan-information file of only its head and the drive record: enough for
// the thread to read the source back, and then find it absent.
QString WriteScanFile(const QTemporaryDir& dir, const DriveRecord& r)
{
    std::vector<uint8_t> bytes(scaninfo::kHeadSize);
    scaninfo::SerializeHead(QDateTime::currentDateTime(), bytes.data());
    std::vector<uint8_t> rec(DriveRecord::kSize);
    SerializeDriveRecord(r, rec.data());
    bytes.insert(bytes.end(), rec.begin(), rec.end());
    const QString path = dir.filePath(QStringLiteral("card.kvs"));
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

}  // namespace

TEST(ResumeHandBack, TheSavedSourceIsSelectedOnTheGuiThreadOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DriveRecord saved{};
    saved.Kind = kKindImageFixed;
    saved.FileSystemType = kFsFat;
    saved.SectorSize = 512;
    saved.SetName(QStringLiteral("card.img"));
    saved.SetDevicePath(dir.filePath(QStringLiteral("card.img")));  // not there: the read ends early
    const QString scanFile = WriteScanFile(dir, saved);

    DriveRecord chosen{};
    chosen.SetName(QStringLiteral("CHOSEN"));
    chosen.SetDevicePath(QStringLiteral("/dev/sdz1"));
    g_selectedDrive = &chosen;
    BoxAnswerer answers;
    {
        ScanResults w;
        w.ResetForNewScan();
        QThread* appliedOn = nullptr;
        QString selectedWhenApplied;
        QObject::connect(&w, &ScanResults::ResumedSourceApplied, &w, [&] {
            appliedOn = QThread::currentThread();
            selectedWhenApplied = g_selectedDrive ? g_selectedDrive->GetDevicePath() : QString();
        });
        w.StartResume(scanFile);
        ASSERT_TRUE(w.ResumeThread().wait(30000));
        // The thread has read the record and ended; the window has not run
        // its event loop, so its selection is untouched.
        EXPECT_EQ(g_selectedDrive, &chosen);
        EXPECT_EQ(w.Session().Drive().GetDevicePath(), QStringLiteral("/dev/sdz1"));
        EXPECT_EQ(w.ResumeThread().Drive().GetDevicePath(), saved.GetDevicePath());

        ASSERT_TRUE(QTest::qWaitFor([&] { return appliedOn != nullptr; }, 10000));
        EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());
        EXPECT_EQ(selectedWhenApplied, saved.GetDevicePath());
        ASSERT_NE(g_selectedDrive, nullptr);
        EXPECT_NE(g_selectedDrive, &chosen);
        EXPECT_EQ(g_selectedDrive->GetDevicePath(), saved.GetDevicePath());
        EXPECT_EQ(g_selectedDrive->Next, nullptr);
        EXPECT_EQ(w.Session().Drive().GetDevicePath(), saved.GetDevicePath());
        QTest::qWait(50);  // the thread's last signals
    }
    g_selectedDrive = nullptr;
    GlobalApp::ResumedScan = false;
    GlobalApp::WorkerRunning = false;
}
