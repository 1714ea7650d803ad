// A saving run in the results window: the thread's log and totals, its
// stop, the dialog's texts and keys, the marks after a run, and Recover of
// volumes made by real tools scanned into the window, against kvscan.
#include "../app/AppTestUtil.h"
#include "SavingTestUtil.h"
#include "tests/TestProcess.h"
#include "tests/save/SavingRunUtil.h"

#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "fs/ntfs/NtfsCarving.h"
#include "platform/SourceHandle.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui/results/QSavingProgress.h"
#include "ui_MsgDlg.h"
#include "ui_SavingProgressDlg.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unistd.h>

namespace {

// Clears the process-wide running flags before and after each test, so a test that ends early at a
// failed assertion doesn't make the next one look as if a worker were still busy.
class SavingRun : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        GlobalApp::WorkerRunning = false;
        GlobalApp::SavingRunning = false;
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
    }
};

// A carving tree in the window's store over a source file of seeded bytes.
struct CarvedWindow : SavingWindow {
    // Writes 1 MiB of pattern and, when more is asked for, lengthens the file with zeros; a
    // smaller number leaves it at 1 MiB. It then empties the window's store and builds a tree with
    // one JPEG folder under the photos folder, where File() puts its entries.
    CarvedWindow(const QString& dir, qint64 bytes = 1 << 20)
    {
        source = dir + "/source.img";
        QFile f(source);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray data(1 << 20, '\0');
        // Neighbouring sectors differ, so data read from the wrong place shows. 512 * 7 is a
        // multiple of 256, so sector n begins with the byte n & 255: sector 10 with 10, sector 400
        // with 144.
        for (int i = 0; i < data.size(); ++i) data[i] = char((i * 7 + i / 512) & 0xff);
        f.write(data);
        if (bytes > data.size()) f.resize(bytes);
        f.close();
        window->Store()->FreeAllItems();
        record.FileSystemType = kFsOther;
        record.SetDevicePath(source);
        record.Handle = OpenSourceHandle(source.toStdString());
        // Comes after the record is filled in. Tests that change the record later, such as its
        // Handle or Kind, call this again.
        UseRecord();
        window->Store()->SetDirTreeItem();
        FoundFileInfo folder;
        folder.Attributes = kAttrFolder;
        folder.Id = window->Store()->NextCarvedId();
        folder.ParentId = PhotosFolderId;
        window->Store()->GetDirRawRecovery(folder, QStringLiteral("JPEG"), 1);
        typeFolder = folder.Id;
    }
    // Adds a file entry to the tree; its bytes are whatever the source holds there. The sector is
    // a 512-byte sector number while size is in bytes, and the id is built from the sector, so
    // each file in a test needs a start of its own.
    void File(const QString& name, uint64_t sector, uint64_t size)
    {
        FoundFileInfo f;
        f.Attributes = kAttrFile;
        f.Id = kCarvedFileIdBase + int64_t(sector);
        f.ParentId = typeFolder;
        f.Start = sector;
        f.Size = size;
        window->Store()->AddCarvedFile(f, name);
    }
    // Sets the marks straight in the store, without going through the tree widget. A run clears
    // them when it ends, so this is called again before each further run.
    void CheckAll()
    {
        window->Store()->ForEachChildEntry([](FoundFileInfo* f) {
            f->NormalListCheck = kChecked;
            f->MarkedInMode = 1;
        });
    }
    // Returns while the saving thread may still be working, which lets a test press Stop or close
    // the window mid-run. Others follow it with FinishSaving. The destination is copied into the
    // static hook, which stays set until the next call replaces it.
    void Recover(const QString& dest)
    {
        ResultsSaving::ChooseFolder = [dest](QWidget*, const QString&, const QString&) { return dest; };
        window->Saving().OnRecover();
    }
    QString source;
    // Set at the end of the constructor and used by File() as the parent of each file.
    int64_t typeFolder = 0;
};

// Presses a button of the next message box (the saving dialog, modal to
// its window, is passed over).
void AnswerBox(QMessageBox::StandardButton button, QString* text)
{
    // Call this before the box opens, since the click that opens it doesn't return until it is
    // answered. The timer waits for one box, then deletes itself. The text pointer is written at
    // that later moment, so the string has to outlive the wait.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, button, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Stopped before the click, so that events handled during the click can't bring the timer
        // round a second time.
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        // A box without the wanted button stays open; its text has been stored all the same.
        if (QAbstractButton* b = box->button(button)) b->click();
    });
    timer->start();
}

// Runs the event loop until the thread has ended and its dialog is hidden. Just joining the thread
// would not do, as the hiding happens on the GUI thread. It gives up after 2000 waits of 5 ms,
// some 10 seconds, without reporting it, so the checks that follow have to show a run that never
// ended.
void FinishSaving(ScanResults& w)
{
    for (int i = 0; i < 2000 && (w.Saving().Thread().isRunning() || w.Saving().ProgressDialog()->isVisible()); ++i)
        QTest::qWait(5);
    QCoreApplication::processEvents();
}

// True when no entry has a mark left in any of the three lists or a mode it was marked in. An
// empty store also gives true.
bool AllUnmarked(FoundItemStore& store)
{
    bool all = true;
    store.ForEachChildEntry([&](FoundFileInfo* f) {
        all = all && f->NormalListCheck == kUnchecked && f->FileListCheck == kUnchecked &&
              f->FilteredListCheck == kUnchecked && f->MarkedInMode == 0;
    });
    return all;
}

::testing::AssertionResult FlagsCleared(const QSavingFilesThread& saving)
{
    // The flags are looked at one by one and the first still up is named in the failure, so a
    // message speaks of one flag even if several are standing.
    if (saving.StopRequested()) return ::testing::AssertionFailure() << "stop request left standing";
    if (GlobalApp::WorkerRunning) return ::testing::AssertionFailure() << "WorkerRunning";
    if (GlobalApp::SavingRunning) return ::testing::AssertionFailure() << "SavingRunning";
    if (saving.StartPending()) return ::testing::AssertionFailure() << "SavingStartPending";
    return ::testing::AssertionSuccess();
}

}  // namespace

// A plain run of two files. At sector 10, 3000 bytes reach into sector 15, so a.jpg ends before
// b.jpg begins at 20.
TEST_F(SavingRun, LogsTotalsAndUnmarksEverything)
{
    QTemporaryDir dir, out;
    CarvedWindow w(dir.path());
    w.File("a.jpg", 10, 3000);
    w.File("b.jpg", 20, 5000);
    w.CheckAll();
    // Attached before the run starts, as the signal is sent once in the course of it.
    QSignalSpy uncheck(&w.window->Saving().Thread(), &QSavingFilesThread::OnUncheckAllSelectedItem);
    w.Recover(out.path());
    FinishSaving(*w.window);
    EXPECT_EQ(FilesUnder(out.path()), (QStringList{"Root/Photos/JPEG/a.jpg", "Root/Photos/JPEG/b.jpg"}));
    const QStringList& log = w.window->Saving().Log;
    // An assertion and not an expectation, because the lines below index into the log.
    ASSERT_GE(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_TRUE(log[0].startsWith("Recovering Files File Saving Start Started on : ")) << log[0].toStdString();
    EXPECT_EQ(log[1], "File(s) recovery path : " + out.path());
    EXPECT_TRUE(log.contains("Total Recovered Files: 2")) << log.join('\n').toStdString();
    EXPECT_TRUE(log.last().startsWith("Process Completed Completed on : ")) << log.last().toStdString();
    EXPECT_TRUE(AllUnmarked(*w.window->Store()));
    EXPECT_TRUE(FlagsCleared(w.window->Saving().Thread()));
    ASSERT_EQ(uncheck.size(), 1);
    // The argument is the number of items in the whole store, folders included, and not the two
    // files that were saved.
    EXPECT_EQ(uncheck[0][0].toULongLong(), ulong(w.window->Store()->ItemCount()));
    EXPECT_FALSE(w.window->Saving().ProgressDialog()->isVisible());
    EXPECT_TRUE(w.window->RecoverButton()->isEnabled());
    EXPECT_TRUE(w.window->ToolBar().DetailsViewButton()->isEnabled());
}

TEST_F(SavingRun, NothingCheckedStillEndsCompleted)
{
    QTemporaryDir dir, out;
    CarvedWindow w(dir.path());
    w.File("a.jpg", 10, 3000);
    // One marked folder and no marked file: the run has nothing to write.
    w.window->Store()->Item(PhotosFolderId)->NormalListCheck = kPartlyChecked;
    w.Recover(out.path());
    FinishSaving(*w.window);
    // The Root folder is made even when no file goes into it, and the run counts as completed, not
    // as aborted.
    EXPECT_TRUE(QFileInfo(out.path() + "/Root").isDir());
    EXPECT_TRUE(FilesUnder(out.path()).isEmpty());
    EXPECT_TRUE(w.window->Saving().Log.contains("Total Recovered Files: 0"));
    EXPECT_TRUE(w.window->Saving().Log.last().startsWith("Process Completed"));
}

TEST_F(SavingRun, StopAsksAndYesEndsAtTheNextChunk)
{
    QTemporaryDir dir;
    const qint64 big = qint64(300) << 20;
    // The source is 1 MiB longer than the file, so the read of the file's last bytes stays inside
    // it. 300 MiB keeps the run going long enough for the Stop click to find it at work.
    CarvedWindow w(dir.path(), big + (1 << 20));
    w.File("big.mov", 0, uint64_t(big));
    // No comes first and Yes second in the same window: the first pass must save the whole file,
    // and the second shows that a refused stop leaves the window fit for another run.
    for (const bool yes : {false, true}) {
        QTemporaryDir out;
        w.CheckAll();
        w.window->Saving().Log.clear();
        QString question;
        // Set up before Recover, because the Stop click below stays inside the question until this
        // timer answers it.
        AnswerBox(yes ? QMessageBox::Yes : QMessageBox::No, &question);
        w.Recover(out.path());
        w.window->Saving().ProgressDialog()->Form()->stopBtn->click();
        FinishSaving(*w.window);
        EXPECT_EQ(question, "Recovery cannot be resumed from the current stage.\n\nDo you want to abort the Recovery?");
        if (yes) {
            EXPECT_TRUE(w.window->Saving().Log.last().startsWith("Process Aborted, user intervention Aborted on : "))
                << w.window->Saving().Log.join('\n').toStdString();
            // After Yes nothing remains, not even the part already written; FilesUnder would list
            // it.
            EXPECT_TRUE(FilesUnder(out.path()).isEmpty()) << FilesUnder(out.path()).join(',').toStdString();
        } else {
            EXPECT_TRUE(w.window->Saving().Log.last().startsWith("Process Completed"));
            EXPECT_EQ(QFileInfo(out.path() + "/Root/Photos/JPEG/big.mov").size(), big);
        }
        // Marks go after an aborted run as well as after a completed one, which is why each pass
        // checks everything again.
        EXPECT_TRUE(AllUnmarked(*w.window->Store()));
        EXPECT_TRUE(FlagsCleared(w.window->Saving().Thread()));
    }
}

// Yes to the stop question after the run has ended (it ended while the
// question was up) stops nothing: the next run saves.
TEST_F(SavingRun, AYesAfterTheRunEndedLeavesNoStopForTheNextRun)
{
    QTemporaryDir dir;
    CarvedWindow w(dir.path());
    w.File("a.jpg", 10, 3000);
    {
        QTemporaryDir out;
        w.CheckAll();
        w.Recover(out.path());
        FinishSaving(*w.window);
        // The case depends on the run being over before Stop is pressed, so this is made sure of
        // first.
        ASSERT_FALSE(GlobalApp::SavingRunning);
        QString question;
        AnswerBox(QMessageBox::Yes, &question);
        // The dialog is hidden by now, but click() still works on its button and brings up the
        // question.
        w.window->Saving().ProgressDialog()->Form()->stopBtn->click();
        EXPECT_FALSE(question.isEmpty());
        EXPECT_TRUE(FlagsCleared(w.window->Saving().Thread()));
    }
    // The second run gets a new, empty folder, so a.jpg found there can't be left over from the
    // first.
    QTemporaryDir out;
    w.CheckAll();
    w.window->Saving().Log.clear();
    w.Recover(out.path());
    FinishSaving(*w.window);
    EXPECT_TRUE(w.window->Saving().Log.last().startsWith("Process Completed"))
        << w.window->Saving().Log.join('\n').toStdString();
    EXPECT_EQ(FilesUnder(out.path()), QStringList{"Root/Photos/JPEG/a.jpg"});
}

namespace {

// A source that holds every read from byte holdFrom on until release()
// holds (polled), and tells when the first of them began to wait.
class HeldSource : public Source {
public:
    // The limit is a byte offset, not a sector number.
    HeldSource(SourceHandle inner, uint64_t holdFrom) : inner_(std::move(inner)), from_(holdFrom) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        Hold(off);
        return inner_->ReadAt(off, buf, len);
    }
    // Held just as ReadAt is, so that a reader using this call can't get past the hold.
    uint64_t ReadAround(uint64_t off, void* buf, size_t len) override
    {
        Hold(off);
        return inner_->ReadAround(off, buf, len);
    }
    uint64_t Size() const override { return inner_->Size(); }
    // Blocks the calling thread until a read has begun to wait, and gives false if none does
    // within 60 seconds. held_ is never lowered, so a call made after the hold began returns at
    // once.
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return held_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
    }
    // Set this before the source is read. It is called on the reading thread with mutex_ held,
    // about every 5 ms, so it has to be quick and must not call WaitHeld(). Left empty, it never
    // lets a held read go.
    std::function<bool()> Release;

private:
    void Hold(uint64_t off)
    {
        // Judged by where a read starts: one that begins below the limit and runs past it goes
        // through.
        if (off < from_) return;
        std::unique_lock<std::mutex> lock(mutex_);
        held_ = true;
        held_cv_.notify_all();
        while (!(Release && Release())) held_cv_.wait_for(lock, std::chrono::milliseconds(5));
    }
    SourceHandle inner_;
    uint64_t from_;
    std::mutex mutex_;
    // Serves both sides: it wakes WaitHeld() when the first read is held, and its timed wait paces
    // the polling of Release, for which nobody sends a notification.
    std::condition_variable held_cv_;
    bool held_ = false;
};

}  // namespace

// Stopped mid-file, by the dialog's Stop or by the window going: the file
// is never under its name while it is written, its part is removed, and
// the counts are said.
TEST_F(SavingRun, AStopOrCloseMidFileLeavesNoShortFile)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "stopped");
        QTemporaryDir dir, out;
        const qint64 big = qint64(64) << 20;
        // Held by pointer, so that the closing case can destroy the window while its thread is
        // inside a read.
        auto w = std::make_unique<CarvedWindow>(dir.path(), big + (1 << 20));
        w->File("big.mov", 0, uint64_t(big));
        // The first 8 of the file's 64 MiB can be read, so the run is caught with a file begun and
        // not finished.
        auto held = std::make_shared<HeldSource>(w->record.Handle, uint64_t(8) << 20);
        QSavingFilesThread* thread = &w->window->Saving().Thread();
        // Ties the held read to the stop request: the thread can't go on until one is made,
        // whichever way the test makes it.
        held->Release = [thread] { return thread->StopRequested(); };
        w->record.Handle = held;
        w->UseRecord();
        w->CheckAll();
        w->Recover(out.path());
        ASSERT_TRUE(held->WaitHeld());
        const QString folder = out.path() + "/Root/Photos/JPEG/";
        // The part file's name starts with a dot, so without QDir::Hidden it would not be listed.
        const QStringList writing = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(writing.size(), 1);
        EXPECT_TRUE(writing[0].startsWith(".big.mov.kvpart-")) << writing[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + "big.mov"));
        if (close) {
            // Nobody presses Stop here. The held read is let go by a stop request alone, so the
            // window has to ask for one as it goes, or its thread would never end.
            w.reset();
        } else {
            QString question;
            AnswerBox(QMessageBox::Yes, &question);
            w->window->Saving().ProgressDialog()->Form()->stopBtn->click();
            FinishSaving(*w->window);
            const QStringList& log = w->window->Saving().Log;
            // The file cut short by the stop counts as neither written, failed nor skipped.
            EXPECT_TRUE(log.contains("0 file(s) written, 0 failed, 0 skipped")) << log.join('\n').toStdString();
            EXPECT_TRUE(log.last().startsWith("Process Aborted")) << log.join('\n').toStdString();
        }
        EXPECT_TRUE(FilesUnder(out.path()).isEmpty()) << FilesUnder(out.path()).join(',').toStdString();
    }
}

TEST_F(SavingRun, ASecondStartOrAnEarlyStopEndsTheRun)
{
    QTemporaryDir dir;
    const qint64 big = qint64(300) << 20;
    CarvedWindow w(dir.path(), big + (1 << 20));
    w.File("big.mov", 0, uint64_t(big));
    {
        QTemporaryDir out;
        w.CheckAll();
        w.Recover(out.path());
        // Recover has already started the thread. A second Start doesn't queue another run; it
        // makes the one under way end as aborted, with its part file removed.
        w.window->Saving().Thread().Start(w.source, out.path(), 0, &w.record);
        FinishSaving(*w.window);
        EXPECT_TRUE(w.window->Saving().Log.last().startsWith("Process Aborted"))
            << w.window->Saving().Log.join('\n').toStdString();
        EXPECT_EQ(w.window->Saving().Thread().LastStart().Count, 1);
        EXPECT_TRUE(FilesUnder(out.path()).isEmpty());
        EXPECT_TRUE(FlagsCleared(w.window->Saving().Thread()));
    }
    {
        QTemporaryDir out;
        w.CheckAll();
        w.window->Saving().Log.clear();
        // The request comes before the start and is not forgotten by it: the run ends before it
        // makes the Root folder, yet it still clears the marks and lowers the request.
        w.window->Saving().Thread().RequestStop();
        w.window->Saving().Thread().Start(w.source, out.path(), 0, &w.record);
        FinishSaving(*w.window);
        EXPECT_TRUE(w.window->Saving().Log.contains("Total Recovered Files: 0"));
        EXPECT_TRUE(w.window->Saving().Log.last().startsWith("Process Aborted"));
        EXPECT_FALSE(QFileInfo::exists(out.path() + "/Root"));
        EXPECT_TRUE(AllUnmarked(*w.window->Store()));
        EXPECT_TRUE(FlagsCleared(w.window->Saving().Thread()));
    }
}

TEST_F(SavingRun, FailuresAreCountedInTheFinalMessage)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    QTemporaryDir dir, out;
    // Room is counted in pages. With 4 KiB pages the 96 KiB hold 24: the filler's 30000 bytes take
    // 8 and each 60000-byte file needs 15, so one file fits in the 16 left and two fail.
    ASSERT_EQ(Exec("mount", {"-t", "tmpfs", "-o", "size=96k", "tmpfs", out.path()}).Status, 0);
    CarvedWindow w(dir.path());
    w.File("a.jpg", 0, 60000);
    w.File("b.jpg", 200, 60000);
    w.File("c.jpg", 400, 60000);
    w.CheckAll();
    // The room was there when Recover checked; it is gone while saving.
    QFile filler(out.path() + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    filler.write(QByteArray(30000, 'x'));
    filler.close();
    // The dialog and the thread are started directly, not through Recover, whose check of the free
    // room the full disk would not pass.
    w.window->Saving().ShowSavingProgress(4);
    w.window->Saving().Thread().Start(w.source, out.path(), 0, &w.record);
    FinishSaving(*w.window);
    QMessageBox* box = nullptr;
    // The message is a child of the window and doesn't block, so it is looked for by polling, for
    // about a second at most.
    for (int i = 0; i < 100 && !box; ++i) {
        for (QMessageBox* b : w.window->findChildren<QMessageBox*>())
            if (b->isVisible()) box = b;
        if (!box) QTest::qWait(10);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "2 of the checked file(s) could not be recovered.");
    box->close();
    EXPECT_TRUE(w.window->Saving().Log.contains("Total Recovered Files: 1"))
        << w.window->Saving().Log.join('\n').toStdString();
    EXPECT_EQ(w.window->Saving().Log.filter("is not/partially recovered.").size(), 2);
    EXPECT_EQ(FilesUnder(out.path() + "/Root").size(), 1);
    // Unmounted before the temporary folder goes out of scope, as a folder can't be removed while
    // something is mounted on it.
    Exec("umount", {out.path()});
}

TEST_F(SavingRun, DialogTextsKeysAndInfoTextLength)
{
    SavingWindow s;
    ScanResults& w = *s.window;
    QSavingProgress* d = w.Saving().ProgressDialog();
    Ui::SavingProgressDlg* f = d->Form();
    EXPECT_EQ(d->windowTitle(), "Kestrin Vorlane Voroz Adorirez");
    EXPECT_EQ(f->stopBtn->toolTip(), "Stop");
    w.Saving().ShowSavingProgress(3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    // 200 letters are too wide for the label, so the path is cut in the middle with an ellipsis
    // (U+2026): its beginning and its last folder stay readable.
    const QString folder = "/media/user/Backup/" + QString(200, QLatin1Char('f')) + "/Root/Photos";
    w.Saving().OnFileSavingStart(folder);
    EXPECT_TRUE(f->prgMsg2->text().startsWith("Saving Files in ")) << f->prgMsg2->text().toStdString();
    EXPECT_TRUE(f->prgMsg2->text().contains(QChar(0x2026)));
    EXPECT_TRUE(f->prgMsg2->text().endsWith("Photos"));
    // While files are saved this bar counts percent; during the unchecking below its maximum
    // becomes the number of items, here 5.
    EXPECT_EQ(f->prgBarTemp->maximum(), 100);
    w.Saving().SavingFilesSectorRead("Holiday " + QString(120, QLatin1Char('x')) + " end.jpg", 2);
    EXPECT_EQ(f->prgMsg1->text(), "Saving File(s)... ");
    EXPECT_TRUE(f->prgMsg3->text().startsWith("Holiday"));
    EXPECT_TRUE(f->prgMsg3->text().endsWith("end.jpg"));
    EXPECT_TRUE(f->prgMsg3->text().contains(QChar(0x2026)));
    EXPECT_EQ(f->prgBarMain->value(), 2);
    w.Saving().OnSavingProgress(40);
    EXPECT_EQ(f->prgBarTemp->value(), 40);
    w.Saving().OnSavingFinish();
    EXPECT_EQ(f->prgBarTemp->value(), 100);
    EXPECT_TRUE(f->prgMsg2->text().isEmpty());
    w.OnUncheckAllSelectedItems(5);
    EXPECT_EQ(f->prgMsg3->text(), "Updating list...");
    EXPECT_EQ(f->prgBarTemp->maximum(), 5);
    // By default a QDialog closes on Escape and presses its default button on Return or Enter.
    // None of these may hide the dialog during a run.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(d, Qt::Key(key));
        EXPECT_TRUE(d->isVisible()) << key;
    }
    d->hide();

    // The length counts up to and including the ending zero, with 32 as the limit: 40 letters give
    // 32, "ABC" gives 3 + 1 = 4, and an empty array gives 1.
    EXPECT_EQ(ResultsSaving::InfoTextLength(QByteArray(40, 'a')), 32);
    EXPECT_EQ(ResultsSaving::InfoTextLength(QByteArray("ABC")), 4);
    // The explicit 5 keeps the bytes after the zero in the array; the result is still 3, as
    // counting ends at the first zero.
    EXPECT_EQ(ResultsSaving::InfoTextLength(QByteArray("AB\0CD", 5)), 3);
    EXPECT_EQ(ResultsSaving::InfoTextLength(QByteArray()), 1);
}

TEST_F(SavingRun, ScreenshotDuringARealSave)
{
    const QString shots = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (shots.isEmpty()) GTEST_SKIP() << "KV_SCREENSHOT_DIR names the folder for docs/saving.png";
    QTemporaryDir dir, out;
    const qint64 big = qint64(200) << 20;
    CarvedWindow w(dir.path(), big + (1 << 20));
    w.record.Kind = kKindDrive;
    w.UseRecord();
    // Saved latest first: the pictures, then the film the shot is taken in.
    w.File("Holiday 2021 beach film.mov", 2000, uint64_t(big - (4 << 20)));
    // The pictures don't overlap: 90000 bytes take 176 sectors and the starts lie 200 apart. The
    // last begins at 1100 and ends before the film's start at 2000.
    for (int i = 0; i < 6; ++i) w.File(QStringLiteral("Holiday 2021 picture %1.jpg").arg(i + 1), 100 + i * 200, 90000);
    w.CheckAll();
    bool taken = false;
    // The window as context object brings the signal over to the GUI thread, where grab() has to
    // run. The picture is taken at the first report of 30 percent or more; if it can't be saved,
    // taken stays false and the next report tries again.
    QObject::connect(&w.window->Saving().Thread(), &QSavingFilesThread::SavingProgress, w.window.get(), [&](int p) {
        if (taken || p < 30) return;
        taken = w.window->Saving().ProgressDialog()->grab().save(shots + "/saving.png");
    });
    w.Recover(out.path());
    FinishSaving(*w.window);
    EXPECT_TRUE(taken);
}

// ---- Recover of volumes made by real tools, against kvscan ----

namespace {

// The end-of-scan note (parentless) is closed as the user would.
void CloseScanNotes()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* note = qobject_cast<MsgInfoDlg*>(top); note && note->isVisible()) note->Form()->OkButton->click();
    // processEvents() leaves deleteLater() requests waiting, so they are delivered here by name;
    // otherwise closed notes could linger among the top-level widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Maps each relative path to the SHA-256 of its contents, so two folders compare equal when they
// hold the same files with the same bytes, without keeping those bytes in memory.
QMap<QString, QByteArray> Tree(const QString& dir)
{
    QMap<QString, QByteArray> t;
    for (const QString& f : FilesUnder(dir))
        t.insert(f, QCryptographicHash::hash(ReadAll(dir + "/" + f), QCryptographicHash::Sha256));
    return t;
}

}  // namespace

class RecoverRestore : public SavingRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecoverRestore, RecoverWritesWhatKvscanWrites)
{
    const QString kind = QString::fromLatin1(GetParam());
    if ((kind == "exfat" || kind == "ntfs") && ::geteuid() != 0) GTEST_SKIP() << "made on a mounted loop device";
    // Sets the zone for this process too, as the tools run in UTC: FAT keeps local times without a
    // zone, and the file dates compared at the end would otherwise differ by the offset.
    qputenv("TZ", "UTC");
    tzset();
    QTemporaryDir dir;
    ASSERT_EQ(RunInUtc("bash", {SavingFixtures() + "/save/make_restore_images.sh", dir.path(), kind}).Status, 0);
    const QString image = dir.path() + "/" + kind + ".img";
    const QString out = dir.path() + "/out", out2 = dir.path() + "/out2";
    // The command-line scan gives the reference that the window's own scan and save are measured
    // against.
    const ProcessResult r = RunInUtc(KV_KVSCAN, {"scan", "--extract", out, image});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();

    LoadHeaderRecords(DefaultHeaderRecords());
    SavingWindow s;
    ScanResults& w = *s.window;
    w.Store()->FreeAllItems();
    s.record.SetDevicePath(image);
    s.record.FileSystemType = kind == "exfat" ? kFsExFat : kind == "ntfs" ? kFsNtfs : kFsFat;
    s.UseRecord();
    const uint64_t sectors = uint64_t(QFileInfo(image).size() / 512);
    FsScanThread* scan = nullptr;
    if (kind == "exfat") {
        // The scan thread is started directly below, so the reader is first given the window's
        // store and the header records loaded above.
        w.Session().Readers().ExFat->Store = w.Store();
        w.Session().Readers().ExFat->Scan.Headers = GlobalApp::ActiveHeaderRecords;
        scan = &w.ExFatThread();
    } else if (kind == "ntfs") {
        w.Session().Readers().Ntfs->SetStore(w.Store());
        w.Session().Readers().Ntfs->Scan.Headers = GlobalApp::ActiveHeaderRecords;
        w.Session().Readers().Ntfs->UseEnabledFormats();
        InstallNtfsCarving(*w.Session().Readers().Ntfs, w.Store());
        scan = &w.NtfsThread();
    } else {
        w.Session().Readers().Fat->Store = w.Store();
        w.Session().Readers().Fat->Scan.Headers = GlobalApp::ActiveHeaderRecords;
        scan = &w.FatThread();
    }
    scan->Start(0, sectors, &s.record, image);
    // Blocks the GUI thread, so signals queued by the scan wait until processEvents() below
    // handles them. The store is marked after that.
    scan->wait();
    QCoreApplication::processEvents();
    CloseScanNotes();
    w.Store()->ForEachChildEntry([](FoundFileInfo* f) { f->NormalListCheck = kChecked; });
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString&) { return out2; };
    QDir().mkpath(out2);
    w.Saving().OnRecover();
    FinishSaving(w);
    CloseScanNotes();
    // Recover puts its files in a Root folder, while kvscan writes straight into the one it is
    // given; starting at Root makes the relative paths match.
    const QMap<QString, QByteArray> byKvscan = Tree(out), byRecover = Tree(out2 + "/Root");
    EXPECT_EQ(byRecover.keys(), byKvscan.keys());
    EXPECT_TRUE(byRecover == byKvscan);
    // Keeps the comparison from passing on two empty or nearly empty trees.
    EXPECT_GE(byKvscan.size(), 14);
    // Files with dates of their own keep them; carved ones get the time they were made.
    for (const QString& f : byKvscan.keys()) {
        if (!f.startsWith("DCIM/")) continue;
        EXPECT_EQ(QFileInfo(out2 + "/Root/" + f).lastModified(), QFileInfo(out + "/" + f).lastModified())
            << f.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, RecoverRestore, ::testing::Values("fat16", "fat32", "exfat", "ntfs"));
