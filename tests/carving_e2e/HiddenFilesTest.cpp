// No whole file is hidden behind another file's claimed size: layouts of real
// media in which a movie's media box claims past the image's end, a first
// fragment (of a baseline or progressive JPEG, or of an MJPEG AVI) runs on
// into a whole JPEG, a WAV's RIFF size covers the JPEG (or TIFF) that follows
// its first fragment, the first sectors of a Matroska and an ASF file claim
// the JPEGs after them, and a JPEG is larger than the scanned range; and
// files that hold pictures or markers inside them (an MJPEG AVI, a
// progressive JPEG, a JPEG with an EXIF thumbnail), each one file, the photo
// named by its model alone and dated by its DateTimeOriginal. kvscan carves
// each image with --extract; every file it must give is compared byte for
// byte with what was planted, and no other file may come out.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/TestProcess.h"

#include <map>

namespace {

constexpr int kTimeoutMs = 600000;

struct Carved {
    QString Name, SavedAs;
    quint64 Size = 0;
};

}  // namespace

TEST(HiddenFilesTest, EveryWholeFileComesOutWhateverTheFileBeforeItClaims)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProcessResult made =
        Exec(QStringLiteral("python3"), {QStringLiteral(KV_HIDDEN_LAYOUTS_SCRIPT), dir.path()}, kTimeoutMs);
    if (made.Status == 2) GTEST_SKIP() << "convert, ffmpeg or exiftool is missing";
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();

    for (const char* layout : {"claim-past-end", "fragmented-jpeg", "fragmented-progressive", "fragmented-avi",
                               "wav-fragment", "header-claims", "one-file-each", "larger-than-range"}) {
        SCOPED_TRACE(layout);
        const QString image = dir.filePath(QStringLiteral("%1.img").arg(QLatin1String(layout)));
        const QString out = dir.filePath(QStringLiteral("out-%1").arg(QLatin1String(layout)));
        QStringList args{"scan", "--fs", "raw", "--extract", out};
        struct Expected {
            quint64 Start;
            bool Partial;
            QString Bytes, Name;
        };
        std::vector<Expected> expected;
        for (const QByteArray& line : ReadAll(image.chopped(4) + QStringLiteral(".tsv")).split('\n')) {
            QList<QByteArray> f = line.split('\t');
            if (f.value(0) == "args") {
                for (qsizetype i = 1; i < f.size(); ++i)
                    if (!f[i].isEmpty()) args << QString::fromUtf8(f[i]);
            } else if (f.size() == 4) {
                expected.push_back({f[0].toULongLong(), f[1] == "1", QString::fromUtf8(f[2]), QString::fromUtf8(f[3])});
            }
        }
        ASSERT_FALSE(expected.empty());
        args << image;
        ProcessResult scan = Exec(QStringLiteral(KV_KVSCAN), args, kTimeoutMs);
        ASSERT_EQ(scan.Status, 0) << scan.Err.toStdString();
        std::map<quint64, Carved> carved;  // start sector -> file
        for (const QByteArray& line : scan.Out.split('\n')) {
            QList<QByteArray> f = line.split('\t');
            if (f.size() >= 13 && f[2] == "file")
                carved[f[6].toULongLong()] = {QString::fromUtf8(f[3]), QString::fromUtf8(f[12]), f[5].toULongLong()};
        }
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.Start);
            auto it = carved.find(e.Start);
            ASSERT_NE(it, carved.end()) << "no file at sector " << e.Start;
            const QByteArray want = ReadAll(e.Bytes);
            EXPECT_EQ(it->second.Size, quint64(want.size()));
            EXPECT_TRUE(ReadAll(QDir(out).filePath(it->second.SavedAs)) == want) << it->second.Name.toStdString();
            EXPECT_EQ(it->second.Name.contains(QLatin1String(" (partial)")), e.Partial)
                << it->second.Name.toStdString();
            if (!e.Name.isEmpty()) {
                EXPECT_EQ(it->second.Name, e.Name);
            }
            carved.erase(it);
        }
        for (const auto& [start, c] : carved)
            ADD_FAILURE() << c.Name.toStdString() << " (" << c.Size << " bytes) at sector " << start;
    }
}
