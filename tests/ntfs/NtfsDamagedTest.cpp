// kvscan over an NTFS volume written through ntfs-3g, then damaged the way
// cards are: photos deleted from folders that stay come back under those
// folders; an image cut short keeps the photos before the cut and says the
// volume runs past its end; a record wiped to zeros still lets its photo
// come back carved. Needs root and FUSE for the fixture; skipped without.
#include "tests/TestProcess.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

struct Photo {
    uint64_t Offset = 0;
    uint64_t Size = 0;
    QByteArray Bytes;
};

const QString& Fixture()
{
    static const QString dir =
        ::geteuid() == 0 ? RunFixtureScript(QStringLiteral("ntfs/make_emptied.sh"), 300000) : QString();
    return dir;
}

// Path under src -> where it lies in the image, and its bytes.
std::map<QString, Photo> Photos()
{
    std::map<QString, Photo> out;
    for (const QByteArray& line : ReadAll(Fixture() + QStringLiteral("/offsets.txt")).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 3) continue;
        const QString path = QString::fromUtf8(f[0]);
        out[path] = {f[1].toULongLong(), f[2].toULongLong(), ReadAll(Fixture() + QStringLiteral("/src/") + path)};
    }
    return out;
}

// Zeroes len bytes at off of a copy of the image; or, with len 0, cuts the copy at off.
QString Damaged(const QString& dir, const char* name, uint64_t off, uint64_t len)
{
    QByteArray img = ReadAll(Fixture() + QStringLiteral("/emptied.img"));
    if (len == 0) img.truncate(qsizetype(off));
    else img.replace(qsizetype(off), qsizetype(len), QByteArray(qsizetype(len), '\0'));
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(img) != img.size()) return {};
    return path;
}

// The byte offset of a file's MFT record, from kvscan's listing of the clean volume.
uint64_t RecordOffsetOf(const QByteArray& listing, const char* name)
{
    for (const QByteArray& line : listing.split('\n')) {
        const QList<QByteArray> c = line.split('\t');
        // A fresh small volume's MFT is one run from its cluster 4 (16 KiB).
        if (c.size() > 3 && c[3] == name) return 16384 + c[0].toULongLong() * 1024;
    }
    return 0;
}

}  // namespace

TEST(NtfsDamagedVolumes, PhotosComeBackUnderTheFoldersTheDiskStillHolds)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for the ntfs-3g mount of the fixture";
    if (Fixture().isEmpty()) GTEST_SKIP() << "ntfs-3g cannot mount here";
    const std::map<QString, Photo> photos = Photos();
    ASSERT_EQ(photos.size(), 13u);
    const QString kvscan = QStringLiteral(KV_KVSCAN);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString clean = Fixture() + QStringLiteral("/emptied.img");
    const ProcessResult listing =
        Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("ntfs"), clean});
    ASSERT_EQ(listing.Status, 0) << listing.Err.constData();
    // At least every photo sleuthkit's fls lists, under the same path.
    const ProcessResult fls = Exec(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), clean});
    if (fls.Status == 0) {
        std::set<QByteArray> ours, theirs;
        for (const QByteArray& line : listing.Out.split('\n')) {
            const QList<QByteArray> c = line.split('\t');
            if (c.size() > 4 && c[4].endsWith(".jpg")) ours.insert(c[4]);
        }
        for (const QByteArray& line : fls.Out.split('\n'))
            if (line.endsWith(".jpg")) theirs.insert(line.mid(line.indexOf('\t') + 1));
        EXPECT_EQ(theirs.size(), 13u);
        for (const QByteArray& path : theirs)
            EXPECT_TRUE(ours.count(path)) << path.constData() << "\n" << listing.Out.constData();
    }
    const uint64_t r2Record = RecordOffsetOf(listing.Out, "r2.jpg");
    ASSERT_NE(r2Record, 0u);
    const uint64_t cut = photos.at(QStringLiteral("r4.jpg")).Offset;

    struct Case {
        const char* Name;
        QString Image;
        int Status;
        // Photos that must come back at their own path; the rest of those
        // whose bytes are there may come back carved.
        std::set<QString> Named;
        std::set<QString> Carved;  // photos whose bytes come back under any name
        const char* Said;          // on stderr
    };
    std::set<QString> everyPath, beforeCut;
    for (const auto& [path, p] : photos) {
        everyPath.insert(path);
        if (p.Offset + p.Size <= cut) beforeCut.insert(path);
    }
    ASSERT_GE(beforeCut.size(), 9u);
    std::set<QString> allButR2 = everyPath;
    allButR2.erase(QStringLiteral("r2.jpg"));
    const Case cases[] = {
        {"clean", clean, 0, everyPath, {}, ""},
        {"cut", Damaged(work.path(), "cut.img", cut, 0), 1, beforeCut, {}, "runs past the end of the source"},
        {"record-zeroed",
         Damaged(work.path(), "zeroed.img", r2Record, 1024),
         1,
         allButR2,
         {QStringLiteral("r2.jpg")},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Image.isEmpty());
        const QString out = work.filePath(QStringLiteral("x-") + QLatin1String(c.Name));
        for (const QString& fs : {QStringLiteral("ntfs"), QStringLiteral("auto")}) {
            SCOPED_TRACE(fs.toStdString());
            QDir(out).removeRecursively();
            const ProcessResult r = Exec(kvscan, {QStringLiteral("scan"), QStringLiteral("--fs"), fs,
                                                  QStringLiteral("--extract"), out, c.Image});
            const std::string err = r.Err.toStdString();
            EXPECT_EQ(r.Status, c.Status) << err;
            EXPECT_TRUE(r.Err.contains(c.Said)) << err;
            EXPECT_FALSE(r.Out.contains("Lost Folder(s)")) << r.Out.constData();
            const std::map<QString, QByteArray> saved = FilesBelow(out);
            std::set<QByteArray> bytes;
            for (const auto& [path, b] : saved) bytes.insert(b);
            for (const QString& path : c.Named) {
                const auto it = saved.find(path);
                if (it == saved.end()) {
                    ADD_FAILURE() << path.toStdString() << " is not saved at its path\n" << r.Out.constData();
                    continue;
                }
                EXPECT_TRUE(it->second == photos.at(path).Bytes) << path.toStdString();
            }
            // A photo whose record is lost but whose bytes are there comes back carved.
            for (const QString& path : c.Carved) {
                EXPECT_TRUE(bytes.count(photos.at(path).Bytes)) << path.toStdString() << " does not come back\n" << err;
            }
        }
    }
}
