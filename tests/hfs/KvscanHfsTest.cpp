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
    EXPECT_EQ(lines[0], QByteArray("id\tparent id\tkind\tname\tpath\tsize\tstart\tmodified\tcreated\tdeleted\tcarved\ttype label\tsaved as"));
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
