// Choosing a locked encrypted volume in the recovery window: the pass-phrase
// dialog, a stand-in cryptsetup, the message of each outcome, and that the
// locked volume is never scanned, whatever the outcome.
#include "RecoveryTestSupport.h"

#include "app/shared/UnlockLogicalVolume.h"
#include "ui_EFSPassDlg.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Compared byte for byte with what the tool reads, so an added line end would fail. The word
// "sesame" is also searched for in the arguments.
const QByteArray kPass = "open sesame";

// A cryptsetup stand-in: records its arguments and standard input, ends with
// the status in "exit", and makes the mapping node when told to.
class FakeTool {
public:
    // Writes a shell script that finds its own directory from $0 and leaves its records there,
    // where Ran() and Read() look. The mapper directory is made first because neither the script
    // nor MapAlready() creates it.
    explicit FakeTool(int exitCode, bool makeNode)
    {
        QDir().mkpath(dir_.filePath("mapper"));
        QFile f(dir_.filePath("cryptsetup"));
        f.open(QIODevice::WriteOnly);
        // QString::arg() replaces only a % followed by a digit, so the %s of printf survives. The
        // script prints one argument a line and reads its input to the end.
        f.write(QStringLiteral("#!/bin/sh\n"
                               "d=$(dirname \"$0\")\n"
                               "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                               "cat > \"$d/stdin\"\n"
                               "%1"
                               "exit %2\n")
                    .arg(makeNode ? QStringLiteral(": > \"$d/mapper/kv-1234-abcd\"\n") : QString())
                    .arg(exitCode)
                    .toUtf8());
        // Closing writes out the buffer, and Linux refuses to run a file that is still open for
        // writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LuksOpenSetup Setup() const
    {
        LuksOpenSetup s;
        s.Tool = dir_.filePath("cryptsetup");
        s.MapperDir = dir_.filePath("mapper");
        // No "sys" directory is made, so a lookup there finds nothing.
        s.SysBlockDir = dir_.filePath("sys");
        return s;
    }
    // The script writes "args" as its first act, so the file exists exactly when the tool was
    // started, whatever its exit status.
    bool Ran() const { return QFile::exists(dir_.filePath("args")); }
    QByteArray Read(const char* name) const
    {
        QFile f(dir_.filePath(name));
        // A missing file reads as empty, the same as an empty one; Ran() tells the two apart.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The mapping exists before the tool runs (the volume is open already).
    void MapAlready() const { QFile(dir_.filePath("mapper/kv-1234-abcd")).open(QIODevice::WriteOnly); }

private:
    // Removed with the object, so no record of one case is left for the next. The paths given out
    // by Setup() are good only while the tool lives.
    QTemporaryDir dir_;
};

enum class Press { Cancel, UnlockEmpty, Unlock, Escape };

// Called from the timer of ModalDriver while the dialog runs its own event loop. UnlockEmpty
// relies on the field being empty when the dialog opens.
void Answer(EFSPasswordDlg* d, Press press)
{
    switch (press) {
    case Press::Cancel: d->Form()->CancelButton->click(); break;
    case Press::UnlockEmpty: d->Form()->UnlockButton->click(); break;
    case Press::Unlock:
        d->Form()->PasswordLineEdit->setText(QString::fromUtf8(kPass));
        d->Form()->UnlockButton->click();
        break;
    case Press::Escape: d->reject(); break;
    }
}

}  // namespace

TEST(RecoveryUnlock, OutcomesOfALockedVolume)
{
    // Pressed to ToolMissing set up the case; Messages, ToolRuns and Reloads are what must follow.
    // Messages lists the texts of all boxes in order, so an empty list means that no box may
    // appear.
    struct Case {
        const char* Name;
        Press Pressed;
        int Exit;
        bool MakeNode, MappedAlready, ToolMissing;
        QStringList Messages;
        bool ToolRuns, Reloads;
    };
    // An empty pass phrase gets the same text as a wrong one, but without running the tool.
    // "already" ends with status 5 while the node exists beforehand, and it reloads the list just
    // as a success does.
    const Case cases[] = {
        {"cancel", Press::Cancel, 0, true, false, false, {}, false, false},
        {"escape", Press::Escape, 0, true, false, false, {}, false, false},
        {"empty", Press::UnlockEmpty, 0, true, false, false, {kWrongPassPhraseText}, false, false},
        {"unlocked", Press::Unlock, 0, true, false, false, {kUnlockedText}, true, true},
        {"wrong", Press::Unlock, 2, false, false, false, {kWrongPassPhraseText}, true, false},
        {"already", Press::Unlock, 5, false, true, false, {kAlreadyUnlockedText}, true, true},
        {"no tool", Press::Unlock, 0, false, false, true, {kToolMissingText}, false, false},
    };
    g_driveLoadDelayMs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new window for each case: its loader has never run, so a running or finished loader
        // further down can only come from this case.
        RecoveryFixture fx;
        FakeTool tool(c.Exit, c.MakeNode);
        if (c.MappedAlready) tool.MapAlready();
        fx.Window->UnlockSetup = tool.Setup();
        // Only the tool's path is replaced. The script stays in place unused, so Ran() can still
        // show that nothing started it.
        if (c.ToolMissing) fx.Window->UnlockSetup.Tool = QDir::tempPath() + "/kv-no-such-cryptsetup";
        {
            FakeDrives drives;
            DriveRecord* disk = drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
            DriveRecord* vault = drives.Volume(disk, "Vault", "crypto_LUKS", kFsOther, 2048, 100000);
            vault->IsEncrypted = 1;
            // The id gives the mapping name kv-1234-abcd, and the name set next gives the device
            // path /dev/kv-none-z2; both are checked among the tool's arguments.
            vault->SetLogicalVolumeId("1234-abcd");
            vault->SetBsdName("kv-none-z2");
            fx.Window->show();
            fx.Window->FillDriveTree();

            // Must exist before the double click: the dialog blocks inside that emit, and only the
            // driver's timer can close it.
            ModalDriver modal;
            modal.Answer = [&](EFSPasswordDlg* d) { Answer(d, c.Pressed); };
            // A double click: choose, unlock, and start nothing.
            emit fx.Tree()->itemDoubleClicked(fx.Row("Vault"), 0);
            EXPECT_EQ(modal.PassPhraseDialogs, 1);
            EXPECT_EQ(modal.Texts(), c.Messages);
            EXPECT_TRUE(fx.Scans.empty());
            EXPECT_EQ(fx.Window->SelectedDrive, nullptr);
            EXPECT_FALSE(fx.Window->Form()->AdvanceSettingsButton->isEnabled());
            EXPECT_EQ(tool.Ran(), c.ToolRuns);
            if (c.ToolRuns) {
                // The pass phrase travels over standard input, which --key-file=- tells cryptsetup
                // to read. Arguments would show it in the process list.
                EXPECT_EQ(tool.Read("stdin"), kPass);
                EXPECT_FALSE(tool.Read("args").contains("sesame"));
                EXPECT_EQ(QString::fromUtf8(tool.Read("args")).split('\n', Qt::SkipEmptyParts),
                          QStringList({"open", "--key-file=-", "/dev/kv-none-z2", "kv-1234-abcd"}));
            }
            // Success and an open volume reload the list, so the opened
            // volume can be chosen; the window refreshes meanwhile.
            const bool reloading = fx.Window->DriveLoader.isRunning() || fx.Window->DriveLoader.isFinished();
            EXPECT_EQ(reloading, c.Reloads);
            if (reloading) {
                // Two waits, because the thread ends before the window has handled its result.
                // DrivesRefreshing goes false only in that second step, and the window must not be
                // destroyed in between.
                ASSERT_TRUE(QTest::qWaitFor([&] { return fx.Window->DriveLoader.isFinished(); }, 20000));
                ASSERT_TRUE(QTest::qWaitFor([] { return !GlobalApp::DrivesRefreshing; }, 5000));
            } else if (c.Pressed != Press::Escape) {
                // Cancel and failures give the controls back.
                EXPECT_TRUE(fx.Window->BackButton()->isEnabled());
                EXPECT_TRUE(fx.Tree()->selectedItems().isEmpty());
            }
        }
    }
    g_driveLoadDelayMs = 2000;
}

TEST(RecoveryUnlock, CoreStorageCannotBeUnlockedHere)
{
    RecoveryFixture fx;
    // This tool would succeed if it were run, so the absent record shows that the window refuses
    // beforehand.
    FakeTool tool(0, true);
    fx.Window->UnlockSetup = tool.Setup();
    FakeDrives drives;
    DriveRecord* disk = drives.Disk("Disk", "/dev/kv-none-z", 1 << 30);
    DriveRecord* cs = drives.Volume(disk, "Secret", "", kFsOther, 2048, 100000);
    cs->IsEncrypted = 1;
    cs->SetLogicalVolumeId("53746f72-6167-11aa-aa11-00306543ecac");
    fx.Window->show();
    fx.Window->FillDriveTree();

    ModalDriver modal;
    fx.Click(fx.Row("Secret"));
    EXPECT_EQ(modal.PassPhraseDialogs, 0);
    EXPECT_EQ(modal.Texts(), QStringList({kCannotUnlockText}));
    EXPECT_FALSE(tool.Ran());
    EXPECT_EQ(fx.Window->SelectedDrive, nullptr);

    // Once opened elsewhere the volume is chosen like any other.
    cs->IsUnlocked = 1;
    // The flag is set on the record alone and the tree is not filled again, so the window has to
    // look at the record at the time of the click. The box count of 1 below is still that of the
    // first click.
    fx.Click(fx.Row("Secret"));
    EXPECT_EQ(fx.Window->SelectedDrive, cs);
    EXPECT_EQ(modal.Boxes.size(), 1u);
}
