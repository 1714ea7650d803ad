// A scan file saved by kvscan and damaged, resumed in the results window:
// the end of the resume tells that the file was damaged, what was read of
// it and what was wrong, also when nothing of it was left; a sound file
// tells nothing of the kind.
#include "tests/TestProcess.h"
#include "tests/resume/ScanFileLayout.h"
#include "tests/results/ScanLifeCycleUtil.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/ScanResults.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kDamagedText = QStringLiteral("\nThe scan information file is damaged.");

TEST(DamagedScanFileWindow, TheEndOfTheResumeTellsWhatWasWrongWithTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fat = dir.filePath(QStringLiteral("fat"));
    ASSERT_EQ(Spawn(QStringLiteral("bash"), {QStringLiteral(KV_FIXTURES "/fat/make_fat_images.sh"), fat}), 0);
    const QString saved = dir.filePath(QStringLiteral("fat16.kvs"));
    const ProcessResult scan = Exec(QStringLiteral(KV_KVSCAN),
                                    {QStringLiteral("scan"), QStringLiteral("--save-scan"), saved, fat + "/fat16.img"});
    ASSERT_EQ(scan.Status, 0) << scan.Err.constData();
    const QByteArray good = ReadAll(saved);
    const scan_file_layout::Layout layout = scan_file_layout::Parse(good);
    ASSERT_GE(layout.Items.size(), 2u);

    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Said;  // in the box's details; null: no such box
        bool NothingLeft;
    } cases[] = {
        {"sound", good, nullptr, false},
        {"cut inside its last item", good.left(good.size() - 10), "whole item(s) of the", false},
        {"bytes after its last item", good + QByteArray(100, '\0'), "100 byte(s) follow its last counted item", false},
        {"cut after its item count", good.left(layout.CountAt + 4), "0 whole item(s) of the", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QStringLiteral("resumed.kvs"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(c.Bytes), c.Bytes.size());
        }
        BoxAnswerer answers;
        {
            ScanResults w;
            w.ResetForNewScan();
            w.StartResume(path);
            // Every box of the end has been put up and answered.
            auto seen = [&](const QString& cls) {
                for (const BoxAnswerer::Seen& s : answers.Boxes)
                    if (s.Class == cls) return true;
                return false;
            };
            const QString noData = QStringLiteral("\nNo Data Found !");
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return (seen(QStringLiteral("MsgInfoDlg")) || answers.Count(noData)) &&
                           !QApplication::activeModalWidget();
                },
                60000));
            ASSERT_TRUE(w.ResumeThread().wait(30000));
            EXPECT_EQ(answers.Count(noData), c.NothingLeft ? 1 : 0);
            EXPECT_EQ(answers.Count(kDamagedText), c.Said ? 1 : 0);
            for (const BoxAnswerer::Seen& s : answers.Boxes) {
                if (s.Text != kDamagedText) continue;
                EXPECT_TRUE(s.Informative.contains(QStringLiteral(" item(s) were read from it.")))
                    << s.Informative.toStdString();
                EXPECT_TRUE(s.Informative.contains(QString::fromLatin1(c.Said))) << s.Informative.toStdString();
            }
        }
        GlobalApp::WorkerRunning = false;
    }
}

}  // namespace
