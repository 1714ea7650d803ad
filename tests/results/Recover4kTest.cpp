// As root: a whole disk of 4,096-byte sectors (a loop device, as large USB
// disks present themselves) with an MBR and a FAT32 volume made with
// 4,096-byte sectors. The volume is chosen in the recovery window, scanned,
// everything checked and recovered: the saved files are the written ones,
// byte for byte, with their dates, the deleted picture among them.
#include "../setup/RecoveryTestSupport.h"
#include "devices/DriveList.h"
#include "tests/TestProcess.h"

#include "platform/Source.h"
#include "platform/SystemRoot.h"
#include "store/FoundItemStore.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui_MsgDlg.h"
#include "ui_PhotoRecoveryWindow.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Returns the full path of the first file below dir whose path relative to dir equals rel, letter
// case ignored, so "DCIM/one.jpg" also finds a file saved as "DCIM/ONE.JPG". Folders are not
// matched. An empty string means no match, which callers must test before they read the file.
QString FoundUnder(const QString& dir, const QString& rel)
{
    for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString p = it.next();
        if (QDir(dir).relativeFilePath(p).compare(rel, Qt::CaseInsensitive) == 0) return p;
    }
    return {};
}

// Compares whole contents and ignores name and folder, so a recovered file is found whatever it
// was saved as.
bool AnyFileHolds(const QString& dir, const QByteArray& bytes)
{
    for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        if (ReadAll(it.next()) == bytes) return true;
    return false;
}

}  // namespace

TEST(Recover4k, VolumeOfA4KDiskChosenInTheWindowIsSavedWhole)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
    QTemporaryDir settings, dir, out;
    // User settings in INI format go to a temporary folder, so the run neither reads nor changes
    // the real ones. This has to come before the windows are created.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    const QString made = dir.filePath(QStringLiteral("disk"));
    const ProcessResult m =
        Exec(QStringLiteral("sh"),
             {qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/sector4k/make_disk.sh"), made,
              QStringLiteral("fat32"), QStringLiteral("4096"), QStringLiteral("mbr")},
             300000);
    if (m.Status != 0) GTEST_SKIP() << "make_disk.sh could not make the disk: " << m.Err.constData();
    // --sector-size makes the kernel present the image with 4,096-byte logical sectors; a loop
    // device otherwise has 512-byte ones. --show prints the path of the device that -f picked,
    // with a line end that is trimmed below.
    const ProcessResult attach = Exec(QStringLiteral("losetup"),
                                      {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("--sector-size"),
                                       QStringLiteral("4096"), made + QStringLiteral("/disk.img")});
    const QString device = QString::fromUtf8(attach.Out).trimmed();
    if (attach.Status != 0 || device.isEmpty()) GTEST_SKIP() << "losetup could not attach the disk";
    // Detaches the loop device on every way out of the test, a failed ASSERT included. It is
    // declared after dir, so it is destroyed first and the device is released before the image's
    // folder is deleted.
    struct Detach {
        QString Device;
        ~Detach() { QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), Device}); }
    } detach{device};

    SystemRoot::Set("/");
    g_driveLoadDelayMs = 0;
    {
        // The fixture lives in this inner block so that it is gone before the drive list is freed
        // and the source cache cleared at the end.
        RecoveryFixture fx;
        fx.ScanVolumeOfDevice(device);
        // A failed ASSERT in a helper returns only from the helper, so the test has to stop here
        // itself.
        if (::testing::Test::HasFatalFailure()) return;
        ScanResults* results = ScanResults::Current();
        ASSERT_NE(results, nullptr);
        ASSERT_TRUE(results->Session().HasSource());
        EXPECT_EQ(results->Session().SectorSize(), 4096u);
        // Counted in 4,096-byte sectors: 256 * 4096 = 1,048,576 bytes, the offset that would be
        // sector 2048 on a disk of 512-byte sectors.
        EXPECT_EQ(results->Session().Drive().StartSector, 256u);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return results->FatThread().isFinished() && !GlobalApp::WorkerRunning; }, 120000));
        // Every note and question of the run is answered as a user would.
        QTimer answer;
        // A modal box runs its own event loop, in which this timer still fires. Without it, a box
        // opened by the click on Recover would wait for an answer that never comes.
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<MsgInfoDlg*>(w); d && d->isVisible()) d->Form()->OkButton->click();
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Yes is preferred over Ok, so a question is accepted and a plain note is closed.
                // A box with neither button stays open.
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
                else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
            }
        });
        answer.start();

        QTreeWidgetItem* root = results->LeftTree()->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        root->setCheckState(0, Qt::Checked);
        // setCheckState does not emit itemClicked, so the signal is sent by hand for the window to
        // handle the check as a click.
        emit results->LeftTree()->itemClicked(root, 0);
        // At least the two photos and the deleted picture.
        ASSERT_GE(results->Saving().CountCheckedItems().first, 3);

        const QString destination = out.path();
        // The lambda holds its own copy of the path, because the static hook can outlive this
        // block.
        ResultsSaving::ChooseFolder = [destination](QWidget*, const QString&, const QString&) { return destination; };
        results->RecoverButton()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !results->Saving().Thread().isRunning() && !GlobalApp::WorkerRunning; }, 120000));
        // Keeps the event loop running for about ten ticks of the answer timer, so late events and
        // closing notes are dealt with before the files are compared.
        QTest::qWait(200);

        for (const QString& rel : {QStringLiteral("DCIM/one.jpg"), QStringLiteral("DCIM/two.jpg")}) {
            const QString want = made + QStringLiteral("/files/") + rel;
            const QString got = FoundUnder(destination + QStringLiteral("/Root"), rel);
            ASSERT_FALSE(got.isEmpty()) << qPrintable(rel) << " was not saved";
            EXPECT_EQ(ReadAll(got), ReadAll(want)) << qPrintable(rel);
            // FAT keeps modification times in steps of two seconds, so equality needs source files
            // whose times are whole, even seconds.
            EXPECT_EQ(QFileInfo(got).lastModified(), QFileInfo(want).lastModified()) << qPrintable(rel);
        }
        // Searches the whole destination rather than Root/DCIM, since neither the name nor the
        // folder of a deleted file is taken for granted.
        EXPECT_TRUE(AnyFileHolds(destination, ReadAll(made + QStringLiteral("/gone.jpg"))))
            << "the deleted picture was not saved";
    }
    FreeDriveList();
    SourceCache::Instance().Clear();
    g_driveLoadDelayMs = 2000;
}
