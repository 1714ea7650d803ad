// A found file ends where its format ends and nothing inside it is listed
// again: media files made by ImageMagick and ffmpeg (and a WAV whose samples
// hold a JPEG at a sector boundary) planted at sector starts among random
// bytes and among zeros, carved by kvscan scan --fs raw. Every planted file
// comes out at its sector byte for byte; no output starts inside a planted
// file or in the filler.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/TestProcess.h"

#include <map>
#include <vector>

namespace {

constexpr int kTimeoutMs = 600000;

struct Planted {
    quint64 Start = 0, Size = 0;
    QString Name;
};

}  // namespace

TEST(FileExtentTest, FilesEndWhereTheirFormatEndsAndNothingInsideIsListed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two files of each kind and the WAV with a picture in its samples, in 32 MiB.
    ProcessResult made = Exec(
        QStringLiteral("python3"),
        {QStringLiteral(KV_E2E_MEDIA_IMAGE_SCRIPT), dir.path(), "--count", "14", "--sectors", "65536"}, kTimeoutMs);
    if (made.Status == 2) GTEST_SKIP() << "convert or ffmpeg is missing";
    ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    std::vector<Planted> planted;
    for (const QByteArray& line : ReadAll(dir.filePath(QStringLiteral("layout.tsv"))).split('\n')) {
        QList<QByteArray> f = line.split('\t');
        if (f.size() == 3) planted.push_back({f[0].toULongLong(), f[1].toULongLong(), QString::fromUtf8(f[2])});
    }
    ASSERT_EQ(planted.size(), 15u);

    for (const char* filler : {"random", "zero"}) {
        SCOPED_TRACE(filler);
        const QString image = dir.filePath(QStringLiteral("%1.img").arg(QLatin1String(filler)));
        ProcessResult scan = Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "raw", image}, kTimeoutMs);
        ASSERT_EQ(scan.Status, 0) << scan.Err.toStdString();
        std::map<quint64, quint64> carved;  // start sector -> size
        for (const QByteArray& line : scan.Out.split('\n')) {
            QList<QByteArray> f = line.split('\t');
            if (f.size() >= 12 && f[2] == "file") carved[f[6].toULongLong()] = f[5].toULongLong();
        }
        const QByteArray bytes = ReadAll(image);
        for (const Planted& p : planted) {
            SCOPED_TRACE(p.Name.toStdString());
            auto it = carved.find(p.Start);
            ASSERT_NE(it, carved.end()) << "not found";
            EXPECT_EQ(it->second, p.Size);
            EXPECT_EQ(bytes.mid(qsizetype(p.Start * 512), qsizetype(p.Size)),
                      ReadAll(QDir(dir.filePath(QStringLiteral("media"))).filePath(p.Name)));
            carved.erase(it);
        }
        // What is left started inside a planted file or in the filler.
        for (auto [start, size] : carved) {
            QString host = QStringLiteral("the filler");
            for (const Planted& p : planted)
                if (start > p.Start && (start - p.Start) * 512 < p.Size) host = p.Name;
            ADD_FAILURE() << "a file of " << size << " bytes at sector " << start << " in " << host.toStdString();
        }
    }
}
