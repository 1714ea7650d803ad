/*
 * Checks the start of the program step by step: data folders derived from the executable's place,
 * the private temporary folder, the license question and its stored answer. These tests call the
 * functions directly, with settings redirected by SettingsFolder and a handler set up to answer
 * the dialog. The last two run the built program as a child process through ProgramRun, which
 * redirects settings and temporary files by environment variables, because QSettings::setPath does
 * not reach another process.
 */
#include "AppTestUtil.h"
#include "app/shared/AppPaths.h"
#include "app/shared/GlobalApp.h"
#include "app/QLicenseAgreement.h"
#include "app/shared/SettingsStores.h"
#include "app/StartUp.h"
#include "ui_ULADialog.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty text, so a test comparing against it must also check
// that the text is not empty.
QString ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(f.readAll());
}

// Settings of the in-process tests go to a folder of their own.
class SettingsFolder {
public:
    // Create this before opening a store; stores opened earlier keep their old place.
    SettingsFolder() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path()); }
    QString PreferencesFile() const { return dir_.filePath(QStringLiteral("kestrin/KVRXPreferences.ini")); }
    // Folders count as well as files, so even an empty folder made for a store would show.
    bool IsEmpty() const { return QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty(); }
    QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace

TEST(StartUpTest, DataPathsComeFromTheExecutableFolder)
{
    const QString exeDir = qEnvironmentVariable("KV_BINARY_DIR") + "/stage/Resources/KestrinVorlane.app/Contents/MacOS";
    const DataPaths paths = DeriveDataPaths(exeDir);
    // QFileInfo compares the places the paths lead to, so a different spelling of the same folder
    // still matches.
    EXPECT_EQ(QFileInfo(paths.Resources), QFileInfo(StagedResources()));
    EXPECT_EQ(paths.ProductPlist, paths.Resources + "/KestrinVorlanePhotoRecovery.plist");
    // Two folders named Resources are in play: the header file belongs to the one beside MacOS
    // inside the bundle, the other data to the outer one that holds the bundle.
    EXPECT_EQ(paths.HeaderFile, QDir(exeDir + "/../Resources").absolutePath() + "/HeaderFile.cfg");
    // What the outer folder must hold for the program to run from the build.
    for (const char* f : {"Eula.txt", "Eula.pdf", "KestrinVorlanePhotoRecovery.plist", "help/Main_User_Interface.htm",
                          "help/Div_Ezodu_Redudedi.htm", "help/Resume_Recovery.htm", "help/Create_Image.htm",
                          "help/Recover_Photo,_Audio_&_Video.htm"})
        EXPECT_TRUE(QFileInfo::exists(paths.Resources + "/" + f)) << f;
    EXPECT_TRUE(ReadAll(paths.Resources + "/Eula.pdf").startsWith("%PDF-1."));
}

TEST(StartUpTest, MissingResourcesFolderStopsWhereItGot)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("a/b/c/d"));
    // In the staged tree the outer folder is found four levels above MacOS, then down into
    // Resources. Here four levels up from a/b/c/d is the root, which has no Resources, so the path
    // stays there. The header's path goes one level up, to a/b/c, and stays there likewise.
    const DataPaths paths = DeriveDataPaths(root.filePath("a/b/c/d"));
    EXPECT_EQ(QFileInfo(paths.Resources), QFileInfo(root.path()));
    EXPECT_EQ(QFileInfo(paths.HeaderFile).absolutePath(), QFileInfo(root.filePath("a/b/c")).absoluteFilePath());
}

TEST(StartUpTest, PrivateTempDirIsOwnersOnlyAndRemovedWithItsContents)
{
    QTemporaryDir outside;
    QFile keep(outside.filePath("keep"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    QString path;
    {
        PrivateTempDir dir;
        ASSERT_TRUE(dir.IsValid()) << dir.Error().toStdString();
        path = dir.Path();
        struct stat st = {};
        // lstat does not follow links, so this shows that the path itself is a folder and not a
        // link to one.
        ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask takes in the setuid, setgid and sticky bits too: the mode must be exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        // Made while the first still exists, so the two must get different names.
        PrivateTempDir other;
        EXPECT_NE(other.Path(), path);

        ASSERT_TRUE(QDir(path).mkpath("Kestrin/deeper"));
        QFile f(path + "/Kestrin/deeper/file");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_TRUE(QFile::link(outside.path(), path + "/link-out"));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(keep.exists());  // the link was removed, not followed
}

TEST(StartUpTest, AgreementShowsTheTextReadOnly)
{
    GlobalApp::ResourcesPath = StagedResources();
    QLicenseAgreement dialog;
    QTextEdit* text = dialog.Form()->AgreementTextEdit;
    EXPECT_EQ(text->toPlainText(), ReadAll(StagedResources() + "/Eula.txt"));
    // Needed beside the comparison above, which two empty texts would also pass.
    EXPECT_FALSE(text->toPlainText().isEmpty());
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(dialog.windowTitle(), "License Agreement");
    EXPECT_EQ(dialog.size(), QSize(627, 421));

    // With no Eula.txt the dialog must still be built, just without text.
    QTemporaryDir empty;
    GlobalApp::ResourcesPath = empty.path();
    QLicenseAgreement withoutText;
    EXPECT_TRUE(withoutText.Form()->AgreementTextEdit->toPlainText().isEmpty());
}

TEST(StartUpTest, RefusingStoresNothing)
{
    GlobalApp::ResourcesPath = StagedResources();
    const std::function<void(QWidget*)> refusals[] = {
        [](QWidget* w) { static_cast<QLicenseAgreement*>(w)->Form()->DisagreeButton->click(); },
        [](QWidget* w) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &escape);
        },
        [](QWidget* w) { w->close(); },
    };
    for (const auto& refuse : refusals) {
        // Declared before the store, so the store is destroyed first, while its folder still
        // exists.
        SettingsFolder settings;
        auto preferences = OpenPreferencesStore();
        bool shown = false;
        // Set up before EnsureAgreement, which does not return until the dialog is answered.
        WhenModalShows([&](QWidget* w) {
            shown = qobject_cast<QLicenseAgreement*>(w) != nullptr;
            refuse(w);
        });
        EXPECT_FALSE(EnsureAgreement(*preferences));
        // Without this a plain false, with no dialog shown, would pass as a refusal.
        EXPECT_TRUE(shown);
        // Forces pending values out to disk; otherwise an empty folder might just mean that
        // nothing had been written yet.
        preferences->sync();
        EXPECT_TRUE(settings.IsEmpty());
    }
}

TEST(StartUpTest, AgreeingIsStoredAndAskedOnce)
{
    GlobalApp::ResourcesPath = StagedResources();
    SettingsFolder settings;
    {
        // The store goes out of scope before the file is read below, which writes the answer to
        // disk.
        auto preferences = OpenPreferencesStore();
        WhenModalShows([](QWidget* w) { static_cast<QLicenseAgreement*>(w)->Form()->AgreeButton->click(); });
        EXPECT_TRUE(EnsureAgreement(*preferences));
    }
    QSettings file(settings.PreferencesFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value("LicenseAgreement").toString(), "Agree");

    // The next start does not ask: a dialog now would be refused.
    bool shown = false;
    // No dialog is expected this time, so the timer would go on waiting. It is kept to be deleted
    // at the end, since its handler refers to a local variable.
    QTimer* watch = WhenModalShows([&](QWidget* w) {
        shown = true;
        w->close();
    });
    auto preferences = OpenPreferencesStore();
    EXPECT_TRUE(EnsureAgreement(*preferences));
    EXPECT_FALSE(shown);
    delete watch;
}

// The real program from the staged tree, with its own settings and
// temporary folders; a termination signal is its orderly end.
class ProgramRun {
public:
    // The rest of the environment is inherited. Qt looks for user settings under XDG_CONFIG_HOME
    // and for the temporary folder in TMPDIR, and the offscreen platform needs no display.
    ProgramRun()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", config_.path());
        env.insert("TMPDIR", temp_.path());
        process_.setProcessEnvironment(env);
        process_.setProgram(QStringLiteral(KV_PROGRAM));
    }
    // A failed ASSERT leaves a test early with the program still running; it is ended here before
    // its folders are removed.
    ~ProgramRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QString ConfigFile(const char* relative) const { return config_.filePath(QString::fromLatin1(relative)); }
    bool ConfigIsEmpty() const
    {
        return QDir(config_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
    }

    void Start() { process_.start(); }
    // The private folder, once the program has made it.
    QString WaitForTempDir()
    {
        // Polls for about 5 s (500 times 10 ms). An empty result means the folder did not appear,
        // also when the program failed to start.
        for (int i = 0; i < 500; ++i) {
            const QStringList made = QDir(temp_.path()).entryList({"KestrinVorlane-*"}, QDir::Dirs | QDir::Hidden);
            if (!made.isEmpty()) return temp_.filePath(made.first());
            QThread::msleep(10);
        }
        return {};
    }
    // Gives the program time to reach its first window or dialog, then ends it.
    int Terminate()
    {
        // Returns the exit code, -1 if the program is still running 10 s after the signal, or -2
        // if it did not exit normally. A program that let SIGTERM kill it would give -2, so a 0
        // shows that the signal was handled.
        QThread::msleep(500);
        kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(10000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    // Qt may leave its runtime folder here; only the program's own must go.
    QStringList TempLeft() const
    {
        return QDir(temp_.path()).entryList({"KestrinVorlane-*"}, QDir::AllEntries | QDir::Hidden);
    }

private:
    QTemporaryDir config_;
    QTemporaryDir temp_;
    // Declared last and so destroyed first, before the two folders it uses.
    QProcess process_;
};

TEST(StartUpTest, ProgramWithEmptySettingsAsksAndAnEndWithoutAnswerStoresNothing)
{
    ProgramRun run;
    run.Start();
    const QString temp = run.WaitForTempDir();
    ASSERT_FALSE(temp.isEmpty());
    // Qt reports the owner's rights twice, as Owner and as User, when the owner asks. The exact
    // match leaves no rights for group or others.
    EXPECT_EQ(QFileInfo(temp).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                                 QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(run.Terminate(), 0);
    EXPECT_TRUE(run.ConfigIsEmpty());
    EXPECT_EQ(run.TempLeft(), QStringList());
}

TEST(StartUpTest, ProgramAfterAgreementSkipsTheDialogAndCleansUp)
{
    ProgramRun run;
    {
        // The block closes the store, and so writes the file, before the program starts and reads
        // it.
        QSettings seed(run.ConfigFile("kestrin/KVRXPreferences.ini"), QSettings::IniFormat);
        seed.setValue("LicenseAgreement", "Agree");
    }
    run.Start();
    ASSERT_FALSE(run.WaitForTempDir().isEmpty());
    // The home window records the version when it is built, after the first
    // drive load (about 2.5 s).
    const QString versionFile = run.ConfigFile("apple/KestrinVorlanePhotoRecovery.db.ini");
    // Waits up to about 15 s. Running out of time is not reported here but shows in the version
    // check at the end.
    for (int i = 0; i < 1500 && !QFileInfo::exists(versionFile); ++i) QThread::msleep(10);
    EXPECT_EQ(run.Terminate(), 0);
    EXPECT_EQ(run.TempLeft(), QStringList());
    QSettings preferences(run.ConfigFile("kestrin/KVRXPreferences.ini"), QSettings::IniFormat);
    EXPECT_EQ(preferences.value("LicenseAgreement").toString(), "Agree");
    // Only a run past the agreement records the installed version.
    QSettings version(run.ConfigFile("apple/KestrinVorlanePhotoRecovery.db.ini"), QSettings::IniFormat);
    EXPECT_EQ(version.value("VNo").toString(), "7.0.0.1");
}
