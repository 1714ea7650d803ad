// FAT32 and exFAT volumes whose directory clusters fail with EIO (the faulty
// FUSE server, as a file and through a read-only loop device): every photo
// whose own sectors read comes back with its bytes, named where its entry
// survives and carved where the failing cluster held it, and the scan ends
// with status 1. Needs root, FUSE and loop devices; skipped without.
#include "FaultyMedia.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

const QString& Fixtures()
{
    static const QString dir =
        ::geteuid() == 0 ? RunFixtureScript(QStringLiteral("failing_media/make_fat_dirs.sh"), 600000) : QString();
    return dir;
}

std::set<uint64_t> BadSectors(const QString& caseName)
{
    std::set<uint64_t> bad;
    for (const QByteArray& n :
         ReadAll(Fixtures() + QLatin1Char('/') + caseName + QStringLiteral(".bad")).simplified().split(' '))
        if (!n.isEmpty()) bad.insert(n.toULongLong());
    return bad;
}

struct Case {
    const char* Name;
    const char* Image;
    // Files that must come back at their own path (their entries lie elsewhere).
    std::vector<const char*> Named;
};

const Case kCases[] = {
    {"fat32-root", "fat32.img", {}},
    {"fat32-folder", "fat32.img", {"P1.JPG", "P8.JPG", "DCIM/100TEST/IMG_0030.JPG"}},
    {"exfat-root", "exfat.img", {}},
    {"exfat-folder", "exfat.img", {"P1.JPG", "P8.JPG"}},
};

void CheckScan(const Case& c, const QString& source, const std::map<QString, QByteArray>& tree, const char* how)
{
    SCOPED_TRACE(std::string(c.Name) + ", " + how);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString dir = out.filePath(QStringLiteral("x"));
    const ProcessResult r =
        Exec(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), QStringLiteral("--extract"), dir, source});
    const std::string err = r.Err.toStdString();
    EXPECT_EQ(r.Status, 1) << err;
    const std::map<QString, QByteArray> saved = FilesBelow(dir);
    std::set<QByteArray> bytes;
    for (const auto& [path, b] : saved) bytes.insert(b);
    for (const auto& [path, b] : tree)
        EXPECT_TRUE(bytes.count(b)) << path.toStdString() << " does not come back\n" << err;
    for (const char* named : c.Named) {
        const auto it = saved.find(QString::fromLatin1(named));
        ASSERT_NE(it, saved.end()) << named << " is not saved at its path\n" << err;
        EXPECT_TRUE(it->second == tree.at(QString::fromLatin1(named))) << named;
    }
}

}  // namespace

TEST(FailingDirectories, EveryPhotoWhoseDataReadsComesBack)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for FUSE, loop devices and the fixture's mounts";
    ASSERT_FALSE(Fixtures().isEmpty());
    const std::map<QString, QByteArray> tree = FilesBelow(Fixtures() + QStringLiteral("/src"));
    ASSERT_EQ(tree.size(), 38u);
    for (const Case& c : kCases) {
        const std::set<uint64_t> bad = BadSectors(QString::fromLatin1(c.Name));
        ASSERT_FALSE(bad.empty()) << c.Name;
        QTemporaryDir mnt;
        FaultyMount fuse(Fixtures() + QLatin1Char('/') + QLatin1String(c.Image), bad,
                         mnt.filePath(QStringLiteral("m")));
        if (!fuse.Why().empty()) GTEST_SKIP() << fuse.Why();
        CheckScan(c, fuse.Image(), tree, "as a file");
        ReadOnlyLoop loop(fuse.Image());
        if (loop.Device().isEmpty()) {
            ADD_FAILURE() << "no loop device over the FUSE file";
            continue;
        }
        CheckScan(c, loop.Device(), tree, "through a loop device");
    }
}
