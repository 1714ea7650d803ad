// A save as the program reaches it: from the home window to the recovery
// window, a FAT volume scanned by the results window's own reader, every
// file checked, Recover, Stop answered Yes; the dialog goes and the window
// is ready for the next save.
#include "../setup/RecoveryTestSupport.h"
#include "tests/TestProcess.h"

#include "app/shared/CustomButton.h"
#include "app/MainWindow.h"
#include "platform/Source.h"
#include "save/QSavingFilesThread.h"
#include "store/FoundItemStore.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui/results/QSavingProgress.h"
#include "ui_MsgDlg.h"
#include "ui_PhotoRecoveryWindow.h"
#include "ui_SavingProgressDlg.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The card's bytes, with the saving thread's reads held until a stop is
// asked for: the stop then always comes mid-run, however fast the disk.
class HeldForStop final : public Source {
public:
    explicit HeldForStop(std::shared_ptr<Source> inner) : inner_(std::move(inner)) {}
    // Holds back a read made on a saving thread and lets the others through at once, so the scan
    // of the same image runs at full speed. The wait ends when StopRequested() turns true, or
    // after 60000 sleeps of at least 1 ms, about a minute. A stop that never comes therefore shows
    // as a failed expectation and not as a hang.
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        // The cast gives null on the GUI thread and on the scan's thread, which skips the loop.
        if (auto* saving = qobject_cast<QSavingFilesThread*>(QThread::currentThread()))
            for (int i = 0; i < 60000 && !saving->StopRequested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return inner_->ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_->Size(); }

private:
    // Shared ownership keeps the real file open for as long as this wrapper is in use, whatever
    // becomes of the test's own pointer.
    std::shared_ptr<Source> inner_;
};

}  // namespace

TEST(SavingFromHome, StoppedSaveOfAScannedVolumeEndsWithItsDialogHidden)
{
    QTemporaryDir settings, dir, out;
    // User settings go to a temporary folder, so the run neither depends on nor changes those of
    // the person running it.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    GlobalApp::HeaderFilePath = QStringLiteral(KV_DEFAULT_HEADER_FILE);
    // A card with a picture and a file long enough to be stopped in.
    const QString image = dir.filePath("card.img");
    // The image is formatted and filled without mounting it, so no root rights are needed. The
    // lone "-" becomes the shell's $0, which makes dir.path() its $1, and set -e turns any failed
    // step into a non-zero status for the assertion below.
    const ProcessResult made = Exec("bash", {"-c",
                                             "set -e; export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1; cd \"$1\";"
                                             "truncate -s 400M card.img; mkfs.vfat -F 32 -n PHOTOS card.img >/dev/null;"
                                             "convert -size 64x48 xc:skyblue 'Holiday 2021 picture 01.jpg';"
                                             "truncate -s 300M 'Holiday 2021 backup.bin';"
                                             "mmd -i card.img ::/DCIM; mcopy -i card.img 'Holiday 2021 picture 01.jpg' "
                                             "'Holiday 2021 backup.bin' ::/DCIM/",
                                             "-", dir.path()});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    const uint64_t bytes = uint64_t(QFileInfo(image).size());
    std::shared_ptr<Source> file = FileSource::Open(image.toStdString());
    ASSERT_NE(file, nullptr);
    // Registered under the image's path before any window opens it, so that the scan and the save
    // read through the holding wrapper.
    SourceCache::Instance().Register(image.toStdString(), std::make_shared<HeldForStop>(file));

    FakeDrives drives;
    DriveRecord* card = drives.Disk("Card", image, bytes, 1);
    // The file system was made on the whole image with no partition table, so the volume starts at
    // sector 0 and fills the disk: 400 MiB is 419430400 bytes, or 819200 sectors of 512.
    drives.Volume(card, "PHOTOS", "FAT32", kFsFat, 0, bytes / 512);
    // Taken before the first window is made; the clean-up at the end deletes the top-level widgets
    // that are not in this list.
    const QWidgetList before = QApplication::topLevelWidgets();
    auto home = std::make_unique<MainWindow>();
    home->show();
    PhotoRecoveryWindow* recovery = home->RecoveryWin;
    ASSERT_NE(recovery, nullptr);
    // Starts the scan by the route the recovery window chose, handing its sector range on
    // unchanged to the results window's own entry points.
    recovery->BeginScan = [](ScanResults* results, ScanRoute route, quint64 first, quint64 end) {
        if (route == ScanRoute::Volume) results->StartVolumeScan(first, end);
        else results->StartScan(first, end);
    };
    home->RecoverButton->click();
    ASSERT_TRUE(recovery->isVisible());
    QTreeWidget* drivesTree = recovery->Form()->DriveTreeWidget;
    ASSERT_EQ(drivesTree->topLevelItemCount(), 1);
    QTreeWidgetItem* row = drivesTree->topLevelItem(0)->child(0);
    ASSERT_NE(row, nullptr);
    drivesTree->setCurrentItem(row);
    // Making a row current does not send itemClicked, so the click a user would cause is emitted
    // by hand.
    emit drivesTree->itemClicked(row, 0);
    recovery->Form()->ScanNowButton->click();

    ScanResults* results = ScanResults::Current();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return results->FatThread().isFinished() && !GlobalApp::WorkerRunning; }, 120000));
    // The end of the scan: its note is closed as the user would.
    MsgInfoDlg* done = nullptr;
    // The note is a separate top-level window, so it is looked for among all of them while
    // qWaitFor keeps the event loop running. It has to be closed before the save, because the
    // timer further down looks at the active modal widget.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<MsgInfoDlg*>(w); d && d->isVisible()) done = d;
        return done != nullptr;
    }));
    done->Form()->OkButton->click();

    // Everything checked through the folder tree's root.
    QTreeWidgetItem* root = results->LeftTree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    root->setCheckState(0, Qt::Checked);
    // As with the drive tree, setting the check state is not a click; the signal lets the window
    // carry the root's mark down to the items below it.
    emit results->LeftTree()->itemClicked(root, 0);
    ASSERT_EQ(results->Saving().CountCheckedItems().first, 3);  // DCIM and its two files

    const QString destination = out.path();
    // Stands in for the folder dialog. The hook is static and outlives this test's variables, so
    // it holds its own copy of the path and is cleared again at the end.
    ResultsSaving::ChooseFolder = [destination](QWidget*, const QString&, const QString&) { return destination; };
    QString question;
    QTimer answer;
    answer.setInterval(10);
    // The stop question keeps the Stop click from returning until it is answered, so the answer
    // has to come from a timer that fires inside the question's own event loop. The text is read
    // before the click that closes the box, and once it is filled no later box is answered.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !question.isEmpty()) return;
        question = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    answer.start();
    results->RecoverButton()->click();
    QSavingProgress* dialog = results->Saving().ProgressDialog();
    ASSERT_TRUE(dialog->isVisible());
    // With the reads held, the run can't have finished by now, so the Stop click below meets a
    // live thread.
    ASSERT_TRUE(results->Saving().Thread().isRunning());
    dialog->Form()->stopBtn->click();
    // Both conditions are needed: the thread ends on its own, while the dialog is hidden on the
    // GUI thread, which needs the event loop that qWaitFor runs.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !results->Saving().Thread().isRunning() && !dialog->isVisible(); }, 60000));
    QCoreApplication::processEvents();

    EXPECT_EQ(question, "Recovery cannot be resumed from the current stage.\n\nDo you want to abort the Recovery?");
    EXPECT_TRUE(results->Saving().Log.last().startsWith("Process Aborted, user intervention Aborted on : "))
        << results->Saving().Log.join('\n').toStdString();
    // The file cut short is not left looking recovered; the picture, when
    // it came first, is whole.
    const std::map<QString, QByteArray> saved = FilesBelow(destination);
    EXPECT_FALSE(saved.count("Root/DCIM/Holiday 2021 backup.bin"));
    // The order of saving is left open: the map may be empty or hold the picture, and any other
    // path fails.
    for (const auto& kept : saved) EXPECT_EQ(kept.first, "Root/DCIM/Holiday 2021 picture 01.jpg");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(root->checkState(0), Qt::Unchecked);
    EXPECT_EQ(results->Saving().CountCheckedItems().first, 0);
    for (QLabel* line : results->StatusLines()) EXPECT_TRUE(line->text().isEmpty()) << line->objectName().toStdString();
    for (QPushButton* b :
         {results->RecoverButton(), results->ToolBar().RunButton(), results->ToolBar().DetailsViewButton(),
          results->ToolBar().BackButton(), results->ToolBar().AboutButton()})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(GlobalApp::WorkerRunning);
    EXPECT_FALSE(GlobalApp::SavingRunning);
    // A stop request left standing would reach into the next save, so the run has to lower it as
    // it ends.
    EXPECT_FALSE(results->Saving().Thread().StopRequested());
    EXPECT_FALSE(results->Saving().Thread().StartPending());

    ResultsSaving::ChooseFolder = nullptr;
    delete ScanResults::Current();
    home.reset();
    QList<QPointer<QWidget>> madeWindows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w)) madeWindows << w;
    // Deleting one window can take others in the list with it. QPointer turns null for those, and
    // deleting null does nothing.
    for (const QPointer<QWidget>& w : madeWindows) delete w.data();
    FreeHeaderLists();
    // The cache is shared by the whole process; emptying it keeps the holding wrapper from serving
    // a later test.
    SourceCache::Instance().Clear();
}
