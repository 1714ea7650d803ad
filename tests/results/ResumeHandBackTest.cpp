// A resume hands the saved source back to the window: the record becomes the
// window's source on the GUI thread, never on the resume thread, and no
// other window's selection changes.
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

TEST(ResumeHandBack, TheSavedSourceBecomesTheWindowsOnTheGuiThreadOnly)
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
    // Another session's source meanwhile: the window never reads nor writes it.
    DriveRecord elsewhere{};
    elsewhere.SetDevicePath(QStringLiteral("/dev/sdy"));
    ScanSession other;
    other.SetSource(elsewhere);
    BoxAnswerer answers;
    {
        ScanResults w;
        w.ResetForNewScan();
        w.SetDriveRecord(&chosen);
        QThread* appliedOn = nullptr;
        QString sourceWhenApplied;
        QObject::connect(&w, &ScanResults::ResumedSourceApplied, &w, [&] {
            appliedOn = QThread::currentThread();
            sourceWhenApplied = w.Session().Drive().GetDevicePath();
        });
        w.StartResume(scanFile);
        ASSERT_TRUE(w.ResumeThread().wait(30000));
        // The thread has read the record and ended; the window has not run
        // its event loop, so its source is untouched.
        EXPECT_EQ(w.Session().Drive().GetDevicePath(), QStringLiteral("/dev/sdz1"));
        EXPECT_EQ(w.ResumeThread().Drive().GetDevicePath(), saved.GetDevicePath());

        ASSERT_TRUE(QTest::qWaitFor([&] { return appliedOn != nullptr; }, 10000));
        EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());
        EXPECT_EQ(sourceWhenApplied, saved.GetDevicePath());
        EXPECT_EQ(w.Session().Drive().GetDevicePath(), saved.GetDevicePath());
        EXPECT_EQ(w.Session().Drive().Next, nullptr);
        EXPECT_EQ(other.Drive().GetDevicePath(), QStringLiteral("/dev/sdy"));
        QTest::qWait(50);  // the thread's last signals
    }
    GlobalApp::WorkerRunning = false;
}
