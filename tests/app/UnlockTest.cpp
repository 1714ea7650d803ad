/*
 * Tests opening LUKS volumes at three levels: the function that runs cryptsetup, the mapper name
 * derived from a volume id, and the password dialog on top of both. Where the real tool is
 * installed, a generated image is opened with it. The other tests put a shell script in its place
 * through LuksOpenSetup and exchange files with it in a temporary directory, which set its exit
 * status and capture what it was given. The pass phrase goes in as a mutable byte array that is
 * expected back empty, so a test must refill it before each call.
 */
#include "AppTestUtil.h"
#include "app/shared/EFSPasswordDlg.h"
#include "app/shared/UnlockLogicalVolume.h"
#include "ui_EFSPassDlg.h"

#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Contains a space, so it would fall apart if it were ever split into words. The argument check
// below searches for its second word.
const QByteArray kRight = "correct horse";

// A cryptsetup stand-in that records its arguments and standard input, ends
// with the status in "exit" and makes the mapping node named in "make-node".
class FakeCryptsetup {
public:
    // The script locates its files through $0, so each instance sees only its own directory. It
    // reads standard input to the end, so it does not finish until the caller closes the write
    // side. Without an "exit" file the fallback echo makes the status 0; a failed node step does
    // not change it, because the last line alone decides.
    FakeCryptsetup()
    {
        QFile f(Tool());
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                "cat > \"$d/stdin\"\n"
                "[ -f \"$d/make-node\" ] && : > \"$(cat \"$d/make-node\")\"\n"
                "exit $(cat \"$d/exit\" 2>/dev/null || echo 0)\n");
        // Closing flushes the buffered script, and Linux can refuse to execute a file that is
        // still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The directory must exist beforehand: neither the script's redirection nor a test that
        // opens a node in it creates directories.
        QDir().mkpath(MapperDir());
    }
    QString Tool() const { return dir_.filePath("cryptsetup"); }
    QString MapperDir() const { return dir_.filePath("mapper"); }
    void SetExit(int code) const { Put("exit", QByteArray::number(code)); }
    // Stores a full path that the script turns into an empty file when it runs, so the mapping is
    // absent until the tool has been called.
    void MakeNode(const QString& name) const { Put("make-node", (MapperDir() + "/" + name).toUtf8()); }
    // printf creates the file even for an empty argument list, so its existence shows that the
    // script was started.
    bool Ran() const { return QFile::exists(dir_.filePath("args")); }
    QStringList Args() const { return QString::fromUtf8(Read("args")).split('\n', Qt::SkipEmptyParts); }
    QByteArray Stdin() const { return Read("stdin"); }
    LuksOpenSetup Setup() const
    {
        LuksOpenSetup s;
        s.Tool = Tool();
        s.MapperDir = MapperDir();
        // Nothing in this class creates this path, so it does not lead to the host's own devices.
        s.SysBlockDir = dir_.filePath("sys");
        return s;
    }

private:
    void Put(const char* name, const QByteArray& data) const
    {
        QFile f(dir_.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }
    QByteArray Read(const char* name) const
    {
        QFile f(dir_.filePath(name));
        // A missing file reads as empty, so Stdin() looks the same for a tool that never ran and
        // one that got no input; Ran() tells them apart.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Deleted with its contents when the object goes, so the paths handed out by Setup() are good
    // only during its lifetime.
    QTemporaryDir dir_;
};

class LuksImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test works on a missing
        // image.
        if (QStandardPaths::findExecutable("cryptsetup").isEmpty()) GTEST_SKIP() << "cryptsetup is not installed";
        image_ = dir_.filePath("luks.img");
        // If KV_SOURCE_DIR is unset, the path starts at /tests; the shell then normally finds no
        // script, and the nonzero status stops the test.
        const QString script = qEnvironmentVariable("KV_SOURCE_DIR") + "/tests/fixtures/app/MakeLuksImage.sh";
        ASSERT_EQ(QProcess::execute("/bin/sh", {script, image_, QString::fromUtf8(kRight)}), 0);
    }
    QTemporaryDir dir_;
    QString image_;
};

}  // namespace

TEST_F(LuksImage, PassPhraseTestAcceptsTheRightOneOnly)
{
    QByteArray right = kRight;
    LuksOpenResult r = OpenLuksVolume(image_, "kv-test", right, LuksOpenMode::TestPassPhrase);
    EXPECT_EQ(r.Outcome, UnlockOutcome::Unlocked);
    EXPECT_EQ(r.Message, kUnlockedText);
    EXPECT_TRUE(right.isEmpty());

    // Same 13 characters as kRight except the last, so comparing only a prefix would be noticed.
    QByteArray wrong = "correct horsf";
    r = OpenLuksVolume(image_, "kv-test", wrong, LuksOpenMode::TestPassPhrase);
    EXPECT_EQ(r.Outcome, UnlockOutcome::Failed);
    EXPECT_EQ(r.Message, kWrongPassPhraseText);

    // A line end is part of a key read from standard input.
    QByteArray withNewline = kRight + "\n";
    EXPECT_EQ(OpenLuksVolume(image_, "kv-test", withNewline, LuksOpenMode::TestPassPhrase).Outcome,
              UnlockOutcome::Failed);
}

TEST_F(LuksImage, OpenThatCannotMapIsAFailure)
{
    // Without device-mapper the tool fails after accepting the pass phrase;
    // with it, the node must exist. Either way no false success.
    QByteArray right = kRight;
    LuksOpenResult r = OpenLuksVolume(image_, "kv-unlock-test", right, LuksOpenMode::Open);
    if (QFile::exists("/dev/mapper/kv-unlock-test")) {
        EXPECT_EQ(r.Outcome, UnlockOutcome::Unlocked);
        // Removes the mapping so that it does not hold the image after the fixture's directory is
        // deleted or occupy the name in a later run.
        QProcess::execute("cryptsetup", {"close", "kv-unlock-test"});
    } else {
        EXPECT_EQ(r.Outcome, UnlockOutcome::Failed);
    }
}

TEST(UnlockTest, PassPhraseGoesOnStandardInputOnly)
{
    FakeCryptsetup fake;
    fake.MakeNode("kv-1234-abcd");
    QByteArray pass = kRight;
    const LuksOpenResult r = OpenLuksVolume("/dev/sdz2", "kv-1234-abcd", pass, LuksOpenMode::Open, fake.Setup());
    EXPECT_EQ(r.Outcome, UnlockOutcome::Unlocked);
    // With --key-file=- cryptsetup reads the key from standard input, so the argument list has no
    // place for it.
    EXPECT_EQ(fake.Args(), QStringList({"open", "--key-file=-", "/dev/sdz2", "kv-1234-abcd"}));
    EXPECT_EQ(fake.Stdin(), kRight);
    for (const QString& a : fake.Args()) EXPECT_FALSE(a.contains("horse")) << a.toStdString();
    EXPECT_TRUE(pass.isEmpty());
}

TEST(UnlockTest, OutcomeFollowsExitStatusAndMapping)
{
    struct Case {
        int Exit;
        bool Node;
        UnlockOutcome Outcome;
        const char* Message;
    };
    // cryptsetup ends with 2 for a refused pass phrase and 5 for a device that exists or is busy.
    // The node settles the ambiguous ones: 5 with kv-x present means already unlocked, 5 without
    // it is a plain failure.
    const Case cases[] = {
        {0, true, UnlockOutcome::Unlocked, kUnlockedText},
        {0, false, UnlockOutcome::Failed, kUnlockFailedText},  // status 0 but no mapping
        {2, false, UnlockOutcome::Failed, kWrongPassPhraseText},
        {5, true, UnlockOutcome::AlreadyUnlocked, kAlreadyUnlockedText},
        {5, false, UnlockOutcome::Failed, kUnlockFailedText},  // busy, but not by a mapping
        {1, false, UnlockOutcome::Failed, kUnlockFailedText},
    };
    for (const Case& c : cases) {
        // A new directory for each row; otherwise the node of the first row would remain and turn
        // the second, status 0 without a mapping, into a success.
        FakeCryptsetup fake;
        fake.SetExit(c.Exit);
        if (c.Node) {
            // Made before the call, not by the script, because status 5 describes a mapping that
            // was already there. Opening for writing creates the file, and leaving the block
            // closes it.
            QFile node(fake.MapperDir() + "/kv-x");
            ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        }
        QByteArray pass = kRight;
        const LuksOpenResult r = OpenLuksVolume("/dev/sdz2", "kv-x", pass, LuksOpenMode::Open, fake.Setup());
        EXPECT_EQ(r.Outcome, c.Outcome) << "exit " << c.Exit << " node " << c.Node;
        EXPECT_EQ(r.Message, c.Message) << "exit " << c.Exit << " node " << c.Node;
    }
}

TEST(UnlockTest, NothingRunsWithoutPassPhraseToolOrSafeDevice)
{
    FakeCryptsetup fake;
    QByteArray empty;
    EXPECT_EQ(OpenLuksVolume("/dev/sdz2", "kv-x", empty, LuksOpenMode::Open, fake.Setup()).Message,
              kWrongPassPhraseText);
    QByteArray pass = kRight;
    // A device name with a leading dash would be read by the tool as an option, so it has to be
    // refused before the start. The pass phrase is cleared on this path too.
    EXPECT_EQ(OpenLuksVolume("--help", "kv-x", pass, LuksOpenMode::Open, fake.Setup()).Outcome, UnlockOutcome::Failed);
    EXPECT_TRUE(pass.isEmpty());
    // Covers both calls above, since the record of a run would still be in the directory.
    EXPECT_FALSE(fake.Ran());

    LuksOpenSetup missing = fake.Setup();
    missing.Tool = fake.MapperDir() + "/no-such-tool";
    // The refused call emptied the array. Without a refill this would test the empty pass phrase
    // again, not the missing tool.
    pass = kRight;
    const LuksOpenResult r = OpenLuksVolume("/dev/sdz2", "kv-x", pass, LuksOpenMode::Open, missing);
    EXPECT_EQ(r.Outcome, UnlockOutcome::Failed);
    EXPECT_EQ(r.Message, kToolMissingText);
    EXPECT_TRUE(pass.isEmpty());
}

TEST(UnlockTest, MapperNameKeepsOnlySafeCharacters)
{
    EXPECT_EQ(LuksMapperName("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), "kv-1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    // Dots, slashes, the space and the semicolon are dropped, leaving "abc" behind the prefix.
    // Without slashes the name cannot point outside the mapper directory.
    EXPECT_EQ(LuksMapperName("../a b/;c"), "kv-abc");
    // The limit includes the prefix: 3 characters of "kv-" leave room for 97 of the 300.
    EXPECT_EQ(LuksMapperName(QString(300, 'a')).size(), 100);
}

TEST(UnlockTest, DialogForm)
{
    EFSPasswordDlg dialog;
    auto* f = dialog.Form();
    EXPECT_EQ(dialog.size(), QSize(443, 131));
    EXPECT_EQ(f->PasswordLineEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f->label->text(), "Enter password to unlock disk");
    EXPECT_EQ(f->label_2->text(), "Password:");
    EXPECT_TRUE(f->UnlockButton->isCheckable());
    EXPECT_TRUE(f->CancelButton->isCheckable());
}

namespace {

// Runs UnlockLogicalVolume with act applied to the pass-phrase dialog; any
// message box that follows is recorded and closed.
UnlockOutcome RunUnlock(const LockedVolume& volume, const LuksOpenSetup& setup,
                        std::function<void(EFSPasswordDlg*)> act, QString* message)
{
    // Must be set up before the call below, which does not return until the dialog is closed. The
    // cast is unchecked and relies on the first modal widget being the password dialog.
    WhenModalShows([act](QWidget* w) { act(static_cast<EFSPasswordDlg*>(w)); });
    // The timer fires inside the event loop of whichever modal window is open. The qobject_cast
    // passes over the password dialog, so only message boxes are accepted; without one, *message
    // keeps its old value.
    QTimer boxes;
    boxes.setInterval(10);
    QObject::connect(&boxes, &QTimer::timeout, [message] {
        if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *message = m->text();
            m->accept();
        }
    });
    boxes.start();
    return UnlockLogicalVolume(volume, setup);
}

}  // namespace

TEST(UnlockTest, DialogOutcomes)
{
    const LockedVolume luks{EncryptionScheme::Luks, "1234-abcd", "/dev/sdz2"};
    {
        FakeCryptsetup fake;
        QString message;
        EXPECT_EQ(RunUnlock(
                      luks, fake.Setup(),
                      [](EFSPasswordDlg* d) {
                          QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                          QApplication::sendEvent(d, &escape);
                      },
                      &message),
                  UnlockOutcome::Dismissed);
        EXPECT_EQ(RunUnlock(
                      luks, fake.Setup(), [](EFSPasswordDlg* d) { d->Form()->CancelButton->click(); }, &message),
                  UnlockOutcome::Cancelled);
        // Has to stand before the next run, which fills the string. Neither Escape nor Cancel may
        // bring up a message box.
        EXPECT_TRUE(message.isEmpty());
        EXPECT_EQ(RunUnlock(
                      luks, fake.Setup(), [](EFSPasswordDlg* d) { d->Form()->UnlockButton->click(); }, &message),
                  UnlockOutcome::Failed);
        EXPECT_EQ(message, kWrongPassPhraseText);
        EXPECT_FALSE(fake.Ran());
    }
    {
        FakeCryptsetup fake;
        // This is the mapper name for volume id 1234-abcd; under another name the expected mapping
        // would be missing and status 0 would count as a failure.
        fake.MakeNode("kv-1234-abcd");
        QString message;
        EXPECT_EQ(RunUnlock(
                      luks, fake.Setup(),
                      [](EFSPasswordDlg* d) {
                          d->Form()->PasswordLineEdit->setText(QString::fromUtf8(kRight));
                          d->Form()->UnlockButton->click();
                      },
                      &message),
                  UnlockOutcome::Unlocked);
        EXPECT_EQ(message, kUnlockedText);
        EXPECT_EQ(fake.Stdin(), kRight);
    }
    {
        FakeCryptsetup fake;
        QString message;
        const LockedVolume cs{EncryptionScheme::CoreStorage, "1234-abcd", "/dev/sdz2"};
        // Starts as true so that the check below also fails if the action never runs. The state is
        // read inside the action, while the dialog is open.
        bool unlockEnabled = true;
        EXPECT_EQ(RunUnlock(
                      cs, fake.Setup(),
                      [&](EFSPasswordDlg* d) {
                          unlockEnabled = d->Form()->UnlockButton->isEnabled();
                          d->Form()->CancelButton->click();
                      },
                      &message),
                  UnlockOutcome::Cancelled);
        EXPECT_FALSE(unlockEnabled);
        EXPECT_FALSE(fake.Ran());
    }
}
