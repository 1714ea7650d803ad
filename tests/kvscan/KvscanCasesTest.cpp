// kvscan's command-line cases, each with the exit status and the message it
// must give: bad arguments (2, naming the argument), sources and ranges with
// nothing to scan (1, saying why), damaged sources that once crashed or hung
// a run, and a scan file whose item claims more bytes than its source.
#include "tests/TestProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

const QString& Fixtures()
{
    static const QString dir = RunFixtureScript(QStringLiteral("kvscan/make_hostile.sh"), 600000);
    return dir;
}

struct Case {
    const char* Args;  // space-separated; %F/ is the fixture folder
    int Status;
    const char* Message;  // a line part stderr must hold
    const char* NotSaid;  // nullptr, or a text stderr must not hold
};

QStringList ArgsOf(const char* args)
{
    QStringList out = QString::fromUtf8(args).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& a : out) a.replace(QStringLiteral("%F/"), Fixtures() + QLatin1Char('/'));
    return out;
}

uint64_t BytesUnder(const QString& dir)
{
    uint64_t n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) n += uint64_t(QFileInfo(it.next()).size());
    return n;
}

}  // namespace

TEST(KvscanCases, StatusAndMessageOfEachCase)
{
    if (QStandardPaths::findExecutable(QStringLiteral("hformat")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("sfdisk")).isEmpty())
        GTEST_SKIP() << "hfsutils or sfdisk missing";
    ASSERT_FALSE(Fixtures().isEmpty());
    const Case cases[] = {
        // Bad arguments: status 2, the argument named.
        {"", 2, "usage: kvscan", nullptr},
        {"bogus", 2, "usage: kvscan", nullptr},
        {"scan", 2, "scan needs a SOURCE", nullptr},
        {"scan --start x %F/fat.img", 2, "--start takes a whole number, not \"x\"", nullptr},
        {"scan --count -1 %F/fat.img", 2, "--count takes a whole number, not \"-1\"", nullptr},
        {"scan --volume 0 %F/fat.img", 2, "--volume takes a whole number from 1, not \"0\"", nullptr},
        {"scan --count", 2, "--count needs a value", nullptr},
        {"scan --fs zfs %F/fat.img", 2, "--fs takes auto, fat, exfat, ntfs, hfs or raw, not \"zfs\"", nullptr},
        {"scan --bogus %F/fat.img", 2, "unknown option --bogus", nullptr},
        {"scan %F/fat.img %F/one.img", 2, "is one too many", nullptr},
        {"scan --headers %F/random.cfg %F/fat.img", 2, "random.cfg is not a header file", "no files found"},
        {"resume --headers %F/random.cfg %F/fat.img", 2, "random.cfg is not a header file", nullptr},
        {"resume", 2, "resume needs a SCANFILE", nullptr},
        {"image %F/fat.img", 2, "image needs a SOURCE and an OUT image file", nullptr},
        {"image --start y %F/fat.img %F/out.dmg", 2, "--start takes a whole number, not \"y\"", nullptr},
        // A reader that cannot take a part of its volume refuses it.
        {"scan --start 8 %F/fat.img", 2, "the fat reader scans its whole volume", nullptr},
        {"scan --count 100 %F/fat.img", 2, "the fat reader scans its whole volume", nullptr},
        {"scan --fs ntfs --count 100 %F/ntfs_noruns.img", 2, "the ntfs reader scans its whole volume", nullptr},
        // Nothing to scan: status 1 and why.
        {"scan %F/empty.img", 1, "holds 0 byte(s), less than one sector", nullptr},
        {"scan %F/one.img", 1, "holds 1 byte(s), less than one sector", nullptr},
        {"scan %F/folder", 1, "is a folder, not a device or disk image", nullptr},
        {"scan %F/none.img", 1, "cannot open", nullptr},
        {"scan --count 0 %F/fat.img", 1, "--count 0 asks for no sectors of the volume", nullptr},
        {"scan --fs raw --count 0 %F/fat.img", 1, "--count 0 asks for no 512-byte sectors", nullptr},
        {"scan --fs raw --start 16384 %F/fat.img", 1, "--start 16384 lies past the end", nullptr},
        {"scan --fs hfs --count 0 %F/hfs_huge.img", 1, "--count 0 asks for no allocation blocks", nullptr},
        {"scan --volume 1 %F/mbr_zero.img", 1, "volume 1 of", "no usable FAT boot sector"},
        {"scan --volume 2 %F/fat.img", 1, "--volume 2 is not one", nullptr},
        {"image %F/folder %F/out.dmg", 1, "is a folder, not a device or disk image", nullptr},
        {"image --count 0 %F/fat.img %F/zero.dmg", 1, "--count 0 asks for no sectors", nullptr},
        {"image --start 99999 %F/fat.img %F/past.dmg", 1, "--start 99999 lies past the end", nullptr},
        {"resume %F/folder", 1, "is a folder, not a scan-information file", nullptr},
        {"resume %F/fat.img", 1, "It is not a valid scan file.", nullptr},
        // Damaged structures: the run ends, says what it met.
        {"scan --fs hfs %F/hfs_huge.img", 1, "allocation blocks of 10899968 bytes, more than the 8388608 bytes",
         nullptr},
        {"scan %F/ntfs_noruns.img", 0, "Folder 5: its index allocation maps no clusters", nullptr},
        {"scan %F/fat_cut.img", 1, "the FAT volume at sector 0 runs past the end of the source", nullptr},
        {"scan %F/fat32_cut.img", 1, "the FAT volume at sector 0 runs past the end of the source",
         "no usable FAT boot sector"},
        {"scan %F/mbr_zero.img", 0, "has 0 sectors in its partition table entry; passed over",
         "no usable FAT boot sector"},
        {"scan %F/gpt_broken.img", 0, "neither its primary nor its backup GPT header is usable", nullptr},
        {"volumes %F/gpt_broken.img", 0, "neither its primary nor its backup GPT header is usable", nullptr},
        // Every reader ends an empty result alike.
        {"scan %F/fat.img", 0, "no files found", nullptr},
        {"scan --fs raw %F/fat.img", 0, "no files found", nullptr},
        {"scan --count 99999999 %F/fat.img", 0, "no files found", nullptr},
    };
    for (const Case& c : cases) {
        QElapsedTimer t;
        t.start();
        const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), ArgsOf(c.Args), 60000);
        const std::string what = std::string("kvscan ") + c.Args + "\n" + r.Err.toStdString();
        EXPECT_EQ(r.Status, c.Status) << what;
        EXPECT_TRUE(r.Err.contains(c.Message)) << "wants \"" << c.Message << "\"\n" << what;
        if (c.NotSaid) {
            EXPECT_FALSE(r.Err.contains(c.NotSaid)) << what;
        }
        EXPECT_LT(t.elapsed(), 30000) << what;
    }
    // The NTFS walk still lists the root's entries from its index root.
    const ProcessResult ntfs = Exec(QStringLiteral(KV_KVSCAN), ArgsOf("scan %F/ntfs_noruns.img"));
    EXPECT_TRUE(ntfs.Out.contains("\tDCIM\t")) << ntfs.Out.toStdString();
    EXPECT_FALSE(QFile::exists(Fixtures() + QStringLiteral("/out.dmg")));
}

// Eight changed bytes of a scan file once made a carved item of 10^16 bytes,
// and resume --extract wrote zeros until the disk was full.
TEST(KvscanCases, ResumeLeavesOutAnItemPastItsSource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("raw.img")), headers = dir.filePath(QStringLiteral("h.cfg")),
                  scan = dir.filePath(QStringLiteral("raw.kvs")), out = dir.filePath(QStringLiteral("out"));
    const QString py = QStringLiteral("python3"), fixture = QStringLiteral(KV_CARVE_FIXTURE);
    ASSERT_EQ(Exec(py, {fixture, "image", image, "4000", "4B56545354303031", "100,1000"}).Status, 0);
    ASSERT_EQ(
        Exec(py, {fixture, "header", KV_DEFAULT_HEADER_FILE, headers, "4B56545354303031", "4", "0", "LABEL"}).Status,
        0);
    const ProcessResult saved =
        Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "raw", "--headers", headers, "--save-scan", scan, image});
    ASSERT_EQ(saved.Status, 0) << saved.Err.toStdString();
    ASSERT_TRUE(saved.Out.contains("\t4096\t100\t")) << saved.Out.toStdString();

    // The item at sector 100: its start (u64) and size (u64) side by side.
    QByteArray bytes = ReadAll(scan);
    QByteArray record(16, '\0');
    const uint64_t start = 100, size = 4096, huge = 10000000000000000ull;
    std::memcpy(record.data(), &start, 8);
    std::memcpy(record.data() + 8, &size, 8);
    const qsizetype at = bytes.indexOf(record);
    ASSERT_GT(at, 0);
    std::memcpy(bytes.data() + at + 8, &huge, 8);
    QFile f(scan);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    QElapsedTimer t;
    t.start();
    const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), {"resume", "--extract", out, scan}, 60000);
    EXPECT_EQ(r.Status, 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("1 file(s) claim more bytes than")) << r.Err.toStdString();
    EXPECT_LT(t.elapsed(), 30000);
    EXPECT_LT(BytesUnder(out), 64u * 1024);
    // The sound item is still saved whole.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/Root/Photos/LABEL/1000.LABEL")).size(), 4096);
    EXPECT_FALSE(r.Out.contains("\t100.LABEL\t")) << r.Out.toStdString();
}
