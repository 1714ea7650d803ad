// kvscan's write paths against every route by which a write may reach the
// scanned image: a fusefat mount (whose mount names no device), a second
// loop device over the image, an offset loop device over one of its
// partitions, and the image file itself. Each is refused with status 2
// before anything is made, and the image's checksum stays; another volume
// of the same disk is only warned about. Needs root, loop devices and FUSE.
#include "tests/TestProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

QString Tool(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    const ProcessResult r = Exec(program, args);
    if (ok) *ok = r.Status == 0;
    return QString::fromUtf8(r.Out).trimmed();
}

QByteArray Checksum(const QString& path)
{
    ::sync();
    return QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex();
}

// Undoes what was set up, last first, however the test ends.
class Undo {
public:
    ~Undo()
    {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
    }
    void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps_;
};

QString Attach(Undo& undo, const QStringList& args)
{
    bool ok = false;
    const QString dev = Tool(QStringLiteral("losetup"), QStringList{"-f", "--show"} + args, &ok);
    if (!ok || !dev.startsWith(QLatin1String("/dev/loop"))) return {};
    undo.Add([dev] { Exec(QStringLiteral("losetup"), {"-d", dev}); });
    return dev;
}

bool Mount(Undo& undo, const QString& program, const QStringList& args, const QString& at)
{
    QDir().mkpath(at);
    if (Exec(program, args + QStringList{at}).Status != 0) return false;
    undo.Add([at] {
        for (int tries = 0; tries < 50 && Exec(QStringLiteral("umount"), {at}).Status != 0; ++tries) usleep(100000);
    });
    return true;
}

TEST(KvscanRoutes, EveryRouteIntoTheScannedImageIsRefusedAndAnotherVolumeWarned)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for losetup and mount";
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no /dev/loop-control";
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) GTEST_SKIP() << "no /dev/fuse";
    QTemporaryDir dir;
    Undo undo;
    const QString img = dir.filePath("disk.img");
    // Two volumes: sectors 2048-26623 and 26624 to the end (32 MiB).
    bool ok = false;
    Tool(QStringLiteral("truncate"), {"-s", "32M", img}, &ok);
    ASSERT_TRUE(ok);
    {
        QProcess sfdisk;
        sfdisk.start(QStringLiteral("sfdisk"), {QStringLiteral("-q"), img});
        sfdisk.write("label: dos\nstart=2048, size=24576, type=6\nstart=26624, type=83\n");
        sfdisk.closeWriteChannel();
        ASSERT_TRUE(sfdisk.waitForFinished(60000));
        ASSERT_EQ(sfdisk.exitCode(), 0) << sfdisk.readAllStandardError().constData();
    }
    const QString disk = Attach(undo, {"-P", img});
    ASSERT_FALSE(disk.isEmpty()) << "losetup -P failed";
    // The partitions' nodes, made here: no udev may run to make them in /dev.
    const QString node = QFileInfo(disk).fileName();
    QStringList parts;
    for (const QString& n : {node + "p1", node + "p2"}) {
        const QString sys = "/sys/block/" + node + "/" + n + "/dev";
        for (int tries = 0; tries < 100 && !QFileInfo::exists(sys); ++tries) {
            // The kernel's scan at attach may miss the table; partx asks again.
            if (tries == 10) Exec(QStringLiteral("partx"), {"-a", disk});
            usleep(20000);
        }
        const QStringList numbers = QString::fromUtf8(ReadAll(sys)).trimmed().split(QLatin1Char(':'));
        ASSERT_EQ(numbers.size(), 2) << "the partitions of " << disk.toStdString() << " did not appear";
        parts << dir.filePath(n);
        Tool(QStringLiteral("mknod"), {parts.last(), "b", numbers[0], numbers[1]}, &ok);
        ASSERT_TRUE(ok) << "mknod " << parts.last().toStdString();
    }
    const QString p1 = parts[0], p2 = parts[1];
    // FAT on partition 1 for fusefat, ext2 on partition 2 for the kernel.
    Tool(QStringLiteral("mkfs.vfat"), {"-F", "16", p1}, &ok);
    ASSERT_TRUE(ok) << "mkfs.vfat";
    // Inode tables zeroed now: the kernel would otherwise zero them after the mount.
    Tool(QStringLiteral("mkfs.ext2"), {"-q", "-F", "-E", "lazy_itable_init=0", p2}, &ok);
    ASSERT_TRUE(ok) << "mkfs.ext2";
    // A second loop device (read-only) and an offset loop over partition 2.
    const QString second = Attach(undo, {"-r", img});
    const QString offset = Attach(undo, {"-o", QString::number(26624 * 512), img});
    ASSERT_FALSE(second.isEmpty() || offset.isEmpty());
    const QString fuse = dir.filePath("fuse"), kernel = dir.filePath("kernel");
    ASSERT_TRUE(Mount(undo, QStringLiteral("fusefat"), {"-o", "rw+", p1}, fuse))
        << "fusefat could not mount " << p1.toStdString();
    ASSERT_TRUE(Mount(undo, QStringLiteral("mount"), {"-o", "noatime", offset}, kernel))
        << "mount " << offset.toStdString();

    // Scans saved elsewhere, for the resumes.
    auto saved = [&](const QString& source) {
        const QString file = dir.filePath(QFileInfo(source).fileName() + ".kvs");
        if (!QFileInfo::exists(file)) Exec(KV_KVSCAN, {"scan", "--fs", "raw", "--save-scan", file, source});
        return file;
    };
    struct Route {
        const char* What;
        QString Source;
        QString Into;  // a mount, or a file that the write would replace
    };
    const Route routes[] = {
        {"fusefat over a partition of the scanned loop device", disk, fuse},
        {"fusefat over a partition of the scanned image", img, fuse},
        {"a second loop device over the scanned image", second, kernel},
        {"an offset loop over a partition of the scanned image", img, kernel},
        {"the image file itself", img, img},
        {"the image file itself, scanned through a loop device", second, img},
    };
    // What each mount holds before (ext2's lost+found).
    const QStringList fuseHeld = QDir(fuse).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QStringList kernelHeld = QDir(kernel).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    auto Listed = [&](const QString& at, bool before = false) {
        if (before) return at == fuse ? fuseHeld : kernelHeld;
        return QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    const QByteArray before = Checksum(img);
    for (const Route& r : routes) {
        const bool file = r.Into == img;
        auto into = [&](const char* name) { return file ? r.Into : r.Into + "/" + name; };
        const struct {
            const char* Path;
            QStringList Args;
        } writes[] = {
            {"--extract", {"scan", "--fs", "raw", "--extract", into("out"), r.Source}},
            {"--save-scan", {"scan", "--fs", "raw", "--save-scan", into("s.kvs"), r.Source}},
            {"image OUT", {"image", r.Source, into("i.dmg")}},
            {"resume --extract", {"resume", "--extract", into("r"), saved(r.Source)}},
        };
        for (const auto& w : writes) {
            SCOPED_TRACE(std::string(r.What) + ", " + w.Path);
            const ProcessResult p = Exec(KV_KVSCAN, w.Args);
            EXPECT_EQ(p.Status, 2) << p.Err.constData();
            EXPECT_TRUE(p.Err.contains("overwrite what is lost") || p.Err.contains("is not a folder"))
                << p.Err.constData();
            if (!file) {
                EXPECT_EQ(Listed(r.Into), Listed(r.Into, true)) << "made on the route";
            }
        }
        EXPECT_EQ(Checksum(img), before) << r.What << ": the scanned image was written";
    }

    // Another volume of the same disk: said, and written.
    const struct {
        const char* What;
        QStringList Args;
        QString Made;
    } warned[] = {
        {"a scan of partition 1, saved on partition 2",
         {"scan", "--save-scan", kernel + "/a.kvs", p1},
         kernel + "/a.kvs"},
        {"volume 1 of the image, saved on partition 2",
         {"scan", "--volume", "1", "--save-scan", kernel + "/b.kvs", img},
         kernel + "/b.kvs"},
    };
    for (const auto& w : warned) {
        SCOPED_TRACE(w.What);
        const ProcessResult p = Exec(KV_KVSCAN, w.Args);
        EXPECT_EQ(p.Status, 0) << p.Err.constData();
        EXPECT_TRUE(p.Err.contains("is on another volume of the scanned disk")) << p.Err.constData();
        EXPECT_TRUE(QFileInfo::exists(w.Made));
    }
}

}  // namespace
