// The program's own scan and Recover over a FAT32 card with bad sectors in
// file data, read through a read-only loop device on the faulty FUSE
// server: the window tells how many sectors were unreadable, and every file
// is saved, whole where it was readable and zero-filled where it was not.
#include "../setup/RecoveryTestSupport.h"
#include "FaultyMedia.h"
#include "tests/HomeVolumeScan.h"

#include "app/shared/CustomButton.h"
#include "app/MainWindow.h"
#include "platform/Source.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui_MsgDlg.h"
#include "ui_PhotoRecoveryWindow.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

constexpr qsizetype kSector = 512;

}  // namespace

TEST(FailingMediaWindow, ScanAndRecoverOverALoopDeviceWithBadSectors)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for FUSE and loop devices";
    static const QString fixtures = RunFixtureScript(QStringLiteral("failing_media/make_volumes.sh"), 600000);
    ASSERT_FALSE(fixtures.isEmpty());
    const QString backing = fixtures + QStringLiteral("/fat32.img");
    const QByteArray image = ReadAll(backing);
    // Two bad sectors in each of two photos.
    const QStringList hit = {QStringLiteral("DCIM/100CAM/IMG_0004.JPG"), QStringLiteral("Photo_2.jpg")};
    std::set<uint64_t> bad;
    std::map<QString, QByteArray> want;
    for (QDirIterator it(fixtures + "/src", QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        want[path.mid(fixtures.size() + 5)] = ReadAll(path);
    }
    ASSERT_EQ(want.size(), 35u);
    // And the first sector of the first FAT, which the scan itself reads.
    bad.insert(uint64_t(uint8_t(image[14])) | uint64_t(uint8_t(image[15])) << 8);
    for (const QString& name : hit) {
        QByteArray& bytes = want[name];
        const qsizetype at = image.indexOf(bytes.left(kSector));
        ASSERT_GE(at, 0);
        for (qsizetype k : {qsizetype(1), qsizetype(3)}) {
            bad.insert(uint64_t(at / kSector + k));
            bytes.replace(k * kSector, kSector, QByteArray(kSector, '\0'));
        }
    }
    QTemporaryDir mnt, settings, out;
    FaultyMount fuse(backing, bad, mnt.filePath(QStringLiteral("m")));
    if (!fuse.Why().empty()) GTEST_SKIP() << fuse.Why();
    ReadOnlyLoop loop(fuse.Image());
    ASSERT_FALSE(loop.Device().isEmpty());

    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    FakeDrives drives;
    DriveRecord* card = drives.Disk("Card", loop.Device(), uint64_t(image.size()), 1);
    drives.Volume(card, "CARD", "FAT32", kFsFat, 0, uint64_t(image.size()) / kSector);
    const QWidgetList before = QApplication::topLevelWidgets();
    // However the test ends, the windows go and the loop device is let go
    // before the loop and the mount are taken down.
    struct Cleanup {
        QWidgetList Before;
        std::unique_ptr<MainWindow> Home;
        ~Cleanup()
        {
            ResultsSaving::ChooseFolder = nullptr;
            delete ScanResults::Current();
            Home.reset();
            QList<QPointer<QWidget>> made;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!Before.contains(w)) made << w;
            for (const QPointer<QWidget>& w : made) delete w.data();
            FreeHeaderLists();
            SourceCache::Instance().Clear();
        }
    } cleanup{before, std::make_unique<MainWindow>()};
    MainWindow* home = cleanup.Home.get();
    home->show();
    // Every message box is answered as a user would, and kept.
    QStringList messages;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        messages << box->text() + QLatin1Char(' ') + box->informativeText();
        QAbstractButton* b = box->button(QMessageBox::Yes);
        if (!b) b = box->button(QMessageBox::Ok);
        if (b) b->click();
    });
    answer.start();
    ScanResults* results = nullptr;
    ASSERT_NO_FATAL_FAILURE(ScanFirstVolumeFromHome(home, &results));
    // The scan says how many sectors it could not read: the FAT's, once,
    // though several reads met it; the second FAT stood in for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.join('\n').contains("unreadable sector(s)"); }, 10000))
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("1 unreadable sector(s)")))
        << messages.join('\n').toStdString();
    EXPECT_EQ(results->LeftTree()->topLevelItemCount(), 1);

    QTreeWidgetItem* root = results->LeftTree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    root->setCheckState(0, Qt::Checked);
    emit results->LeftTree()->itemClicked(root, 0);
    const QString destination = out.path();
    ResultsSaving::ChooseFolder = [destination](QWidget*, const QString&, const QString&) { return destination; };
    results->RecoverButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !results->Saving().Thread().isRunning() && !GlobalApp::WorkerRunning; }, 120000));
    QCoreApplication::processEvents();
    for (const auto& [path, bytes] : want) {
        const QString saved = destination + QStringLiteral("/Root/") + path;
        EXPECT_TRUE(ReadAll(saved) == bytes) << path.toStdString() << " differs or is missing\n"
                                             << results->Saving().Log.join('\n').toStdString();
    }
    // The two files that hold bad sectors are named in the saving log, and
    // the source has named exactly the bad sectors.
    for (const QString& name : hit)
        EXPECT_TRUE(results->Saving().Log.join('\n').contains(name.mid(name.lastIndexOf('/') + 1)))
            << results->Saving().Log.join('\n').toStdString();
    std::shared_ptr<Source> src = SourceCache::Instance().Get(loop.Device().toStdString());
    ASSERT_TRUE(src);
    const std::vector<uint64_t> named = src->UnreadableSectors();
    EXPECT_EQ(std::set<uint64_t>(named.begin(), named.end()), bad);
    answer.stop();
}
