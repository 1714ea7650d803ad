/*
 * Runs the installer on a temporary copy of the staged tree and checks both the outcome it reports
 * and what is left on disk. The fixture digests the copy before each test, writes the archive and
 * signature where a download would have put them, and compares the tree again after a refusal. Two
 * things are replaced to reach rare paths: the dpkg program, through PATH, and the rename
 * function, through the request. The last test checks only how the install root is worked out from
 * the executable's path.
 */
#include "UpdateTestUtil.h"
#include "prefs/UpdateInstaller.h"
#include "prefs/UpdateLocation.h"

#include <cerrno>
#include <sys/mount.h>

namespace {

// A copy of the staged tree to install into, and the archive and signature
// files that the download would have left.
// A dpkg first on PATH that owns what lies under $KV_OWNED and nothing
// else, so the tests do not depend on the packages of the machine.
class FakeDpkg {
public:
    // The script answers only "-S path": exit 0 with an owner line when the path begins with
    // KV_OWNED, exit 1 when it does not, and exit 2 for other options. The old PATH is kept behind
    // the new folder, so cp, openssl and the shell are still found.
    FakeDpkg() : path_(qgetenv("PATH"))
    {
        WriteFile(tools_.filePath("dpkg"),
                  "#!/bin/sh\n"
                  "[ \"$1\" = -S ] || exit 2\n"
                  "if [ -n \"$KV_OWNED\" ]; then\n"
                  "  case \"$2\" in \"$KV_OWNED\"*) echo \"kestrin-vorlane: $2\"; exit 0 ;; esac\n"
                  "fi\n"
                  "echo \"dpkg-query: no path found matching pattern $2\" >&2\n"
                  "exit 1\n");
        // A freshly written file has no execute bit, and without one the PATH search would pass
        // over the script and reach a real dpkg.
        QFile::setPermissions(tools_.filePath("dpkg"), QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PATH", (tools_.path() + ":").toLocal8Bit() + path_);
    }
    // Environment variables belong to the whole process, so they are put back here, or later tests
    // would look for dpkg in a folder that is gone.
    ~FakeDpkg()
    {
        qputenv("PATH", path_);
        qunsetenv("KV_OWNED");
    }
    // The match is a plain text prefix, so a folder covers itself and what lies under it, while
    // the path of a file does not cover its parent folders. Each call replaces the prefix set
    // before.
    void Owns(const QString& prefix) { qputenv("KV_OWNED", QFile::encodeName(prefix)); }

private:
    QTemporaryDir tools_;
    QByteArray path_;
};

class UpdateInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = CopyStagedTree(install_.path());
        before_ = TreeDigest(root_);
    }

    // A null signature means that no signature file exists. The file from an earlier call is
    // removed first, because one test calls this repeatedly with the same download folder and a
    // stale signature would hide that case.
    InstallResult Install(const QByteArray& zip, const QByteArray* signature, const QString& key,
                          RenameFunction rename = {})
    {
        InstallRequest request;
        request.ArchivePath = downloads_.filePath("KestrinVorlanePhotoRecovery.zip");
        request.SignaturePath = downloads_.filePath("KestrinVorlanePhotoRecovery.zip.sig");
        WriteFile(request.ArchivePath, zip);
        QFile::remove(request.SignaturePath);
        if (signature) WriteFile(request.SignaturePath, *signature);
        request.PublicKeyBase64 = key;
        request.ExecutablePath = root_ + "/" + kStagedExecutable;
        request.Rename = std::move(rename);
        return InstallUpdate(request);
    }
    InstallResult InstallSigned(const QByteArray& zip, RenameFunction rename = {})
    {
        const QByteArray signature = Sign(zip);
        return Install(zip, &signature, ReleaseKey().PublicBase64, std::move(rename));
    }

    // The installed tree is as it was, and nothing is left beside it.
    void ExpectUntouched()
    {
        EXPECT_EQ(DigestChanges(before_, TreeDigest(root_)), QStringList());
        EXPECT_EQ(Beside(), QStringList{"stage"});
    }
    QStringList Beside() const
    {
        return QDir(install_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    FakeDpkg dpkg_;
    QTemporaryDir install_, downloads_;
    QString root_;
    Digest before_;
};

// rename(2) that fails at the chosen calls (counted from 1).
RenameFunction FailingRename(std::vector<int> failAt)
{
    // A std::function may be copied on its way into the installer; the shared counter makes the
    // copies count the same sequence of calls.
    auto calls = std::make_shared<int>(0);
    return [calls, failAt](const QString& from, const QString& to) {
        // The counter goes up before the search, so the first call is number 1. With {2, 3} the
        // first call really renames, the next two fail, and later ones work again.
        if (std::find(failAt.begin(), failAt.end(), ++*calls) != failAt.end()) {
            errno = EIO;
            return -1;
        }
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
    };
}

// The list is taken by value, so the caller's items stay as they are. Index 2 puts the extra entry
// after the two folder entries and before the first file, so the bad entry sits among good ones;
// the list needs at least two items.
QList<ZipItem> With(QList<ZipItem> items, const ZipItem& extra)
{
    items.insert(2, extra);
    return items;
}

}  // namespace

TEST_F(UpdateInstallTest, AVerifiedUpdateReplacesTheTree)
{
    // Trees left by an install that was cut short are cleared first.
    ASSERT_TRUE(QDir().mkpath(root_ + ".new/left"));
    ASSERT_TRUE(QDir().mkpath(root_ + ".old/left"));
    const InstallResult result = InstallSigned(MakeZip(NewTreeItems()));
    ASSERT_EQ(result.Outcome, InstallOutcome::Installed) << result.Detail.toStdString();
    EXPECT_TRUE(result.Detail.isEmpty());

    QStringList files;
    for (const auto& [path, entry] : TreeDigest(root_))
        if (!entry.startsWith("4")) files << path;  // a folder's mode starts with 4 in octal
    // The exact list shows that the tree is replaced and not merged: a file found only in the old
    // tree would appear here. The order is that of the digest's sorted map.
    EXPECT_EQ(files, QStringList({"Resources/Eula.txt", kStagedExecutable,
                                  "Resources/KestrinVorlane.app/Contents/Resources/HeaderFile.cfg",
                                  "Resources/KestrinVorlanePhotoRecovery.plist"}));
    EXPECT_EQ(ReadAll(root_ + "/" + kStagedExecutable), kNewProgram);
    // The mode comes from the archive entry, which stores 0755 for the program.
    EXPECT_EQ(ModeOf(root_ + "/" + kStagedExecutable), 0755);
    EXPECT_EQ(Beside(), QStringList{"stage"});
}

TEST_F(UpdateInstallTest, NothingIsUnpackedFromARefusedUpdate)
{
    const QByteArray good = MakeZip(NewTreeItems());
    QByteArray badSignature = Sign(good);
    // Flipping one bit leaves the length right, so the refusal has to come from checking the
    // signature itself.
    badSignature[10] = char(badSignature[10] ^ 0x01);
    const QByteArray strangerSignature = Sign(good, StrangerKey());
    const QByteArray goodSignature = Sign(good);
    // Only the address of this object matters: the loop compares pointers and turns a match into a
    // null signature.
    const QByteArray noSignature;  // stands for a signature file that is not there
    const QString top = "KestrinVorlanePhotoRecovery.app/";

    struct Row {
        const char* Name;
        InstallOutcome Outcome;
        const char* Detail;  // a word of the reason
        QByteArray Zip;
        const QByteArray* Signature;  // null: the archive is signed here
        QString Key;
    };
    const QString key = ReleaseKey().PublicBase64;
    // The first five rows vary the key or the signature over a good archive. The others carry a
    // valid signature, so their refusal must come from the contents. In "a deeper ..", the two
    // steps up cancel Resources and the top folder, which leaves plain x outside the tree.
    const Row rows[] = {
        {"no key", InstallOutcome::NotVerified, "key", good, &goodSignature, ""},
        {"a key that is not base64 DER", InstallOutcome::NotVerified, "signature", good, &goodSignature,
         "bm90IGEga2V5"},
        {"another key", InstallOutcome::NotVerified, "signature", good, &strangerSignature, key},
        {"a bad signature", InstallOutcome::NotVerified, "signature", good, &badSignature, key},
        {"no signature", InstallOutcome::NotVerified, "signature", good, &noSignature, key},
        {"../x", InstallOutcome::UnsafeArchive, "climbs", MakeZip(With(NewTreeItems(), {"../x", 'f', "out"})), {}, key},
        {"a deeper ..",
         InstallOutcome::UnsafeArchive,
         "climbs",
         MakeZip(With(NewTreeItems(), {(top + "Resources/../../x").toUtf8(), 'f', "out"})),
         {},
         key},
        {"an absolute path",
         InstallOutcome::UnsafeArchive,
         "absolute",
         MakeZip(With(NewTreeItems(), {("/" + top + "x").toUtf8(), 'f', "out"})),
         {},
         key},
        {"a symbolic link",
         InstallOutcome::UnsafeArchive,
         "link",
         MakeZip(With(NewTreeItems(), {(top + "Resources/etc").toUtf8(), 'l', "/etc"})),
         {},
         key},
        {"outside the top folder",
         InstallOutcome::UnsafeArchive,
         "outside",
         MakeZip(With(NewTreeItems(), {"Other/x", 'f', "out"})),
         {},
         key},
        {"not a zip", InstallOutcome::UnsafeArchive, "", QByteArray(4096, 'z'), {}, key},
        {"no program",
         InstallOutcome::UnsafeArchive,
         "program",
         MakeZip({{(top + "Resources/Eula.txt").toUtf8(), 'f', "text"}}),
         {},
         key},
        {"a program that cannot run",
         InstallOutcome::UnsafeArchive,
         "cannot be run",
         MakeZip({{(top + kStagedExecutable).toUtf8(), 'f', kNewProgram, 0644}}),
         {},
         key},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Declared outside the choice below, because the chosen pointer may refer to it until
        // Install returns.
        const QByteArray signedHere = row.Signature ? QByteArray() : Sign(row.Zip);
        const QByteArray* signature = !row.Signature                  ? &signedHere
                                      : row.Signature == &noSignature ? nullptr
                                                                      : row.Signature;
        const InstallResult result = Install(row.Zip, signature, row.Key);
        EXPECT_EQ(result.Outcome, row.Outcome) << result.Detail.toStdString();
        EXPECT_TRUE(result.Detail.contains(row.Detail)) << result.Detail.toStdString();
        ExpectUntouched();
        // Where "../x" would land if it were unpacked from a folder beside the installed tree.
        EXPECT_FALSE(QFile::exists(install_.path() + "/x"));
    }
}

TEST_F(UpdateInstallTest, AFailedSwapPutsTheOldTreeBack)
{
    const QByteArray zip = MakeZip(NewTreeItems());
    // The swap first moves the old tree aside to .old and then moves the new one into place.
    // Failing call 1 leaves nothing to undo; failing call 2 needs a third rename to bring the old
    // tree back. The second round relies on the first having left the tree intact.
    for (int step : {1, 2}) {
        SCOPED_TRACE(step);
        const InstallResult result = InstallSigned(zip, FailingRename({step}));
        EXPECT_EQ(result.Outcome, InstallOutcome::SwapFailed) << result.Detail.toStdString();
        ExpectUntouched();
    }
    // When even the way back fails, the old tree is whole and the user is told where.
    const InstallResult result = InstallSigned(zip, FailingRename({2, 3}));
    // Call 1 has moved the tree to .old, call 2 fails to bring in the new one and call 3 fails to
    // restore the old one. The root is then missing, so the message has to name the folder that
    // still holds the user's files.
    EXPECT_EQ(result.Outcome, InstallOutcome::SwapUndone);
    EXPECT_TRUE(result.Detail.contains(root_ + ".old")) << result.Detail.toStdString();
    EXPECT_EQ(DigestChanges(before_, TreeDigest(root_ + ".old")), QStringList());
    EXPECT_EQ(Beside(), QStringList{"stage.old"});
}

TEST_F(UpdateInstallTest, AReadOnlyRootIsRefusedBeforeUnpacking)
{
    const QByteArray root = QFile::encodeName(root_);
    // A read-only mount is used because mounting needs privileges, and a privileged user is not
    // held back by permission bits. Binding the folder onto itself makes it a mount of its own
    // that can be changed separately.
    if (mount(root.constData(), root.constData(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount: " << std::strerror(errno);
    // Linux ignores the read-only flag when a bind mount is first made, so it takes this second
    // call.
    const int remounted = mount(nullptr, root.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
    // Saved at once, since the install and the unmount below may overwrite errno.
    const int error = errno;
    InstallResult result;
    if (remounted == 0) result = InstallSigned(MakeZip(NewTreeItems()));
    // Unmounted before the first assertion, because a failed ASSERT returns from the test and
    // would leave the mount behind, blocking removal of the temporary folder.
    umount2(root.constData(), MNT_DETACH);
    ASSERT_EQ(remounted, 0) << std::strerror(error);
    EXPECT_EQ(result.Outcome, InstallOutcome::NotWritable) << result.Detail.toStdString();
    ExpectUntouched();
}

TEST_F(UpdateInstallTest, ARootThatAPackageOwnsIsRefused)
{
    const QByteArray zip = MakeZip(NewTreeItems());
    dpkg_.Owns(root_);
    const InstallResult owned = InstallSigned(zip);
    EXPECT_EQ(owned.Outcome, InstallOutcome::PackageOwned) << owned.Detail.toStdString();
    ExpectUntouched();
    // A package that owns the program but not its folder.
    dpkg_.Owns(root_ + "/" + kStagedExecutable);
    // The prefix is now longer than the root's path, so asking about the root alone finds no
    // owner; the program's own path has to be looked up as well.
    EXPECT_EQ(InstallSigned(zip).Outcome, InstallOutcome::PackageOwned);
    ExpectUntouched();
    // The same fake owning something else lets the install through.
    dpkg_.Owns("/usr/share/kestrin-vorlane");
    // The control case: it shows that the refusals above came from ownership and not from the fake
    // dpkg merely being there.
    const InstallResult mine = InstallSigned(zip);
    EXPECT_EQ(mine.Outcome, InstallOutcome::Installed) << mine.Detail.toStdString();
}

TEST(UpdateInstallRoot, IsFourFoldersUpFromTheExecutablesFolder)
{
    const QString base = QDir::tempPath() + "/kv-root";
    // From the MacOS folder the four steps are Contents, the .app folder, Resources and the root.
    // Both accepted rows have this shape, one with a space in the bundle's name. The others break
    // one part each: a wrong folder name, a bundle with nothing before .app, the file system's top
    // as root, or a path with no bundle at all.
    const std::pair<QString, QString> rows[] = {
        {base + "/stage/" + kStagedExecutable, base + "/stage"},
        {base + "/stage/Resources/Kestrin Vorlane.app/Contents/MacOS/KestrinVorlane", base + "/stage"},
        {base + "/stage/Resources/KestrinVorlane.app/Contents/Other/KestrinVorlane", ""},
        {base + "/stage/Other/KestrinVorlane.app/Contents/MacOS/KestrinVorlane", ""},
        {base + "/stage/Resources/.app/Contents/MacOS/KestrinVorlane", ""},
        {"/Resources/KestrinVorlane.app/Contents/MacOS/KestrinVorlane", ""},
        {"/usr/bin/kestrin-vorlane", ""},
    };
    for (const auto& [exe, root] : rows) {
        SCOPED_TRACE(exe.toStdString());
        EXPECT_EQ(InstallRootFor(exe), root);
    }
    // The staged tree of this build, whose Resources folder the program's
    // data comes from; never the build folder that holds it.
    const QString build = qEnvironmentVariable("KV_BINARY_DIR");
    const QString staged = build + "/stage/" + kStagedExecutable;
    EXPECT_EQ(InstallRootFor(staged), build + "/stage");
    // Ties two separate derivations together: the folder an update replaces must be the one the
    // program reads its data from, or an update would leave the old data in use.
    EXPECT_EQ(InstallRootFor(staged) + "/Resources", DeriveDataPaths(QFileInfo(staged).path()).Resources);
}
