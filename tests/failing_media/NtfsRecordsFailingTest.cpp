// An NTFS volume two of whose MFT records fail with EIO (the faulty FUSE
// server, as a file and through a read-only loop device): their photos are
// still listed from the folder's index, and their bytes come back carved,
// since no record that reads claims their clusters; every other photo comes
// back at its path, and the scan ends with status 1. Needs root, FUSE and
// loop devices; skipped without.
#include "FaultyMedia.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

const QString& Fixtures()
{
    static const QString dir =
        ::geteuid() == 0 ? RunFixtureScript(QStringLiteral("failing_media/make_ntfs_records.sh"), 600000) : QString();
    return dir;
}

void CheckScan(const QString& source, const std::map<QString, QByteArray>& tree, const char* how)
{
    SCOPED_TRACE(how);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString dir = out.filePath(QStringLiteral("x"));
    const ProcessResult r =
        Exec(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), QStringLiteral("--extract"), dir, source});
    const std::string err = r.Err.toStdString();
    EXPECT_EQ(r.Status, 1) << err;
    // The failed records' photos are listed, from the index.
    EXPECT_TRUE(r.Out.contains("\tIMG_0005.JPG\t")) << r.Out.constData();
    EXPECT_TRUE(r.Out.contains("\tIMG_0012.JPG\t")) << r.Out.constData();
    const std::map<QString, QByteArray> saved = FilesBelow(dir);
    std::set<QByteArray> bytes;
    for (const auto& [path, b] : saved) bytes.insert(b);
    for (const auto& [path, b] : tree) {
        EXPECT_TRUE(bytes.count(b)) << path.toStdString() << " does not come back\n" << err;
        if (path.endsWith(QLatin1String("IMG_0005.JPG")) || path.endsWith(QLatin1String("IMG_0012.JPG"))) continue;
        const auto it = saved.find(path);
        ASSERT_NE(it, saved.end()) << path.toStdString() << " is not saved at its path\n" << err;
        EXPECT_TRUE(it->second == b) << path.toStdString();
    }
}

}  // namespace

TEST(FailingMftRecords, EveryPhotoWhoseDataReadsComesBack)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for FUSE, loop devices and the fixture's mount";
    ASSERT_FALSE(Fixtures().isEmpty());
    const std::map<QString, QByteArray> tree = FilesBelow(Fixtures() + QStringLiteral("/src"));
    ASSERT_EQ(tree.size(), 24u);
    std::set<uint64_t> bad;
    for (const QByteArray& n : ReadAll(Fixtures() + QStringLiteral("/ntfs-records.bad")).simplified().split(' '))
        if (!n.isEmpty()) bad.insert(n.toULongLong());
    ASSERT_EQ(bad.size(), 4u);
    QTemporaryDir mnt;
    FaultyMount fuse(Fixtures() + QStringLiteral("/ntfs.img"), bad, mnt.filePath(QStringLiteral("m")));
    if (!fuse.Why().empty()) GTEST_SKIP() << fuse.Why();
    CheckScan(fuse.Image(), tree, "as a file");
    ReadOnlyLoop loop(fuse.Image());
    if (loop.Device().isEmpty()) {
        ADD_FAILURE() << "no loop device over the FUSE file";
        return;
    }
    CheckScan(loop.Device(), tree, "through a loop device");
}
