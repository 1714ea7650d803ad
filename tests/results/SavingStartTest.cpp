// Recover in the results window: what counts, the messages, the
// destination's device against the scanned source, free space, the saving
// dialog and the window after saving.
#include "../app/AppTestUtil.h"
#include "SavingTestUtil.h"
#include "tests/ClickThrough.h"
#include "tests/TestProcess.h"

#include "app/shared/GlobalApp.h"
#include "platform/DestinationDevice.h"
#include "platform/SystemRoot.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanLifeCycle.h"
#include "ui_SavingProgressDlg.h"
#include "ui_ScanResultWin.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Fixture for the saving tests. The flags it lowers are static members of GlobalApp and outlive a
// test, so they are cleared both before and after: a test that raises WorkerRunning by hand, or
// stops at a failed assertion, can't make the next Recover be refused.
class SavingStart : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        Reset();
        // One test points SystemRoot at a made-up machine in a temporary folder. That folder is
        // gone once the test ends, so lookups must go back to the real root before another test
        // compares devices.
        SystemRoot::Set("/");
    }
    static void Reset()
    {
        GlobalApp::WorkerRunning = false;
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
    }
};

// What a message box showed, and the button it was answered with.
struct SeenBox {
    // These stay empty when no message box came up, which lets a test compare Text with an empty
    // string to show that a step was accepted silently.
    QString Title, Text, Info;
    // In the order box->buttons() gives them, with the mnemonic ampersands taken out, so "&Cancel"
    // is stored as "Cancel".
    QStringList Buttons;
    QString Default;
};

// Sets up the reply to the next modal window and must be called before the step that opens it,
// because a modal box holds its caller until it is answered. `seen` is written through a reference
// and has to live until then; `press` is copied. The returned timer can be deleted to call the
// wait off when no box is expected after all.
QTimer* Answer(SeenBox& seen, const QString& press = QString())
{
    return WhenModalShows([&seen, press](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Some other modal window is closed, so the test doesn't hang in it. `seen` stays empty,
        // and the caller's comparison of the text then fails.
        if (!box) {
            w->close();
            return;
        }
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        seen.Info = box->informativeText();
        for (QAbstractButton* b : box->buttons()) seen.Buttons << b->text().remove(QLatin1Char('&'));
        if (box->defaultButton()) seen.Default = box->defaultButton()->text().remove(QLatin1Char('&'));
        // The first button is the fallback, used when `press` is empty and also when no button
        // carries that label. With "Proceed Anyway" and "Cancel", a press of "Cancel" picks the
        // second and an empty press the first.
        QAbstractButton* chosen = box->buttons().value(0);
        for (QAbstractButton* b : box->buttons())
            if (!press.isEmpty() && b->text().remove(QLatin1Char('&')) == press) chosen = b;
        chosen->click();
    });
}

void WriteText(const QString& path, const QString& text)
{
    // The fake sysfs files lie several folders deep and none of these folders exists yet, so the
    // parents are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves just this helper: the
    // failure is recorded and the caller goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// sysfs and mountinfo of a machine with disks sda (sda1 at /) and sdb
// (sdb1 and sdb2 mounted under the temporary folder).
class FakeMachine {
public:
    // `root` receives the fake /sys and /proc, while `mounts` holds real folders that the fake
    // mount table names by their true absolute paths. Destinations can therefore be opened and
    // resolved as usual, and just the question of which device holds them is answered from made-up
    // data.
    explicit FakeMachine(const QString& root, const QString& mounts) : root_(root)
    {
        Disk("sda", "8:0");
        Part("sda", "sda1", "8:1", 2048);
        Disk("sdb", "8:16");
        Part("sdb", "sdb1", "8:17", 2048);
        // sdb2 begins right where sdb1 ends: 2048 + 1,048,576 = 1,050,624. The two partitions
        // share a disk without overlapping, which the "same drive" cases depend on.
        Part("sdb", "sdb2", "8:18", 1050624);
        // Real folders are needed here, since a link to s1/photos is resolved later. The tmp and
        // "elsewhere" folders are not made, so those destinations are judged by the nearest mount
        // above them.
        QDir().mkpath(mounts + "/s1/photos");
        QDir().mkpath(mounts + "/s2/photos");
        QDir().mkpath(mounts + "/fuse");
        // The entry for / catches each path that no longer mount point covers, so
        // `mounts`/elsewhere belongs to sda1. The tmpfs and FUSE lines have major number 0, which
        // means no block device stands behind the number and there is nothing to look up in /sys
        // for them.
        WriteText(root + "/proc/self/mountinfo", "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                 "30 21 8:17 / " +
                                                     mounts +
                                                     "/s1 rw - vfat /dev/sdb1 rw\n"
                                                     "31 21 8:18 / " +
                                                     mounts +
                                                     "/s2 rw - ext4 /dev/sdb2 rw\n"
                                                     "32 21 0:40 / " +
                                                     mounts + "/tmp rw - tmpfs tmpfs rw\n" + "33 21 0:41 / " + mounts +
                                                     "/fuse rw - fuse.sshfs host: rw\n");
    }

private:
    // A whole disk gets a dev file but no "partition" file; in sysfs the presence of that file is
    // what tells a partition from a disk.
    void Disk(const QString& name, const QString& dev)
    {
        WriteText(root_ + "/sys/block/" + name + "/dev", dev);
        Link(name, "block/" + name);
    }
    // Each partition 1,048,576 sectors long from its start.
    void Part(const QString& disk, const QString& name, const QString& dev, int start)
    {
        WriteText(root_ + "/sys/block/" + disk + "/" + name + "/partition", "1");
        // sysfs gives start and size in sectors of 512 bytes, so 2048 is an offset of 1 MiB and
        // 1,048,576 a length of 512 MiB.
        WriteText(root_ + "/sys/block/" + disk + "/" + name + "/start", QString::number(start));
        WriteText(root_ + "/sys/block/" + disk + "/" + name + "/size", "1048576");
        WriteText(root_ + "/sys/block/" + disk + "/" + name + "/dev", dev);
        Link(name, "block/" + disk + "/" + name);
    }
    // As in the kernel's /sys/class/block, each device is reachable by its name through a link.
    // Resolving sdb1 ends at block/sdb/sdb1, and the folder above it names the disk the partition
    // belongs to.
    void Link(const QString& name, const QString& target)
    {
        QDir().mkpath(root_ + "/sys/class/block");
        QFile::link(root_ + "/sys/" + target, root_ + "/sys/class/block/" + name);
    }
    QString root_;
};

// The BSD name carries the partition and the device path the disk around it, as in "sdb1" on
// "/dev/sdb". The comparison needs both: the first tells the same volume, the second the same
// drive.
DriveRecord Volume(const char* bsd, const QString& disk)
{
    DriveRecord r{};
    r.IsLogicalVolume = 1;
    r.Kind = kKindVolume;
    r.SetBsdName(bsd);
    r.SetDevicePath(disk);
    return r;
}

// IsLogicalVolume stays 0 and no BSD name is set, so the source is the entire device and each
// partition on it counts as part of the source.
DriveRecord WholeDisk(const QString& path)
{
    DriveRecord r{};
    r.Kind = kKindDrive;
    r.SetDevicePath(path);
    return r;
}

// The effective user decides whether mount and losetup are permitted; tests that need them skip
// themselves when this is false.
bool IsRoot() { return ::geteuid() == 0; }

// Lets a started saving run end and its queued signals arrive.
void FinishSaving(ScanResults& w)
{
    // Joining the thread first means that all signals of the run have been emitted. They are
    // queued for this thread, though, and arrive only when its event loop turns, which the
    // following steps see to. Without them the next Recover could still find WorkerRunning set.
    w.Saving().Thread().wait();
    // The flags come down with the first of the run's end signals; the rest were queued before it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::WorkerRunning; }, 30000));
    EXPECT_TRUE(kvtest::DeliverPosted());
    // One more turn of the event loop for whatever the delivered signals have themselves posted.
    QCoreApplication::processEvents();
}

bool RunTool(const QString& program, const QStringList& args) { return Exec(program, args).Status == 0; }

// An image of a file system on a loop device, mounted; all undone at the end.
class LoopMount {
public:
    // Makes the image file, formats it, attaches it and mounts it, stopping at the first step that
    // fails; Ok() then stays false and the caller skips. Each finished step leaves its trace in
    // device_ or mounted_, so the destructor undoes just what was done. If the mount fails, for
    // instance, the loop device is still detached.
    LoopMount(const QString& dir, const QString& mkfs, const QStringList& mkfsArgs, qint64 bytes,
              const QString& mountProgram, const QStringList& mountArgs)
    {
        image_ = dir + "/fs.img";
        mount_ = dir + "/mnt";
        QDir().mkpath(mount_);
        QFile f(image_);
        // resize() gives the file its length without writing data, so the image starts as zeros: 8
        // << 20 is 8 MiB, 16 << 20 is 16 MiB.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes)) return;
        f.close();
        if (!RunTool(mkfs, mkfsArgs + QStringList{image_})) return;
        // With -f --show, losetup attaches the image to the first free loop device and prints that
        // device's name. The line break at the end has to be trimmed before the name can be used
        // as an argument.
        const ProcessResult r =
            Exec(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image_});
        if (r.Status != 0) return;
        device_ = QString::fromUtf8(r.Out).trimmed();
        mounted_ = RunTool(mountProgram, mountArgs + QStringList{device_, mount_});
    }
    ~LoopMount()
    {
        // The mounted file system keeps the loop device in use, so the unmount comes first. Both
        // must happen before the temporary folder is removed, which is why callers declare the
        // QTemporaryDir ahead of this object.
        if (mounted_) RunTool(QStringLiteral("umount"), {mount_});
        if (!device_.isEmpty()) RunTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
    }
    bool Ok() const { return mounted_; }
    QString Device() const { return device_; }
    QString Mount() const { return mount_; }

private:
    QString image_, mount_, device_;
    // Set only by the mount step, so Ok() implies that the image was formatted and attached as
    // well.
    bool mounted_ = false;
};

}  // namespace

// Runs CountCheckedItems over one folder and four files for each list mode, with marks set in the
// check byte that belongs to the mode.
TEST_F(SavingStart, CountsMarkedItemsOfTheListModeInUse)
{
    SavingWindow s;
    FoundFileInfo* folder = s.Add(10, 1, "DCIM", true);
    FoundFileInfo* files[4] = {s.Add(11, 10, "a.jpg", false, 100), s.Add(12, 10, "b.jpg", false, 20),
                               s.Add(13, 10, "c.jpg", false, 3), s.Add(14, 10, "d.jpg", false, 4000)};
    // One code for each file in order. Checked and partly checked count, so the sum is 100 + 20 =
    // 120. The sizes are chosen to give a wrong count away: an unchecked file would add 3 and a
    // kCheckNever file 4000.
    const uint8_t codes[4] = {kChecked, kPartlyChecked, kUnchecked, kCheckNever};
    struct Case {
        int Mode;
        bool FolderMarked;
        bool FilterMarks;  // the filter's mark on every item (mode 3)
        int N;
        uint64_t Bytes;
    } cases[] = {
        {1, false, true, 2, 120}, {1, true, true, 3, 120},  // a folder counts in n, with no size
        {2, false, true, 2, 120}, {3, false, true, 2, 120},
        {3, true, true, 3, 120},  {3, false, false, 0, 0},  // filtered code 1 but no filter mark
        {4, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        // All three check bytes are cleared for each case and then only the mode's own byte is
        // written. A count that read another list's byte would come to 0.
        for (FoundFileInfo* f : {folder, files[0], files[1], files[2], files[3]}) {
            f->NormalListCheck = f->FileListCheck = f->FilteredListCheck = kUnchecked;
            f->MatchesFilter = c.FilterMarks ? 1 : 0;
        }
        for (int i = 0; i < 4; ++i) {
            // Mode 2 reads the file list's byte and mode 3 the filtered list's; the others write
            // the normal list's byte.
            uint8_t* byte = c.Mode == 2   ? &files[i]->FileListCheck
                            : c.Mode == 3 ? &files[i]->FilteredListCheck
                                          : &files[i]->NormalListCheck;
            *byte = codes[i];
        }
        // The folder's mark goes into the same byte as the files' marks. In mode 1 it raises n
        // from 2 to 3 and leaves the bytes at 120.
        if (c.FolderMarked)
            (c.Mode == 3   ? folder->FilteredListCheck
             : c.Mode == 2 ? folder->FileListCheck
                           : folder->NormalListCheck) = kPartlyChecked;
        // In mode 4 the first file is checked in all three lists and the folder is marked too, yet
        // the expected count is 0: marks alone don't count when the mode is none of 1 to 3.
        if (c.Mode == 4) files[0]->NormalListCheck = files[0]->FileListCheck = files[0]->FilteredListCheck = kChecked;
        s.window->ListModes().Mode = c.Mode;
        const auto [n, bytes] = s.window->Saving().CountCheckedItems();
        EXPECT_EQ(n, c.N) << "mode " << c.Mode << " folder " << c.FolderMarked;
        EXPECT_EQ(bytes, c.Bytes) << "mode " << c.Mode;
    }
}

TEST_F(SavingStart, NothingCheckedAndWorkerRunningAreRefused)
{
    SavingWindow s;
    s.Add(11, 1, "a.jpg", false, 100);
    // Counts calls to the folder chooser. It has to stay 0, since both refusals must come before
    // the user is asked for a destination.
    int asked = 0;
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString&) {
        ++asked;
        return QString();
    };
    SeenBox none;
    Answer(none);
    s.window->Saving().OnRecover();
    EXPECT_EQ(none.Text, QStringLiteral("Select data for recovery."));
    EXPECT_EQ(none.Info, QStringLiteral("Select files/folders in the scan result, that you wish to recover."));
    EXPECT_EQ(none.Buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(asked, 0);

    // No thread is started; the flag alone has to be enough for the refusal. The fixture lowers it
    // again at the end.
    GlobalApp::WorkerRunning = true;
    s.window->Views().SetActive(ResultsViews::View::Details);
    // The columns hold name, kind, the item's id and its parent's id, so 11 and 1 refer to the
    // file added to the store above.
    auto* row = new QTreeWidgetItem(s.window->DetailsView(), {QStringLiteral("a.jpg"), QStringLiteral("File"),
                                                              QStringLiteral("11"), QStringLiteral("1")});
    row->setCheckState(0, Qt::Unchecked);
    row->setSelected(true);
    // The Recover step and the context menu's handler are two ways into saving, and both have to
    // respect the flag with the same message.
    const std::function<void(ScanResults&)> recovers[] = {[](ScanResults& w) { w.Saving().OnRecover(); },
                                                          [](ScanResults& w) { w.OnRecoverFilesOnRightClick(); }};
    for (const auto& recover : recovers) {
        SeenBox running;
        Answer(running);
        recover(*s.window);
        EXPECT_EQ(running.Title, QStringLiteral("Kestrin Vorlane Voroz Adorirez"));
        EXPECT_EQ(running.Text, QStringLiteral("\nApplication Running !!\nPlease halt the current process to Exit."));
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 0);
}

// The chooser starts in the home of the user who started the program.
TEST_F(SavingStart, TheChooserStartsInTheInvokingUsersHome)
{
    struct Case {
        const char* what;
        const char *sudo, *pkexec, *home;
        QString want;
    };
    // In the first two cases HOME is /root, as it is after changing user, so a chooser that simply
    // followed HOME would fail. The user nobody and uid 65534 are the same account, whose home is
    // expected to be /nonexistent. In the third case HOME is the one source left.
    const Case cases[] = {
        {"sudo", "nobody", nullptr, "/root", QStringLiteral("/nonexistent")},
        {"pkexec", nullptr, "65534", "/root", QStringLiteral("/nonexistent")},
        {"neither", nullptr, nullptr, "/tmp", QStringLiteral("/tmp")},
    };
    // Kept as byte arrays because a null array means the variable was not set, which differs from
    // set but empty; restoring must keep that difference.
    const QByteArray sudo = qgetenv("SUDO_USER"), pkexec = qgetenv("PKEXEC_UID"), home = qgetenv("HOME");
    // A null value removes the variable, so that each case starts without leftovers of the one
    // before.
    auto put = [](const char* name, const char* value) {
        if (value) qputenv(name, value);
        else qunsetenv(name);
    };
    SavingWindow s;
    // Something must be marked, or Recover stops at "Select data for recovery." and the chooser is
    // not reached.
    s.Add(11, 1, "a.jpg", false, 100)->NormalListCheck = kChecked;
    for (const Case& c : cases) {
        put("SUDO_USER", c.sudo);
        put("PKEXEC_UID", c.pkexec);
        put("HOME", c.home);
        QString start;
        ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString& folder) {
            // Records the start folder and returns an empty path, which counts as cancelling, so
            // no saving begins in any of the cases.
            start = folder;
            return QString();
        };
        s.window->Saving().OnRecover();
        EXPECT_EQ(start, c.want) << c.what;
    }
    // The hook is static and its lambda refers to a variable of the loop above, so it must not
    // outlive this test.
    ResultsSaving::ChooseFolder = nullptr;
    put("SUDO_USER", sudo.isNull() ? nullptr : sudo.constData());
    put("PKEXEC_UID", pkexec.isNull() ? nullptr : pkexec.constData());
    put("HOME", home.isNull() ? nullptr : home.constData());
}

// Works with the real file dialog first, without a ChooseFolder hook, then with a hook that
// returns an empty path for the context menu's way in.
TEST_F(SavingStart, TheChooserIsOpenDirectoryAndCancelStartsNothing)
{
    SavingWindow s;
    s.Add(11, 1, "a.jpg", false, 100)->NormalListCheck = kChecked;
    QString title;
    bool directoriesOnly = false;
    WhenModalShows([&](QWidget* w) {
        title = w->windowTitle();
        // Stays false if the modal window is not a QFileDialog, so the check below also proves
        // which dialog was shown.
        if (auto* d = qobject_cast<QFileDialog*>(w)) directoriesOnly = d->fileMode() == QFileDialog::Directory;
        w->close();
    });
    s.window->Saving().OnRecover();
    EXPECT_EQ(title, QStringLiteral("Open Directory"));
    EXPECT_TRUE(directoriesOnly);
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 0);
    EXPECT_FALSE(s.window->Saving().ProgressDialog()->isVisible());

    // The context menu's item stays unchecked when no folder is chosen.
    s.window->Views().SetActive(ResultsViews::View::Details);
    s.Add(12, 1, "b.jpg", false, 5);
    auto* row = new QTreeWidgetItem(s.window->DetailsView(), {QStringLiteral("b.jpg"), QStringLiteral("File"),
                                                              QStringLiteral("12"), QStringLiteral("1")});
    row->setCheckState(0, Qt::Unchecked);
    // Column 11 holds the check state as text beside the check box. The two have to agree: "0"
    // goes with Unchecked and "1" with Checked.
    row->setText(11, QStringLiteral("0"));
    row->setSelected(true);
    ResultsSaving::ChooseFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
    s.window->OnRecoverFilesOnRightClick();
    EXPECT_EQ(row->checkState(0), Qt::Unchecked);
    // The context menu checks the selected row in order to save it. After a cancel both the row
    // and the store's item have to be unchecked, or the file would slip into the next saving.
    EXPECT_EQ(s.window->Store()->Item(12)->NormalListCheck, kUnchecked);
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 0);
}

// Tries CheckRecoveryDestination with pairs of source and destination on the fake machine, then
// goes through Recover once to show that a refusal stops the start.
TEST_F(SavingStart, DestinationIsComparedByDevice)
{
    QTemporaryDir root, mounts;
    FakeMachine machine(root.path(), mounts.path());
    // From here on lookups in /sys and /proc go to the fake tree; the fixture's TearDown sets the
    // root back.
    SystemRoot::Set(root.path().toStdString());
    const QString m = mounts.path();
    // By its text this path lies on sda1, under the mount at /, but its target is on sdb1. Only
    // comparing the resolved path finds that source and destination match.
    QFile::link(m + "/s1/photos", m + "/into-s1");
    // The image file itself lies in s1/photos. Saving next to it is accepted: the source is the
    // file's contents, not the volume that stores the file.
    DriveRecord image{};
    image.Kind = kKindImageFixed;
    image.SetDevicePath(m + "/s1/photos/disk.dmg");
    // With sdb1 as source, s1 is the same volume and refused, while s2 is sdb2 on the same disk
    // and the user may go on. With all of sdb as source, sdb2 is part of it and s2 is refused as
    // well. A folder not yet made, s1/new/deeper, counts by the mount it would be created in. A
    // FUSE mount whose server can't be found is refused, since what it writes to is unknown.
    struct Case {
        const char* What;
        DriveRecord Source;
        QString Destination;
        QString Box;  // empty: accepted without a box
        QString Press;
        bool Result;
    } cases[] = {
        {"same volume", Volume("sdb1", "/dev/sdb"), m + "/s1/photos", "Source and destination volume are same.", "OK",
         false},
        {"same volume, a new folder", Volume("sdb1", "/dev/sdb"), m + "/s1/new/deeper",
         "Source and destination volume are same.", "OK", false},
        {"same drive, proceed", Volume("sdb1", "/dev/sdb"), m + "/s2/photos",
         "The destination you have chosen is on the same source drive as source.", "Proceed Anyway", true},
        {"same drive, cancel", Volume("sdb1", "/dev/sdb"), m + "/s2/photos",
         "The destination you have chosen is on the same source drive as source.", "Cancel", false},
        {"whole disk scanned", WholeDisk("/dev/sdb"), m + "/s2/photos", "Source and destination volume are same.", "OK",
         false},
        {"another disk", Volume("sdb1", "/dev/sdb"), m + "/elsewhere", "", "", true},
        {"a link into the source's mount", Volume("sdb1", "/dev/sdb"), m + "/into-s1",
         "Source and destination volume are same.", "OK", false},
        {"no block device", WholeDisk("/dev/sdb"), m + "/tmp/x", "", "", true},
        {"an image source", image, m + "/s1/photos", "", "", true},
        {"a FUSE mount whose server is not found", Volume("sdb1", "/dev/sdb"), m + "/fuse",
         "The destination cannot be checked.", "OK", false},
    };
    SavingWindow s;
    for (Case& c : cases) {
        SeenBox seen;
        QTimer* t = Answer(seen, c.Press);
        const bool result = s.window->Saving().CheckRecoveryDestination(s.window.get(), c.Destination, &c.Source);
        // In the accepted cases no box appears and the timer is still waiting. Left alone it would
        // answer the next case's box and write into a `seen` that no longer exists.
        delete t;
        EXPECT_EQ(result, c.Result) << c.What;
        EXPECT_EQ(seen.Text, c.Box) << c.What;
        // The first words of the text tell the three kinds of box apart: a refusal for the same
        // volume, a refusal because the device can't be determined, and a warning that can be
        // overridden.
        if (c.Box.startsWith(QLatin1String("Source and"))) {
            EXPECT_EQ(seen.Info,
                      QStringLiteral("This will lead to data loss. Please select another location as destination."));
            EXPECT_EQ(seen.Buttons, QStringList{QStringLiteral("OK")});
        } else if (c.Box.startsWith(QLatin1String("The destination cannot"))) {
            EXPECT_TRUE(seen.Info.contains(QLatin1String("server process cannot be found"))) << qPrintable(seen.Info);
        } else if (!c.Box.isEmpty()) {
            EXPECT_EQ(seen.Info, QStringLiteral("Writing to a volume in the same drive is not recommended if the drive "
                                                "or its filesystem is damaged. Doing this could cause data loss."));
            EXPECT_EQ(seen.Buttons, (QStringList{QStringLiteral("Proceed Anyway"), QStringLiteral("Cancel")}));
            // Cancel is the default, so pressing Enter without reading doesn't write to the source
            // drive.
            EXPECT_EQ(seen.Default, QStringLiteral("Cancel"));
        }
    }
    // A refused destination starts nothing.
    FoundFileInfo* f = s.Add(11, 1, "a.jpg", false, 1);
    f->NormalListCheck = kChecked;
    DriveRecord scanned = Volume("sdb1", "/dev/sdb");
    s.window->SetDriveRecord(&scanned);
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString&) { return m + "/s1/photos"; };
    SeenBox seen;
    Answer(seen);
    s.window->Saving().OnRecover();
    EXPECT_EQ(seen.Text, QStringLiteral("Source and destination volume are same."));
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 0);
    // The marks survive a refusal, so the user can choose another folder without selecting the
    // files again.
    EXPECT_EQ(f->NormalListCheck, kChecked);
}

// Repeats the comparison on the real machine with an exFAT image served by a FUSE process, where
// the source is the loop device that process works on.
TEST_F(SavingStart, FuseMountOfTheScannedLoopDeviceIsRefused)
{
    if (!IsRoot()) GTEST_SKIP() << "needs root for losetup and mount";
    QTemporaryDir dir;
    LoopMount fs(dir.path(), QStringLiteral("mkfs.exfat"), {}, 8 << 20, QStringLiteral("mount.exfat-fuse"), {});
    if (!fs.Ok()) GTEST_SKIP() << "mount.exfat-fuse could not mount a loop device";
    QDir().mkpath(fs.Mount() + "/out");
    DriveRecord loop = WholeDisk(fs.Device());
    // Loaded after the mount, since the table has to contain it.
    const MountTable mounts = MountTable::Load();
    // mid(5) drops the leading "/dev/", so "/dev/loop3" is compared as "loop3", the bare name that
    // DeviceHoldingPath returns.
    EXPECT_EQ(DeviceHoldingPath((fs.Mount() + "/out").toStdString(), mounts).Name, fs.Device().mid(5).toStdString());
    SavingWindow s;
    SeenBox seen;
    Answer(seen);
    EXPECT_FALSE(s.window->Saving().CheckRecoveryDestination(s.window.get(), fs.Mount() + "/out", &loop));
    EXPECT_EQ(seen.Text, QStringLiteral("Source and destination volume are same."));
    // The same folder is fine for a scan of another source.
    DriveRecord other = WholeDisk(QStringLiteral("/dev/vd-not-this-one"));
    // No reply is prepared for this call because acceptance shows no box.
    EXPECT_TRUE(s.window->Saving().CheckRecoveryDestination(s.window.get(), fs.Mount() + "/out", &other));
}

// The source is an image file and the destination a file system mounted from a loop device on part
// of that file. Writing there would change the source although the paths have nothing in common,
// so Recover and Save Scan must both trace the loop device back to its image. The image's bytes
// are compared at the end.
TEST_F(SavingStart, AnImageSourceIsNotWrittenThroughALoopMountOfItsPartition)
{
    if (!IsRoot()) GTEST_SKIP() << "needs root for losetup and mount";
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no /dev/loop-control";
    // A disk image of two ext2 partitions; the first is mounted through an
    // offset loop device, as a user exposes a partition of an image.
    QTemporaryDir dir;
    const QString image = dir.filePath("disk.img"), part = dir.filePath("p1.img"), mnt = dir.filePath("mnt");
    ASSERT_TRUE(RunTool(QStringLiteral("truncate"), {"-s", "24M", image}));
    {
        QProcess sfdisk;
        sfdisk.start(QStringLiteral("sfdisk"), {QStringLiteral("-q"), image});
        // The image has 24 MiB / 512 = 49,152 sectors. The first partition takes 2048 to 22,527
        // (2048 + 20,480 = 22,528), and the second runs from 22,528 to the end, which is 26,624
        // sectors.
        sfdisk.write("label: dos\nstart=2048, size=20480, type=83\nstart=22528, type=83\n");
        // sfdisk reads its script until end of input, so without closing the channel it would wait
        // until the time limit.
        sfdisk.closeWriteChannel();
        ASSERT_TRUE(sfdisk.waitForFinished(60000));
        ASSERT_EQ(sfdisk.exitCode(), 0);
    }
    // The file system made apart and copied into place.
    ASSERT_TRUE(RunTool(QStringLiteral("truncate"), {"-s", QString::number(20480 * 512), part}));
    // lazy_itable_init=0 has the inode tables written now. None is then left to be initialised
    // after mounting, which would alter the image between the two reads compared below. -F allows
    // a plain file as the target.
    ASSERT_TRUE(RunTool(QStringLiteral("mkfs.ext2"), {"-q", "-F", "-E", "lazy_itable_init=0", part}));
    // seek=2048 blocks of 512 bytes puts the file system at 1,048,576, the start of the first
    // partition. conv=notrunc keeps what follows it; otherwise the image would be cut off behind
    // the copied part and lose the second partition's room.
    ASSERT_TRUE(RunTool(QStringLiteral("dd"),
                        {"if=" + part, "of=" + image, "bs=512", "seek=2048", "conv=notrunc", "status=none"}));
    // The loop device shows just the first partition: offset 2048 * 512 = 1,048,576 bytes and
    // length 20,480 * 512 = 10,485,760 bytes.
    const ProcessResult attached =
        Exec(QStringLiteral("losetup"),
             {"-f", "--show", "-o", QString::number(2048 * 512), "--sizelimit", QString::number(20480 * 512), image});
    ASSERT_EQ(attached.Status, 0) << attached.Err.constData();
    const QString loop = QString::fromUtf8(attached.Out).trimmed();
    QDir().mkpath(mnt);
    // With noatime, listing the folder doesn't update access times, which would otherwise change
    // the image that is compared later.
    const bool mounted = RunTool(QStringLiteral("mount"), {"-o", "noatime", loop, mnt});
    // Unmounts and detaches in the destructor, so it also happens when an assertion leaves the
    // test early. It is set up before `mounted` is asserted, because the loop device is already
    // attached by then, and it runs before the temporary folder is deleted.
    struct Undo {
        QString Loop, Mount;
        bool Mounted;
        ~Undo()
        {
            if (Mounted) RunTool(QStringLiteral("umount"), {Mount});
            RunTool(QStringLiteral("losetup"), {QStringLiteral("-d"), Loop});
        }
    } undo{loop, mnt, mounted};
    ASSERT_TRUE(mounted) << "mount " << loop.toStdString();
    const QStringList held = QDir(mnt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ::sync();
    // Read after the sync, so that what mounting itself has changed is already in the file and
    // isn't taken for a later write.
    const QByteArray before = ReadAll(image);

    SavingWindow s;
    s.record.SetDevicePath(image);
    s.record.SetName(QStringLiteral("disk.img"));
    // The window works from its own copy of the record, so changes to s.record count only once
    // they are handed over again.
    s.UseRecord();
    s.Add(11, 1, "a.jpg", false, 1)->NormalListCheck = kChecked;
    // Recover into the mounted partition.
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString&) { return mnt; };
    SeenBox seen;
    Answer(seen);
    s.window->Saving().OnRecover();
    EXPECT_EQ(seen.Text, QStringLiteral("Source and destination volume are same."));
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 0);
    // Save Scan onto the mounted partition, and onto the image itself.
    for (const QString& chosen : {mnt + "/scan.kvs", image}) {
        SeenBox refused;
        // The dialog's own "replace?" question for an existing file is answered Yes.
        std::function<void()> answerBoxes = [&] {
            // One call answers one window. After the "already exists" question it prepares itself
            // again, because the refusal being tested comes up as a second box.
            WhenModalShows([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->text().contains(QLatin1String("already exists"))) {
                    box->button(QMessageBox::Yes)->click();
                    answerBoxes();
                    return;
                }
                // Any box other than the replace question is taken as the outcome; its text is
                // kept and its first button clicked so that the save can return.
                if (box) refused.Text = box->text();
                if (box) box->buttons().value(0)->click();
                else w->close();
            });
        };
        WhenModalShows([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d) {
                w->close();
                return;
            }
            // Typed as a user types a whole path, and accepted at once: the
            // dialog's folder, still loading, may put its proposed name back.
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The name field is found by the object name that Qt's own file dialog gives it. If it
            // is missing, the dialog is closed, so the test fails instead of waiting forever.
            if (!edit) {
                ADD_FAILURE() << "the save dialog has no name field";
                w->close();
                return;
            }
            edit->setText(chosen);
            // Must come before accept(): for the existing image file that call opens the replace
            // question and doesn't return until it is answered.
            answerBoxes();
            // accept() is protected in QFileDialog but public in QDialog. Called through the base
            // class, the virtual call still runs the file dialog's version with its check for
            // existing files.
            static_cast<QDialog*>(d)->accept();
        });
        EXPECT_FALSE(s.window->LifeCycle().WriteScanInformation()) << chosen.toStdString();
        EXPECT_EQ(refused.Text, QStringLiteral("Source and destination volume are same.")) << chosen.toStdString();
    }
    ::sync();
    EXPECT_EQ(QDir(mnt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), held);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 24 MiB arrays on a failure.
    EXPECT_TRUE(ReadAll(image) == before) << "the image was written";

    // A volume of the image is only warned about on the other partition.
    DriveRecord volume = s.record;
    volume.Kind = kKindImageVolume;
    volume.IsLogicalVolume = 1;
    volume.SectorSize = 512;
    // This is the second partition: 22,528 + 26,624 = 49,152, the end of the image. The mounted
    // one ends at sector 22,527, so the ranges don't overlap. Writing there doesn't touch the
    // source volume, but it is the same drive, hence a warning and not a refusal.
    volume.StartSector = 22528;
    volume.SectorCount = 26624;
    SeenBox warned;
    Answer(warned, QStringLiteral("Cancel"));
    EXPECT_FALSE(s.window->Saving().CheckRecoveryDestination(s.window.get(), mnt, &volume));
    EXPECT_EQ(warned.Text, QStringLiteral("The destination you have chosen is on the same source drive as source."));
}

// Checks the limit itself, first without privileges on a path whose free space can't be read, then
// on a tmpfs with an exactly known size, and last on an ext4 volume that loses some room to its
// own structures.
TEST_F(SavingStart, FreeSpaceMustHoldTheMarkedBytes)
{
    SavingWindow s;
    // Unreadable free space is 0; a need of 0 still passes.
    EXPECT_EQ(ResultsSaving::GetVolumeFreeSpace(QStringLiteral("/nonexistent-folder-of-no-mount/x")), 0u);
    EXPECT_TRUE(s.window->Saving().CheckDestinationSpace(QStringLiteral("/nonexistent-folder-of-no-mount/x"), 0));
    EXPECT_FALSE(s.window->Saving().CheckDestinationSpace(QStringLiteral("/nonexistent-folder-of-no-mount/x"), 1));
    if (!IsRoot()) GTEST_SKIP() << "the exact figures need a tmpfs mount";

    QTemporaryDir dir;
    ASSERT_TRUE(RunTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=1m"), QStringLiteral("tmpfs"), dir.path()}));
    const uint64_t free = ResultsSaving::GetVolumeFreeSpace(dir.path());
    // An empty tmpfs of 1 MiB has all 1,048,576 bytes free, so the limit can be tested to the
    // byte.
    EXPECT_EQ(free, 1u << 20);
    // A need equal to the free space is enough; one byte more is refused.
    EXPECT_TRUE(s.window->Saving().CheckDestinationSpace(dir.path(), free));
    EXPECT_FALSE(s.window->Saving().CheckDestinationSpace(dir.path(), free + 1));
    // Through Recover: one byte more than the room.
    s.Add(11, 1, "big.jpg", false, free + 1)->NormalListCheck = kChecked;
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString&) { return dir.path(); };
    SeenBox seen;
    Answer(seen);
    s.window->Saving().OnRecover();
    EXPECT_EQ(seen.Text, QStringLiteral("Insufficient space at destination."));
    EXPECT_EQ(seen.Info, QStringLiteral("Sufficient space to save data is not available at destination. Please "
                                        "select another destination. "));
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 0);
    // Unmounted by hand before `dir` goes out of scope, since a folder that is still a mount point
    // can't be removed.
    RunTool(QStringLiteral("umount"), {dir.path()});

    // A 16 MiB ext4 volume takes 10 MiB and refuses 20 MiB.
    QTemporaryDir ext;
    LoopMount fs(ext.path(), QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F")}, 16 << 20,
                 QStringLiteral("mount"), {});
    if (!fs.Ok()) GTEST_SKIP() << "the ext4 image could not be mounted";
    // The file system's own tables and journal take part of the 16 MiB, so the two sizes are kept
    // well away from the limit on either side.
    EXPECT_TRUE(s.window->Saving().CheckDestinationSpace(fs.Mount(), 10u << 20));
    EXPECT_FALSE(s.window->Saving().CheckDestinationSpace(fs.Mount(), 20u << 20));
}

// Follows one accepted Recover: what the progress dialog shows at the start, which arguments the
// saving thread receives, and which picture each kind of source gets.
TEST_F(SavingStart, DialogIsPreparedAndTheSaverStarted)
{
    SavingWindow s;
    s.Add(10, 1, "DCIM", true)->NormalListCheck = kPartlyChecked;
    s.Add(11, 10, "a.jpg", false, 100)->NormalListCheck = kChecked;
    s.Add(12, 10, "b.jpg", false, 100)->NormalListCheck = kChecked;
    QTemporaryDir out;
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString& title, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Open Directory"));
        return out.path();
    };
    Ui::SavingProgressDlg* f = s.window->Saving().ProgressDialog()->Form();
    // Leftovers of an earlier run, with Stop disabled as well, so the checks below prove that the
    // start resets them.
    f->prgMsg1->setText(QStringLiteral("old"));
    f->prgMsg2->setText(QStringLiteral("old"));
    f->prgMsg3->setText(QStringLiteral("old"));
    f->stopBtn->setEnabled(false);
    // The stand-in saver ends at once; the window's end of saving is kept
    // off so that the dialog stays as the start left it.
    QObject::disconnect(&s.window->Saving().Thread(), &QSavingFilesThread::ToolBarOptionsForSaving, s.window.get(),
                        &ScanResults::SetToolBarOptionsForSavings);
    // Another session holds another drive meanwhile: the scan's own is saved from.
    DriveRecord otherDrive{};
    otherDrive.SetDevicePath(QStringLiteral("/dev/sdy"));
    ScanSession other;
    other.SetSource(otherDrive);
    s.window->Saving().OnRecover();
    // Read straight after OnRecover, before FinishSaving lets queued signals through that could
    // change the dialog.
    const int maximum = f->prgBarMain->maximum(), fileMaximum = f->prgBarTemp->maximum();
    const bool stopEnabled = f->stopBtn->isEnabled(), shown = s.window->Saving().ProgressDialog()->isVisible();
    const QStringList texts{f->prgMsg1->text(), f->prgMsg2->text(), f->prgMsg3->text()};
    EXPECT_EQ(s.window->Saving().ProgressDialog()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(maximum, 3);  // the folder counts
    EXPECT_EQ(fileMaximum, 100);
    EXPECT_TRUE(stopEnabled);
    EXPECT_TRUE(shown);
    EXPECT_EQ(texts, (QStringList{QString(), QString(), QString()}));
    const QSavingFilesThread::StartArguments a = s.window->Saving().Thread().LastStart();
    // Exactly one start, so the remaining arguments belong to this run.
    EXPECT_EQ(a.Count, 1);
    EXPECT_EQ(a.DevicePath, QStringLiteral("/nonexistent/scan.dmg"));
    EXPECT_EQ(a.Destination, out.path());
    EXPECT_EQ(a.Mode, 0);
    // The window's own copy of its source, not the record it was handed.
    ASSERT_NE(a.Source, nullptr);
    // A different address with the same path shows that the thread reads from the window's copy.
    // The caller may therefore change its own record without affecting the run.
    EXPECT_NE(a.Source, &s.record);
    EXPECT_EQ(a.Source->GetDevicePath(), s.record.GetDevicePath());
    FinishSaving(*s.window);

    // The picture: a drive for volumes and disks, an image for image kinds.
    struct Picture {
        uint32_t Kind;
        uint32_t Volume;
        const char* Path;
    } pictures[] = {
        {kKindVolume, 1, ":/images/Resources/img_DriveForResult.png"},
        {kKindDrive, 0, ":/images/Resources/img_DriveForResult.png"},
        {kKindImageFixed, 0, ":/images/img_ImageIcn.png"},
        {kKindImageVolume, 0, ":/images/img_ImageIcn.png"},
        {kKindImageRemovable, 0, ":/images/img_ImageIcn.png"},
        {kKindImageIpod, 0, ":/images/img_ImageIcn.png"},
        {kKindImageIpodVolume, 0, ":/images/img_ImageIcn.png"},
    };
    for (const Picture& p : pictures) {
        s.record.Kind = p.Kind;
        s.record.IsLogicalVolume = p.Volume;
        // The kind was changed in the test's record, so it has to be handed to the window before
        // the dialog is shown again.
        s.UseRecord();
        s.window->Saving().ShowSavingProgress(1);
        // Both pictures are converted to one format, so that their pixels are compared and not the
        // way each happens to be stored.
        const QImage want = QIcon(QString::fromLatin1(p.Path)).pixmap(60, 60).toImage();
        EXPECT_EQ(f->PixmapLabel->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
                  want.convertToFormat(QImage::Format_ARGB32))
            << p.Kind;
    }
}

// The right-click saves the row together with what was already marked: a.jpg is checked beforehand
// and b.jpg becomes checked through the menu.
TEST_F(SavingStart, ContextMenuChecksTheRowAndSavesEveryMarkedItem)
{
    SavingWindow s;
    s.Add(11, 1, "a.jpg", false, 100)->NormalListCheck = kChecked;
    s.Add(12, 1, "b.jpg", false, 20);
    s.ShowFolders();
    s.window->Views().SetActive(ResultsViews::View::Details);
    auto* row = new QTreeWidgetItem(s.window->DetailsView(), {QStringLiteral("b.jpg"), QStringLiteral("File"),
                                                              QStringLiteral("12"), QStringLiteral("1")});
    row->setCheckState(0, Qt::Unchecked);
    row->setText(11, QStringLiteral("0"));
    row->setSelected(true);
    QTemporaryDir out;
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString&) { return out.path(); };
    s.window->OnRecoverFilesOnRightClick();
    // Read before FinishSaving, whose end signals may reset the dialog and the marks. The 3 is
    // made up of a.jpg, b.jpg and the root folder.
    const int maximum = s.window->Saving().ProgressDialog()->Form()->prgBarMain->maximum();
    EXPECT_EQ(s.window->Store()->Item(12)->NormalListCheck, kChecked);
    // Both files, and the root folder that now holds only checked files.
    EXPECT_EQ(s.window->Store()->Item(1)->NormalListCheck, kChecked);
    EXPECT_EQ(maximum, 3);
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 1);
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Mode, 0);
    FinishSaving(*s.window);
}

// Fills each place that shows a mark, sends the end-of-saving signal by hand, and expects all of
// them to be empty. No thread runs here.
TEST_F(SavingStart, EndOfSavingClearsEveryMark)
{
    SavingWindow s;
    s.Add(10, 1, "DCIM", true);
    s.Add(11, 10, "a.jpg", false, 100);
    s.ShowFolders();
    ScanResults& w = *s.window;
    QTreeWidget* left = w.LeftTree();
    ASSERT_GT(left->topLevelItemCount(), 0);
    for (QTreeWidgetItemIterator it(left); *it; ++it) {
        (*it)->setCheckState(0, Qt::Checked);
        (*it)->setText(5, QStringLiteral("1"));
    }
    // Each list mode has its own copy of the folder tree. Marks left in a copy that isn't shown
    // would come back when the user changes mode.
    for (QTreeWidget* copy : {w.ListModes().NormalCopy(), w.ListModes().FileListCopy(), w.ListModes().FilteredCopy()}) {
        auto* top = new QTreeWidgetItem(copy, {QStringLiteral("Root")});
        top->setCheckState(0, Qt::PartiallyChecked);
        top->setText(5, QStringLiteral("2"));
        auto* child = new QTreeWidgetItem(top, {QStringLiteral("DCIM")});
        child->setCheckState(0, Qt::Checked);
        child->setText(5, QStringLiteral("1"));
    }
    auto* row = new QTreeWidgetItem(
        w.DetailsView(), {QStringLiteral("a.jpg"), QStringLiteral("File"), QStringLiteral("11"), QStringLiteral("10")});
    row->setCheckState(0, Qt::Checked);
    row->setText(11, QStringLiteral("1"));
    // LastCheckState is a separate record of the icon entry's state and has to be reset with the
    // check box, or the two would disagree at the next click.
    auto* entry = new ImageItem(kAttrFile, 11, 10, QStringLiteral("a.jpg"), 0, w.ListView());
    entry->setCheckState(Qt::Checked);
    entry->LastCheckState = 1;
    w.Marks().NormalMarkedBytes = 100;
    w.Marks().NormalMarkedFiles = 1;
    w.MarkedSummaryLabel()->setText(QStringLiteral("Marked 100 bytes"));
    w.ListModes().NormalStatusText = QStringLiteral("Marked 100 bytes");
    // Disabled by hand, as they would be during a run, so that finding them enabled afterwards is
    // the signal's doing.
    for (QWidget* b :
         {static_cast<QWidget*>(w.ToolBar().AboutButton()), static_cast<QWidget*>(w.ToolBar().PreferencesButton()),
          static_cast<QWidget*>(w.RecoverButton()), static_cast<QWidget*>(w.ToolBar().BackButton())})
        b->setEnabled(false);
    w.Saving().ProgressDialog()->show();

    // Emitted from the same thread, and the checks follow without an event loop turning, so the
    // window's slot has to do its work within this call.
    emit w.Saving().Thread().ToolBarOptionsForSaving();

    for (QTreeWidget* tree :
         {left, w.ListModes().NormalCopy(), w.ListModes().FileListCopy(), w.ListModes().FilteredCopy()})
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            EXPECT_EQ((*it)->checkState(0), Qt::Unchecked) << (*it)->text(0).toStdString();
            EXPECT_EQ((*it)->text(5), QStringLiteral("0"));
        }
    EXPECT_EQ(row->checkState(0), Qt::Unchecked);
    EXPECT_EQ(row->text(11), QStringLiteral("0"));
    EXPECT_EQ(entry->checkState(), Qt::Unchecked);
    EXPECT_EQ(entry->LastCheckState, 0);
    EXPECT_EQ(w.Marks().NormalMarkedBytes, 0u);
    EXPECT_EQ(w.Marks().NormalMarkedFiles, 0u);
    EXPECT_TRUE(w.MarkedSummaryLabel()->text().isEmpty());
    EXPECT_TRUE(w.ListModes().NormalStatusText.isEmpty());
    for (QWidget* b :
         {static_cast<QWidget*>(w.ToolBar().AboutButton()), static_cast<QWidget*>(w.ToolBar().PreferencesButton()),
          static_cast<QWidget*>(w.RecoverButton()), static_cast<QWidget*>(w.ToolBar().BackButton())})
        EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(w.ToolBar().RecoverAction()->isEnabled());
    EXPECT_FALSE(w.Saving().ProgressDialog()->isVisible());
}

// Starts three savings one after the other, by the window's button, the tool bar's button and the
// menu action, and counts how often the chooser is asked.
TEST_F(SavingStart, RecoverIsReachedFromTheButtonsAndTheMenu)
{
    SavingWindow s;
    s.Add(11, 1, "a.jpg", false, 100)->NormalListCheck = kChecked;
    QTemporaryDir out;
    int asked = 0;
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString&) {
        ++asked;
        return out.path();
    };
    // click() does nothing on a disabled button, so both are enabled first, whatever state the
    // window gave them.
    s.window->RecoverButton()->setEnabled(true);
    s.window->ToolBar().RunButton()->setEnabled(true);
    s.window->RecoverButton()->click();
    // Each run has to end completely before the next begins; with WorkerRunning still set, the
    // next one would be refused and `asked` would fall short of 3.
    FinishSaving(*s.window);
    // Marked again for the next run, because with nothing checked Recover would stop before the
    // chooser.
    s.window->Store()->Item(11)->NormalListCheck = kChecked;
    s.window->ToolBar().RunButton()->click();
    FinishSaving(*s.window);
    s.window->Store()->Item(11)->NormalListCheck = kChecked;
    s.window->Views().SetActive(ResultsViews::View::Details);
    auto* row = new QTreeWidgetItem(s.window->DetailsView(), {QStringLiteral("a.jpg"), QStringLiteral("File"),
                                                              QStringLiteral("11"), QStringLiteral("1")});
    row->setCheckState(0, Qt::Checked);
    row->setText(11, QStringLiteral("1"));
    row->setSelected(true);
    s.window->ToolBar().RecoverSelectedAction()->trigger();
    FinishSaving(*s.window);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 3);
}

// The context menu's "Recover..." saves what is checked, as the button does;
// "Recover Selected..." saves the row the menu was opened on.
TEST_F(SavingStart, TheMenusRecoverDoesWhatTheButtonDoes)
{
    SavingWindow s;
    s.Add(11, 1, "a.jpg", false, 100)->NormalListCheck = kChecked;
    s.Add(12, 1, "b.jpg", false, 200)->NormalListCheck = kChecked;
    s.Add(13, 1, "c.jpg", false, 300);
    QTemporaryDir out;
    ResultsSaving::ChooseFolder = [&](QWidget*, const QString&, const QString&) { return out.path(); };
    EXPECT_EQ(s.window->ToolBar().RecoverAction()->text(), QStringLiteral("&Recover..."));
    EXPECT_EQ(s.window->ToolBar().RecoverSelectedAction()->text(), QStringLiteral("Recover &Selected..."));
    s.window->Views().SetActive(ResultsViews::View::Details);
    auto* row = new QTreeWidgetItem(s.window->DetailsView(), {QStringLiteral("c.jpg"), QStringLiteral("File"),
                                                              QStringLiteral("13"), QStringLiteral("1")});
    // c.jpg is selected but not checked, which is the difference between the two menu actions: one
    // goes by marks, the other adds the selection.
    row->setCheckState(0, Qt::Unchecked);
    row->setText(11, QStringLiteral("0"));
    row->setSelected(true);
    // The run's main bar counts the files the start handed to the saver.
    QProgressBar* counted = s.window->Saving().ProgressDialog()->Form()->prgBarMain;
    s.window->ToolBar().RecoverAction()->trigger();
    // Just a.jpg and b.jpg; counting the selected row as well would give 3.
    EXPECT_EQ(counted->maximum(), 2);
    FinishSaving(*s.window);
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 1);
    // Puts the marks back to where the first run began, so the second action starts from the same
    // state and a different count can come only from the action itself.
    s.window->Store()->Item(11)->NormalListCheck = kChecked;
    s.window->Store()->Item(12)->NormalListCheck = kChecked;
    s.window->Store()->Item(13)->NormalListCheck = kUnchecked;
    row->setSelected(true);
    s.window->ToolBar().RecoverSelectedAction()->trigger();
    // The two marked files and the selected c.jpg: recovering the selection adds to the existing
    // marks and doesn't replace them.
    EXPECT_EQ(counted->maximum(), 3);
    FinishSaving(*s.window);
    EXPECT_EQ(s.window->Saving().Thread().LastStart().Count, 2);
}
