// kvscan scan --fs hfs on the HFS+ volume that xorriso writes inside an
// Apple partition map: one TSV row per JPEG, and --extract writes each one
// byte for byte as the fixture script made it.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/TestProcess.h"
#include <set>
#include <unistd.h>

namespace {

// The contents of every file under dir, as a multiset.
std::multiset<QByteArray> FilesUnder(const QString& dir, const QStringList& filters = {})
{
    std::multiset<QByteArray> all;
    QDirIterator it(dir, filters, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) all.insert(ReadAll(it.next()));
    return all;
}

// kvscan scan --fs hfs --volume 1 --extract on source: every JPEG of
// jpegDir comes out whole, and nothing else.
void ExpectVolumeOneGivesJpegs(const QString& source, const QString& jpegDir, const QString& out, const char* fsText)
{
    ASSERT_TRUE(QDir().mkpath(out));
    const ProcessResult r =
        Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "hfs", "--volume", "1", "--extract", out, source});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(fsText)) << r.Err.toStdString();
    const std::multiset<QByteArray> want = FilesUnder(jpegDir, {QStringLiteral("*.jpg")});
    const std::multiset<QByteArray> got = FilesUnder(out);
    EXPECT_FALSE(want.empty());
    EXPECT_TRUE(want == got) << "extracted " << got.size() << " of " << want.size() << " files";
}

}  // namespace

TEST(KvscanHfs, XorrisoVolumeRowsAndExtractedJpegs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        GTEST_SKIP() << "xorriso or ImageMagick missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString img = dir.filePath(QStringLiteral("hfsplus.iso")), jpegs = dir.filePath(QStringLiteral("jpeg"));
    const ProcessResult made = Exec(QStringLiteral(KV_MAKE_HFSPLUS), {img, jpegs});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));

    const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "hfs", "--extract", out, img});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("HFS+, 2048-byte allocation blocks (4 sectors each), catalog nodes of 4096 bytes"))
        << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("Process Completed")) << r.Err.toStdString();
    // --fs auto takes the HFS+ volume of the map to the same reader.
    const QString out2 = dir.filePath(QStringLiteral("out2"));
    const ProcessResult a = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "auto", "--extract", out2, img});
    EXPECT_EQ(a.Status, 0);
    EXPECT_TRUE(a.Err.contains("HFS+, 2048-byte allocation blocks")) << a.Err.toStdString();
    EXPECT_EQ(a.Out, r.Out);

    const QList<QByteArray> lines = r.Out.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(
        lines[0],
        QByteArray(
            "id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\tsaved as"));
    int files = 0;
    std::set<qint64> ids;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        ASSERT_EQ(f.size(), 13) << lines[i].toStdString();
        EXPECT_TRUE(ids.insert(f[0].toLongLong()).second) << "id used twice: " << lines[i].toStdString();
        if (f[2] != "file") continue;
        ++files;
        // A carved JPEG is named by its sector.
        EXPECT_EQ(f[3], f[6] + ".JPEG");
        EXPECT_EQ(f[4], "Root/Photos/JPEG/" + f[3]);
        EXPECT_EQ(f[10], "1");
        EXPECT_EQ(f[11], "JPEG");
    }
    EXPECT_EQ(files, 20);

    // Every JPEG the script wrote comes out whole, and nothing else.
    std::multiset<QByteArray> want, got;
    for (const QString& n : QDir(jpegs).entryList({QStringLiteral("*.jpg")}, QDir::Files))
        want.insert(ReadAll(QDir(jpegs).filePath(n)));
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) got.insert(ReadAll(it.next()));
    EXPECT_EQ(want.size(), 20u);
    EXPECT_TRUE(want == got) << "extracted " << got.size() << " files";
}

TEST(KvscanHfs, BareHformatVolume)
{
    if (QStandardPaths::findExecutable(QStringLiteral("hformat")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        GTEST_SKIP() << "hfsutils or ImageMagick missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a.jpg")), b = dir.filePath(QStringLiteral("b.jpg"));
    ASSERT_EQ(Exec(QStringLiteral("convert"), {"-size", "200x150", "plasma:fractal", "-seed", "5", a}).Status, 0);
    ASSERT_EQ(Exec(QStringLiteral("convert"), {"-size", "150x100", "plasma:fractal", "-seed", "6", b}).Status, 0);
    const QString img = dir.filePath(QStringLiteral("hfs.img"));
    const ProcessResult made = Exec(QStringLiteral(KV_MAKE_HFS), {img, "8", a, b, "--delete", "b.jpg"});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();

    // No partition map: the volume's own "BD" signature picks the HFS path,
    // asked for or found by --fs auto.
    for (const char* fs : {"hfs", "auto"}) {
        const ProcessResult r = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", fs, img});
        ASSERT_EQ(r.Status, 0) << fs << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("kvscan: HFS, ")) << fs << ": " << r.Err.toStdString();
        int jpegs = 0;
        for (const QByteArray& line : r.Out.trimmed().split('\n'))
            if (line.split('\t').value(11) == "JPEG" && line.contains("\tfile\t")) ++jpegs;
        EXPECT_EQ(jpegs, 2) << fs << ": " << r.Out.toStdString();
    }
}

TEST(KvscanHfs, HfsVolumeInAppleMap)
{
    for (const char* tool : {"hformat", "parted", "convert"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << tool << " missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString jpegs = dir.filePath(QStringLiteral("jpeg"));
    ASSERT_TRUE(QDir().mkpath(jpegs));
    const QString photo = QDir(jpegs).filePath(QStringLiteral("photo.jpg"));
    ASSERT_EQ(Exec(QStringLiteral("convert"), {"-size", "320x240", "plasma:fractal", "-seed", "9", photo}).Status, 0);
    // drAlBlSt puts block 0 some sectors after the master directory block,
    // which lies at byte 1,024 of the partition.
    const QString img = dir.filePath(QStringLiteral("mac.img"));
    const ProcessResult made = Exec(QStringLiteral(KV_MAKE_HFS), {"--apple-map", img, "8", photo});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    ExpectVolumeOneGivesJpegs(img, jpegs, dir.filePath(QStringLiteral("out")), "kvscan: HFS, ");
}

// As root: the HFS+ volume in a partition of a disk of 4,096-byte sectors,
// read through a loop device that has that sector size.
TEST(KvscanHfs, HfsPlusOnFourKilobyteSectorDisk)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
    for (const char* tool : {"xorriso", "convert", "sfdisk", "losetup"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << tool << " missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString img = dir.filePath(QStringLiteral("disk4k.img")), jpegs = dir.filePath(QStringLiteral("jpeg"));
    const ProcessResult made = Exec(QStringLiteral(KV_MAKE_HFSPLUS_4K), {img, jpegs});
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    const ProcessResult attached = Exec(QStringLiteral("losetup"), {"--sector-size", "4096", "-f", "--show", img});
    if (attached.Status != 0) GTEST_SKIP() << "losetup: " << attached.Err.toStdString();
    const QString device = QString::fromUtf8(attached.Out).trimmed();
    struct Detach {
        QString Device;
        ~Detach() { Exec(QStringLiteral("losetup"), {"-d", Device}); }
    } detach{device};

    const ProcessResult vols = Exec(QStringLiteral(KV_KVSCAN), {"volumes", device});
    ASSERT_EQ(vols.Status, 0) << vols.Err.toStdString();
    EXPECT_TRUE(vols.Out.contains("\tHFS+\t0\t256\t")) << vols.Out.toStdString();
    EXPECT_TRUE(vols.Out.contains("\t4096\t")) << vols.Out.toStdString();
    ExpectVolumeOneGivesJpegs(device, jpegs, dir.filePath(QStringLiteral("out")),
                              "HFS+, 2048-byte allocation blocks (4 sectors each)");
}

// A volume whose source ends before the blocks its header claims (an image
// cut in half), or before the sectors that end an HFS volume, is scanned as
// far as it goes, said on stderr, status 1.
TEST(KvscanHfs, VolumeCutShortIsSaid)
{
    for (const char* tool : {"xorriso", "hformat", "convert"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << tool << " missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_EQ(Exec(QStringLiteral("convert"), {"-size", "200x150", "plasma:fractal", "-seed", "5", photo}).Status, 0);
    struct Case {
        const char* Name;
        QString Image;
        QStringList Make;
        const char* FsText;
    };
    const QString plus = dir.filePath(QStringLiteral("plus.iso")), hfs = dir.filePath(QStringLiteral("hfs.img"));
    const Case cases[] = {
        {"HFS+", plus, {QStringLiteral(KV_MAKE_HFSPLUS), plus, dir.filePath(QStringLiteral("jpeg"))}, "kvscan: HFS+, "},
        {"HFS", hfs, {QStringLiteral(KV_MAKE_HFS), hfs, "8", photo}, "kvscan: HFS, "},
    };
    for (const Case& c : cases) {
        const ProcessResult made = Exec(c.Make[0], c.Make.mid(1));
        ASSERT_EQ(made.Status, 0) << c.Name << ": " << made.Err.toStdString();
        const ProcessResult whole = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "hfs", c.Image});
        EXPECT_EQ(whole.Status, 0) << c.Name << ": " << whole.Err.toStdString();
        EXPECT_FALSE(whole.Err.contains("runs past the end")) << c.Name;

        // HFS ends its volume with the alternate master directory block and
        // a reserved sector, after the blocks: one sector short is cut short too.
        QFile f(c.Image);
        const qint64 size = f.size();
        QList<std::pair<qint64, const char*>> cuts{{size - 512, "one sector short"}, {size / 2, "cut in half"}};
        if (c.Name == QLatin1String("HFS+")) cuts.removeFirst();  // the image holds more than the volume
        for (const auto& [bytes, text] : cuts) {
            SCOPED_TRACE(text);
            ASSERT_TRUE(f.resize(bytes)) << c.Name;
            const ProcessResult cut = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "hfs", c.Image});
            EXPECT_EQ(cut.Status, 1) << c.Name << ": " << cut.Err.toStdString();
            EXPECT_TRUE(cut.Err.contains("The volume runs past the end of the source: ")) << cut.Err.toStdString();
            EXPECT_TRUE(cut.Err.contains(c.FsText)) << c.Name << ": " << cut.Err.toStdString();
        }
    }
}
