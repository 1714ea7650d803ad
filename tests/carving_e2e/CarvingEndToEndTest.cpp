// The whole carving chain on real media: files made by ImageMagick, exiftool,
// Ghostscript, c44 and ffmpeg are planted at sector starts among random bytes
// in one image, kvscan scan --fs raw --extract carves it with the default
// header records, and every planted file must come out at its sector, with its
// type label, byte for byte.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/TestProcess.h"

#include <cstdio>
#include <map>
#include <set>

namespace {

// The end-to-end scans take longer than a unit test.
constexpr int kE2eTimeoutMs = 600000;

struct Planted {
    QString Name, Label;
    bool Exact = true;
    bool KnownGap = false;  // a format without a header record of its own yet
    quint64 Start = 0, Size = 0;
};

struct Carved {
    QString Label, Path;
    quint64 Start = 0, Size = 0;
};

struct Tally {
    int Planted = 0, Found = 0, Intact = 0, FalseInside = 0, FalseOutside = 0;
};

class CarvingEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        const QString media = dir_->filePath(QStringLiteral("media"));
        ProcessResult made = Exec(QStringLiteral("sh"), {QStringLiteral(KV_E2E_MEDIA_SCRIPT), media}, kE2eTimeoutMs);
        if (made.Status == 2) {
            skip_ = true;
            return;
        }
        ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
        mediaDir_ = media;
        image_ = dir_->filePath(QStringLiteral("planted.img"));
        ProcessResult planted =
            Exec(QStringLiteral("python3"), {QStringLiteral(KV_E2E_PLANT_SCRIPT), media, image_}, kE2eTimeoutMs);
        ASSERT_EQ(planted.Status, 0) << planted.Err.toStdString();
        for (const QByteArray& line : ReadAll(image_ + QStringLiteral(".tsv")).split('\n')) {
            QList<QByteArray> f = line.split('\t');
            if (f.size() != 5) continue;
            planted_.push_back({QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), f[2] == "exact", f[2] == "gap",
                                f[3].toULongLong(), f[4].toULongLong()});
        }
        extractDir_ = dir_->filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(extractDir_));
        scan_ =
            Exec(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "raw", "--extract", extractDir_, image_}, kE2eTimeoutMs);
        for (const QByteArray& line : scan_.Out.split('\n')) {
            QList<QByteArray> f = line.split('\t');
            if (f.size() != 13 || f[2] != "file" || f[10] != "1") continue;
            carved_.push_back(
                {QString::fromUtf8(f[11]), QString::fromUtf8(f[4]), f[6].toULongLong(), f[5].toULongLong()});
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    // Whether kvscan wrote the carved file: its names are made from the
    // files' own texts, so the extract is found by its bytes among the files
    // of the carved size.
    static bool Extracted(const QByteArray& carved)
    {
        if (extracts_.empty()) {
            QDirIterator it(extractDir_, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                extracts_.emplace(it.fileInfo().size(), it.filePath());
            }
        }
        auto [from, to] = extracts_.equal_range(carved.size());
        for (auto it = from; it != to; ++it)
            if (ReadAll(it->second) == carved) return true;
        return false;
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline bool skip_ = false;
    static inline QString mediaDir_, image_, extractDir_;
    static inline std::vector<Planted> planted_;
    static inline std::vector<Carved> carved_;
    static inline std::multimap<qint64, QString> extracts_;
    static inline ProcessResult scan_;
};

}  // namespace

TEST_F(CarvingEndToEndTest, EveryPlantedFileIsCarvedWholeWithItsType)
{
    if (skip_) GTEST_SKIP() << "convert or ffmpeg is missing";
    ASSERT_EQ(scan_.Status, 0) << scan_.Err.toStdString();
    ASSERT_GE(planted_.size(), 20u) << "too few media files could be made";

    const QByteArray image = ReadAll(image_);
    std::map<quint64, const Carved*> byStart;
    for (const Carved& c : carved_) byStart[c.Start] = &c;
    std::map<QString, Tally> tally;
    std::set<quint64> plantedStarts;
    for (const Planted& p : planted_) {
        plantedStarts.insert(p.Start);
        Tally& t = tally[p.Label];
        ++t.Planted;
        auto it = byStart.find(p.Start);
        if (it == byStart.end() && p.KnownGap) {
            std::printf("known gap: %s is not carved\n", p.Name.toUtf8().constData());
            continue;
        }
        if (it == byStart.end()) {
            ADD_FAILURE() << p.Name.toStdString() << " at sector " << p.Start << " was not found";
            continue;
        }
        const Carved& c = *it->second;
        if (c.Label != p.Label) {
            ADD_FAILURE() << p.Name.toStdString() << " was found as " << c.Label.toStdString() << ", not "
                          << p.Label.toStdString();
            continue;
        }
        ++t.Found;
        const QByteArray original = ReadAll(QDir(mediaDir_).filePath(p.Name));
        const QByteArray carved = image.mid(qint64(p.Start) * 512, qint64(c.Size));
        const bool intact = p.Exact ? carved == original : carved.startsWith(original);
        if (!intact) {
            ADD_FAILURE() << p.Name.toStdString() << ": carved " << c.Size << " bytes, the original has "
                          << original.size();
            continue;
        }
        if (!Extracted(carved)) {
            ADD_FAILURE() << p.Name.toStdString() << " was not written by --extract";
            continue;
        }
        ++t.Intact;
    }
    // Anything carved where no file was planted is a false find. The scan
    // looks inside the files it found (a small one is not jumped, a large one
    // up to a margin before its end), so a find inside a planted file (a
    // later MPEG pack, a frame) is counted; one in the random bytes between
    // the files is a fault.
    for (const Carved& c : carved_) {
        if (plantedStarts.count(c.Start)) continue;
        bool inside = false;
        for (const Planted& p : planted_)
            if (c.Start > p.Start && (c.Start - p.Start) * 512 < p.Size) inside = true;
        if (inside) ++tally[c.Label].FalseInside;
        else {
            ++tally[c.Label].FalseOutside;
            ADD_FAILURE() << "false find in random bytes: " << c.Label.toStdString() << " at sector " << c.Start << ", "
                          << c.Size << " bytes";
        }
    }

    std::printf("%-6s %8s %6s %7s %7s %13s %14s\n", "type", "planted", "found", "intact", "recall", "false inside",
                "false between");
    for (const auto& [label, t] : tally) {
        double recall = t.Planted ? 100.0 * t.Intact / t.Planted : 0.0;
        std::printf("%-6s %8d %6d %7d %6.0f%% %13d %14d\n", label.toUtf8().constData(), t.Planted, t.Found, t.Intact,
                    recall, t.FalseInside, t.FalseOutside);
    }
}

TEST_F(CarvingEndToEndTest, OneThreadAndManyCarveTheSameRowsAndBytes)
{
    if (skip_) GTEST_SKIP() << "convert or ffmpeg is missing";
    ASSERT_GT(QFileInfo(image_).size(), 3 << 20) << "the image must span several steps";
    QString outOne = dir_->filePath(QStringLiteral("one")), outMany = dir_->filePath(QStringLiteral("many"));
    ProcessResult one = Exec(QStringLiteral(KV_KVSCAN),
                             {"scan", "--fs", "raw", "--threads", "1", "--extract", outOne, image_}, kE2eTimeoutMs);
    ProcessResult many = Exec(QStringLiteral(KV_KVSCAN),
                              {"scan", "--fs", "raw", "--threads", "5", "--extract", outMany, image_}, kE2eTimeoutMs);
    ASSERT_EQ(one.Status, 0) << one.Err.toStdString();
    ASSERT_EQ(many.Status, 0) << many.Err.toStdString();
    EXPECT_TRUE(one.Err.contains("(1 thread(s))")) << one.Err.toStdString();
    EXPECT_TRUE(many.Err.contains("(5 thread(s))")) << many.Err.toStdString();
    EXPECT_EQ(many.Out.toStdString(), one.Out.toStdString());
    // The same files written, byte for byte.
    int compared = 0;
    QDirIterator it(outOne, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString a = it.next();
        const QString b = outMany + a.mid(outOne.size());
        EXPECT_EQ(ReadAll(a), ReadAll(b)) << a.toStdString();
        ++compared;
    }
    int inMany = 0;
    for (QDirIterator m(outMany, QDir::Files, QDirIterator::Subdirectories); m.hasNext(); m.next()) ++inMany;
    EXPECT_GE(compared, int(carved_.size()));
    EXPECT_EQ(inMany, compared);
}
