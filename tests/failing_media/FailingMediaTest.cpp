// FAT32, exFAT, NTFS and GPT volumes read through a source whose chosen
// sectors fail with EIO, as a file and through a read-only loop device on
// it: every readable file comes back whole, the files that hold bad sectors
// come back zero-filled there and are named, and the bad sectors named are
// exactly the bad ones. Needs root, FUSE and loop devices; skipped without.
#include "FaultyMedia.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

constexpr uint64_t kSector = 512;

// The fixture volumes and the tree copied into them, made once.
const QString& Fixtures()
{
    static const QString dir =
        ::geteuid() == 0 ? RunFixtureScript(QStringLiteral("failing_media/make_volumes.sh"), 600000) : QString();
    return dir;
}

uint64_t Le(const QByteArray& b, qsizetype at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | uint8_t(b.at(at + i));
    return v;
}

// The first sector of a file's data in an image, found by its bytes (the
// fixture's files are random, and each lies in one run on a fresh volume).
uint64_t DataSector(const QByteArray& image, const QByteArray& file)
{
    const qsizetype at = image.indexOf(file.left(qsizetype(kSector)));
    EXPECT_GE(at, 0);
    EXPECT_EQ(at % qsizetype(kSector), 0);
    EXPECT_EQ(image.mid(at, file.size()), file) << "the file is not in one run";
    return at < 0 ? 0 : uint64_t(at) / kSector;
}

struct Picked {
    std::set<uint64_t> Bad;
    std::map<QString, std::set<uint64_t>> Hit;  // file -> its sectors (from 0) that are bad
    std::set<QString> Lost;                     // files whose directory entries were bad
};

// Sectors in file data: the first two of one file, one in the middle of
// another, three of a third, the last (partial) sector of a fourth, one more.
Picked InFileData(const QByteArray& image, const std::map<QString, QByteArray>& tree)
{
    const std::pair<const char*, std::vector<uint64_t>> picks[] = {
        {"DCIM/100CAM/IMG_0003.JPG", {0, 1}}, {"Music/Song 2.mp3", {30}},        {"Photo_3.jpg", {0, 87, 188}},
        {"Video/Clip 4.mov", {UINT64_MAX}},   {"DCIM/100CAM/IMG_0010.JPG", {5}},
    };
    Picked p;
    for (const auto& [name, sectors] : picks) {
        const QByteArray& file = tree.at(QString::fromUtf8(name));
        const uint64_t first = DataSector(image, file);
        for (uint64_t s : sectors) {
            const uint64_t k = s == UINT64_MAX ? (uint64_t(file.size()) - 1) / kSector : s;
            p.Bad.insert(first + k);
            p.Hit[QString::fromUtf8(name)].insert(k);
        }
    }
    return p;
}

Picked One(uint64_t sector) { return Picked{{sector}, {}, {}}; }

// The second sector of the photo folder's cluster: the files whose short
// entries lie in it are lost, the others of the folder, before and after
// it in the same cluster, must not be.
Picked FolderSector(const QByteArray& image, const std::map<QString, QByteArray>&)
{
    // The folder's first sector: its dot entry, then entries of photos.
    qsizetype at = -1;
    for (qsizetype k = image.indexOf(".          \x10"); k >= 0 && at < 0; k = image.indexOf(".          \x10", k + 1))
        if (k % qsizetype(kSector) == 0 && image.mid(k, 4096).contains("IMG_0")) at = k;
    EXPECT_GE(at, 0);
    const uint64_t sector = uint64_t(at) / kSector + 1;
    Picked p{{sector}, {}, {}};
    const QByteArray s = image.mid(qsizetype(sector * kSector), qsizetype(kSector));
    for (qsizetype e = 0; e + 32 <= s.size(); e += 32)
        if (s.mid(e, 4) == "IMG_")
            p.Lost.insert("DCIM/100CAM/" + QString::fromLatin1(s.mid(e, 8)) + "." +
                          QString::fromLatin1(s.mid(e + 8, 3)));
    EXPECT_FALSE(p.Lost.empty());
    EXPECT_LT(p.Lost.size(), 20u);
    return p;
}

// The same on exFAT: the entry sets of the photo folder that touch the
// second sector of its cluster are lost.
Picked ExFatFolderSector(const QByteArray& image, const std::map<QString, QByteArray>&)
{
    const qsizetype heap = qsizetype(Le(image, 88, 4) * kSector), cluster = qsizetype(kSector) << image.at(109);
    const QByteArray name = QByteArray::fromRawData(reinterpret_cast<const char*>(u"IMG_0001.JPG"), 24);
    const qsizetype found = image.indexOf(name);
    EXPECT_GT(found, heap);
    const qsizetype first = heap + (found - heap) / cluster * cluster;
    const uint64_t sector = uint64_t(first) / kSector + 1;
    const qsizetype badFrom = qsizetype(sector * kSector), badTo = badFrom + qsizetype(kSector);
    Picked p{{sector}, {}, {}};
    for (qsizetype at = first; at + 32 <= first + cluster;) {
        if (uint8_t(image.at(at)) != 0x85) {
            at += 32;
            continue;
        }
        const qsizetype end = at + 32 * (1 + qsizetype(uint8_t(image.at(at + 1))));
        QString n;
        for (qsizetype e = at + 64; e < end; e += 32)
            n += QString::fromUtf16(reinterpret_cast<const char16_t*>(image.constData() + e + 2), 15);
        n.truncate(uint8_t(image.at(at + 32 + 3)));
        if (at < badTo && end > badFrom) p.Lost.insert("DCIM/100CAM/" + n);
        at = end;
    }
    EXPECT_FALSE(p.Lost.empty());
    EXPECT_LT(p.Lost.size(), 20u);
    return p;
}

uint64_t FatReserved(const QByteArray& image) { return Le(image, 14, 2); }

uint64_t MftSector(const QByteArray& image) { return Le(image, 48, 8) * Le(image, 13, 1) * Le(image, 11, 2) / kSector; }

struct Case {
    const char* Name;
    const char* Image;
    std::function<Picked(const QByteArray&, const std::map<QString, QByteArray>&)> Pick;
};

const Case kCases[] = {
    {"FAT32 file data", "fat32.img", InFileData},
    {"exFAT file data", "exfat.img", InFileData},
    {"NTFS file data", "ntfs.img", InFileData},
    {"FAT32 boot sector", "fat32.img", [](auto&, auto&) { return One(0); }},
    {"exFAT boot sector", "exfat.img", [](auto&, auto&) { return One(0); }},
    {"NTFS boot sector", "ntfs.img", [](auto&, auto&) { return One(0); }},
    {"FAT32 FSInfo sector, in the probe area", "fat32.img", [](auto&, auto&) { return One(1); }},
    {"FAT32 backup boot sector, in the probe area", "fat32.img", [](auto&, auto&) { return One(6); }},
    {"FAT32 first sector of the first FAT", "fat32.img", [](auto& i, auto&) { return One(FatReserved(i)); }},
    {"FAT32 a used sector of the first FAT", "fat32.img", [](auto& i, auto&) { return One(FatReserved(i) + 5); }},
    {"exFAT boot checksum sector", "exfat.img", [](auto&, auto&) { return One(11); }},
    {"NTFS first record of the MFT", "ntfs.img", [](auto& i, auto&) { return One(MftSector(i)); }},
    {"NTFS second record of the MFT", "ntfs.img", [](auto& i, auto&) { return One(MftSector(i) + 2); }},
    {"FAT16 a sector of a folder's cluster", "fat16.img", FolderSector},
    {"exFAT a sector of a folder's cluster", "exfat.img", ExFatFolderSector},
    {"GPT protective MBR", "gpt.img", [](auto&, auto&) { return One(0); }},
    {"GPT primary header", "gpt.img", [](auto&, auto&) { return One(1); }},
    {"GPT primary entries", "gpt.img", [](auto&, auto&) { return One(2); }},
    {"GPT the volume's boot sector", "gpt.img", [](auto&, auto&) { return One(2048); }},
};

std::set<uint64_t> NamedSectors(const QByteArray& err)
{
    std::set<uint64_t> named;
    for (const QByteArray& line : err.split('\n')) {
        const qsizetype at = line.indexOf("read as zeros: ");
        if (!line.contains("unreadable sector(s)") || at < 0) continue;
        // Single sectors and runs (FIRST-LAST).
        for (const QByteArray& n : line.mid(at + 15).split(' ')) {
            if (n.isEmpty()) continue;
            const qsizetype dash = n.indexOf('-');
            const uint64_t first = n.left(dash < 0 ? n.size() : dash).toULongLong();
            const uint64_t last = dash < 0 ? first : n.mid(dash + 1).toULongLong();
            for (uint64_t s = first; s <= last && s - first < 100000; ++s) named.insert(s);
        }
    }
    return named;
}

void CheckScan(const Case& c, const QString& source, const Picked& p, const std::map<QString, QByteArray>& tree,
               const char* how)
{
    SCOPED_TRACE(std::string(c.Name) + ", " + how);
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString dir = out.filePath(QStringLiteral("x"));
    ProcessResult r =
        Exec(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), QStringLiteral("--extract"), dir, source});
    const std::string err = r.Err.toStdString();
    EXPECT_EQ(r.Status, 1) << err;
    EXPECT_EQ(NamedSectors(r.Err), p.Bad) << err;
    for (const auto& [path, bytes] : tree) {
        if (p.Lost.count(path)) continue;
        QByteArray want = bytes;
        const auto hit = p.Hit.find(path);
        if (hit != p.Hit.end())
            for (uint64_t k : hit->second) {
                const qsizetype at = qsizetype(k * kSector);
                const qsizetype n = std::min<qsizetype>(qsizetype(kSector), want.size() - at);
                want.replace(at, n, QByteArray(n, '\0'));
            }
        const QString saved = dir + QLatin1Char('/') + path;
        EXPECT_TRUE(QFile::exists(saved)) << path.toStdString() << "\n" << err;
        EXPECT_TRUE(ReadAll(saved) == want) << path.toStdString() << " differs";
        // Only the files that hold bad sectors are named as not recovered whole.
        const QByteArray name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8();
        EXPECT_EQ(r.Err.contains(name + " is not/partially recovered"), hit != p.Hit.end()) << path.toStdString();
    }
}

}  // namespace

TEST(FailingMedia, EveryReadableFileComesBackAndOnlyTheBadSectorsAreLost)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for FUSE, loop devices and the fixture's mounts";
    ASSERT_FALSE(Fixtures().isEmpty());
    const std::map<QString, QByteArray> tree = FilesBelow(Fixtures() + QStringLiteral("/src"));
    ASSERT_EQ(tree.size(), 35u);
    for (const Case& c : kCases) {
        const QString backing = Fixtures() + QLatin1Char('/') + QLatin1String(c.Image);
        const QByteArray image = ReadAll(backing);
        const Picked p = c.Pick(image, tree);
        QTemporaryDir mnt;
        FaultyMount fuse(backing, p.Bad, mnt.filePath(QStringLiteral("m")));
        if (!fuse.Why().empty()) GTEST_SKIP() << fuse.Why();
        CheckScan(c, fuse.Image(), p, tree, "as a file");
        ReadOnlyLoop loop(fuse.Image());
        if (loop.Device().isEmpty()) {
            ADD_FAILURE() << "no loop device over the FUSE file";
            continue;
        }
        CheckScan(c, loop.Device(), p, tree, "through a loop device");
    }
}
