// kvscan's write paths against mounted loop devices: every path that lies
// on the scanned device (or on the image behind it) is refused with status 2
// before anything is made; and names an exFAT or FAT32 destination cannot
// hold (fusefat refuses all but ASCII with EPERM) are changed, listed and
// written. Needs root, loop devices, ext2 in the kernel, exfat-fuse and
// fusefat; skipped without them.
#include "tests/TestProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

bool RunTool(const QString& program, const QStringList& args) { return Spawn(program, args) == 0; }

// A FUSE daemon may still be writing its image back after umount returned:
// waits until no process names the image on its command line.
bool DaemonGone(const QString& image)
{
    for (int tries = 0; tries < 3000; ++tries) {
        bool seen = false;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            pid.toInt(&number);
            if (number && ReadAll(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline")).contains(image.toUtf8()))
                seen = true;
        }
        if (!seen) return true;
        usleep(10000);
    }
    return false;
}

QString Attach(const QString& image)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("dev"));
    if (Spawn(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, out) != 0) return {};
    return QString::fromUtf8(ReadAll(out)).trimmed();
}

// Two images, each on a loop device and mounted: ext2 through the kernel,
// exFAT through FUSE (which names its device as the mount's source).
class WritePaths : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/loop-control")) ||
            QStandardPaths::findExecutable(QStringLiteral("mount.exfat-fuse")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("mkfs.ext2")).isEmpty()) {
            skip_ = "needs root, loop devices, mkfs.ext2 and exfat-fuse";
            return;
        }
        dir_ = new QTemporaryDir();
        ext_ = Path("ext.img");
        exfat_ = Path("exfat.img");
        QDir().mkpath(Path("ext"));
        QDir().mkpath(Path("exfat"));
        if (!RunTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), ext_, exfat_}) ||
            !RunTool(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), QStringLiteral("-F"), ext_}) ||
            !RunTool(QStringLiteral("mkfs.exfat"), {exfat_})) {
            skip_ = "the images could not be made";
            return;
        }
        extDev_ = Attach(ext_);
        exfatDev_ = Attach(exfat_);
        if (extDev_.isEmpty() || exfatDev_.isEmpty()) {
            skip_ = "losetup could not attach the images";
            return;
        }
        extMounted_ = RunTool(QStringLiteral("mount"), {extDev_, Path("ext")});
        exfatMounted_ = RunTool(QStringLiteral("mount.exfat-fuse"), {exfatDev_, Path("exfat")});
        if (!extMounted_ || !exfatMounted_) skip_ = "the loop devices could not be mounted";
    }
    static void TearDownTestSuite()
    {
        if (exfatMounted_) RunTool(QStringLiteral("umount"), {Path("exfat")});
        if (extMounted_) RunTool(QStringLiteral("umount"), {Path("ext")});
        for (const QString& dev : {exfatDev_, extDev_}) {
            if (!dev.isEmpty()) RunTool(QStringLiteral("losetup"), {QStringLiteral("-d"), dev});
        }
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (skip_) GTEST_SKIP() << skip_;
    }
    static QString Path(const QString& name) { return dir_->filePath(name); }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline const char* skip_ = nullptr;
    static inline QString ext_, exfat_, extDev_, exfatDev_;
    static inline bool extMounted_ = false, exfatMounted_ = false;
};

TEST_F(WritePaths, EveryPathOnTheSourcesDeviceIsRefusedBeforeAnythingIsMade)
{
    // A scan of the loop device saved elsewhere, for the resume's --extract.
    const QString saved = Path("ext.kvs");
    const ProcessResult scan = Exec(KV_KVSCAN, {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("raw"),
                                                QStringLiteral("--save-scan"), saved, extDev_});
    ASSERT_NE(scan.Status, 2) << scan.Err.constData();
    ASSERT_TRUE(QFileInfo::exists(saved)) << scan.Err.constData();

    const QString e = Path("ext/"), x = Path("exfat/");
    struct Case {
        QStringList Args;
        QString Made;  // what must not exist afterwards
    };
    const Case cases[] = {
        // The device itself, mounted by the kernel.
        {{"scan", "--save-scan", e + "a.kvs", extDev_}, e + "a.kvs"},
        {{"scan", "--extract", e + "out", extDev_}, e + "out"},
        {{"image", extDev_, e + "a.dmg"}, e + "a.dmg"},
        // The image behind the loop device: its mount writes into the image.
        {{"scan", "--save-scan", e + "b.kvs", ext_}, e + "b.kvs"},
        {{"scan", "--extract", e + "in/deeper", ext_}, e + "in"},
        {{"image", ext_, e + "b.dmg"}, e + "b.dmg"},
        // A FUSE mount of the device.
        {{"scan", "--save-scan", x + "c.kvs", exfatDev_}, x + "c.kvs"},
        {{"image", exfat_, x + "c.dmg"}, x + "c.dmg"},
        // The saved scan's device, found again by the resume.
        {{"resume", "--extract", e + "resumed", saved}, e + "resumed"},
        // The source itself as the image.
        {{"image", ext_, ext_}, QString()},
        {{"image", extDev_, extDev_}, QString()},
    };
    const QByteArray extBefore = ReadAll(ext_).left(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.Args.join(QLatin1Char(' '))));
        const ProcessResult r = Exec(KV_KVSCAN, c.Args);
        EXPECT_EQ(r.Status, 2) << r.Err.constData();
        EXPECT_TRUE(r.Err.contains("writing there would overwrite what is lost")) << r.Err.constData();
        if (!c.Made.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.Made));
        }
    }
    EXPECT_EQ(ReadAll(ext_).left(1 << 20), extBefore) << "the source image was written";

    // A path elsewhere is taken.
    const ProcessResult ok = Exec(KV_KVSCAN, {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("raw"),
                                              QStringLiteral("--save-scan"), Path("ok.kvs"), extDev_});
    EXPECT_NE(ok.Status, 2) << ok.Err.constData();
    EXPECT_TRUE(QFileInfo::exists(Path("ok.kvs")));
}

TEST_F(WritePaths, NamesAFatOrExFatDestinationCannotHoldAreChangedAndListed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ntfs-3g")).isEmpty()) GTEST_SKIP() << "ntfs-3g missing";
    // An NTFS volume holds every character exFAT refuses (the reader lists
    // photos, sounds and movies by their names: each is a .jpg).
    const QString ntfs = Path("names.img"), mnt = Path("names");
    QDir().mkpath(mnt);
    ASSERT_TRUE(RunTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), ntfs}));
    ASSERT_TRUE(
        RunTool(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"), ntfs}));
    // ntfs-3g takes names outside ASCII in a UTF-8 locale only.
    ASSERT_TRUE(
        RunTool(QStringLiteral("env"), {QStringLiteral("LC_ALL=C.UTF-8"), QStringLiteral("ntfs-3g"), ntfs, mnt}));
    const QStringList names{"a\\b.jpg", "c:d.jpg", "e*f.jpg", "g?h.jpg",  "i\"j.jpg",
                            "k<l.jpg",  "m>n.jpg", "o|p.jpg", "plain.jpg"};
    // fusefat refuses every name outside ASCII with EPERM: those are written in ASCII.
    const QString accented = QStringLiteral("caf\u00E9.jpg"), folder = QStringLiteral("f\u00F6tos");
    bool written = QDir().mkpath(mnt + QStringLiteral("/in:side")) && QDir().mkpath(mnt + QLatin1Char('/') + folder);
    const QStringList made = QStringList(names) << accented << folder + QStringLiteral("/x.jpg");
    for (const QString& n : made) {
        QFile f(mnt + QLatin1Char('/') + n);
        written = written && f.open(QIODevice::WriteOnly) && f.write(n.toUtf8()) > 0;
    }
    QFile inner(mnt + QStringLiteral("/in:side/x?.jpg"));
    written = written && inner.open(QIODevice::WriteOnly) && inner.write("inner") > 0;
    inner.close();
    RunTool(QStringLiteral("umount"), {mnt});
    ASSERT_TRUE(written);
    ASSERT_TRUE(DaemonGone(ntfs));

    // exFAT through exfat-fuse on its loop device; FAT32 through fusefat on its image.
    const QString fat = Path("fat32.img"), fatMount = Path("fat32");
    QDir().mkpath(fatMount);
    bool fatMounted = !QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty() &&
                      RunTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("40M"), fat}) &&
                      RunTool(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32"), fat}) &&
                      RunTool(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), fat, fatMount});
    QStringList destinations{Path("exfat/saved")};
    if (fatMounted) destinations << fatMount + QStringLiteral("/saved");
    else ADD_FAILURE() << "fusefat could not mount a FAT32 image; only exFAT was tried";
    for (const QString& out : destinations) {
        SCOPED_TRACE(qPrintable(out));
        const bool fusefat = out.startsWith(fatMount);
        const ProcessResult r = Exec(KV_KVSCAN, {QStringLiteral("scan"), QStringLiteral("--extract"), out, ntfs});
        EXPECT_EQ(r.Status, 0) << r.Err.constData();
        const int files = int(names.size()) + 3;
        EXPECT_TRUE(r.Err.contains(QStringLiteral("kvscan: %1 file(s) written, 0 failed").arg(files).toUtf8()))
            << r.Err.constData();
        const QStringList want{"a-b.jpg", "c-d.jpg", "e-f.jpg", "g-h.jpg",   "i-j.jpg",
                               "k-l.jpg", "m-n.jpg", "o-p.jpg", "plain.jpg", "in-side/x-.jpg"};
        for (const QString& w : want) {
            EXPECT_TRUE(QFileInfo::exists(out + QLatin1Char('/') + w)) << qPrintable(w);
            if (w == QLatin1String("plain.jpg")) continue;
            const QString leaf = w.section(QLatin1Char('/'), -1);
            EXPECT_TRUE(r.Err.contains(("saved as " + leaf + "\n").toUtf8())) << qPrintable(w) << r.Err.constData();
        }
        const QString accentedAs = fusefat ? QStringLiteral("caf_.jpg") : accented;
        const QString folderAs = fusefat ? QStringLiteral("f_tos") : folder;
        EXPECT_EQ(ReadAll(out + QLatin1Char('/') + accentedAs), accented.toUtf8());
        EXPECT_EQ(ReadAll(out + QLatin1Char('/') + folderAs + QStringLiteral("/x.jpg")),
                  (folder + QStringLiteral("/x.jpg")).toUtf8());
        if (fusefat) {
            for (const QString& n : {accentedAs, folderAs})
                EXPECT_TRUE(r.Err.contains(("saved as " + n + "\n").toUtf8())) << qPrintable(n) << r.Err.constData();
        }
        EXPECT_EQ(ReadAll(out + QStringLiteral("/c-d.jpg")), QByteArray("c:d.jpg"));
        EXPECT_EQ(ReadAll(out + QStringLiteral("/in-side/x-.jpg")), QByteArray("inner"));
    }
    if (fatMounted) {
        RunTool(QStringLiteral("umount"), {fatMount});
        EXPECT_TRUE(DaemonGone(fat));
    }
}

// Photos whose names end in a dot or a blank, name a DOS device, begin
// with a dot, or (on FAT) hold a zero unit are listed and saved; where the
// destination cannot hold the name as it is, under a safe one, said.
TEST_F(WritePaths, UnusualNamesAreListedAndSavedUnderSafeNames)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ntfs-3g")).isEmpty()) GTEST_SKIP() << "ntfs-3g missing";
    const QString ntfs = Path("odd.img"), mnt = Path("odd"), fat = Path("odd-fat.img");
    QDir().mkpath(mnt);
    ASSERT_TRUE(RunTool(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), ntfs}));
    ASSERT_TRUE(
        RunTool(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"), ntfs}));
    ASSERT_TRUE(
        RunTool(QStringLiteral("env"), {QStringLiteral("LC_ALL=C.UTF-8"), QStringLiteral("ntfs-3g"), ntfs, mnt}));
    const QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    bool written = QDir().mkpath(mnt + QStringLiteral("/...")) && QDir().mkpath(mnt + QStringLiteral("/CON"));
    const QStringList names{"trail.jpg.", "trail2.jpg ", "CON.jpg", ".hidden.jpg", ".../x.jpg", "CON/x.jpg"};
    for (const QString& n : names) {
        QFile f(mnt + QLatin1Char('/') + n);
        written = written && f.open(QIODevice::WriteOnly) && f.write(jpeg + n.toUtf8()) > 0;
    }
    RunTool(QStringLiteral("umount"), {mnt});
    ASSERT_TRUE(written);
    ASSERT_TRUE(DaemonGone(ntfs));
    const ProcessResult made =
        Exec(QStringLiteral("bash"), {QStringLiteral(KV_FIXTURES "/save/make_fat_odd_names.sh"), fat});
    ASSERT_EQ(made.Status, 0) << made.Err.constData();

    const struct {
        QString Source;
        QString Listed;  // its path in the listing, and what the file holds
        QString Plain;   // saved as, on a Linux file system
        QString OnExFat;
    } cases[] = {
        {ntfs, "trail.jpg.", "trail.jpg.", "trail.jpg"}, {ntfs, "trail2.jpg ", "trail2.jpg ", "trail2.jpg"},
        {ntfs, "CON.jpg", "CON.jpg", "CON_.jpg"},        {ntfs, ".hidden.jpg", "-hidden.jpg", "-hidden.jpg"},
        {ntfs, ".../x.jpg", "-../x.jpg", "-/x.jpg"},     {ntfs, "CON/x.jpg", "CON/x.jpg", "CON_/x.jpg"},
        {fat, "trail.jpg.", "trail.jpg.", "trail.jpg"},  {fat, "photo_.jpg", "photo_.jpg", "photo_.jpg"},
    };
    for (const QString& source : {ntfs, fat}) {
        for (const bool exfat : {false, true}) {
            const QString out = exfat ? Path("exfat/odd-") + QFileInfo(source).baseName()
                                      : Path("plain-") + QFileInfo(source).baseName();
            SCOPED_TRACE(qPrintable(out));
            const ProcessResult r = Exec(KV_KVSCAN, {QStringLiteral("scan"), QStringLiteral("--extract"), out, source});
            EXPECT_EQ(r.Status, 0) << r.Err.constData();
            int files = 0;
            for (const auto& c : cases) {
                if (c.Source != source) continue;
                ++files;
                const QString as = exfat ? c.OnExFat : c.Plain;
                EXPECT_TRUE(r.Out.contains(("\t" + c.Listed + "\t").toUtf8()))
                    << qPrintable(c.Listed) << r.Out.constData();
                const QString content =
                    source == fat ? c.Listed.section(QLatin1Char('/'), -1).replace("photo_", "photoZ") : c.Listed;
                EXPECT_EQ(ReadAll(out + QLatin1Char('/') + as), jpeg + content.toUtf8()) << qPrintable(as);
                // A name changed on the way is said, each part of the path once.
                const QStringList want = c.Listed.split(QLatin1Char('/')), got = as.split(QLatin1Char('/'));
                for (qsizetype i = 0; i < got.size(); ++i) {
                    if (got[i] == want[i]) continue;
                    EXPECT_TRUE(r.Err.contains(("saved as " + got[i] + "\n").toUtf8()))
                        << qPrintable(got[i]) << r.Err.constData();
                }
            }
            EXPECT_TRUE(r.Err.contains(QStringLiteral("kvscan: %1 file(s) written, 0 failed").arg(files).toUtf8()))
                << r.Err.constData();
        }
    }
}

}  // namespace
