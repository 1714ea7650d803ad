// As root: FAT16, FAT32, exFAT and NTFS made with 512- and 4,096-byte
// sectors, each read as the partition's own device, a whole disk with MBR
// and with GPT (loop devices of that sector size) and as `dd` files of the
// disk and of the volume. kvscan must list each volume with its file
// system, start and unit, list the same files as on 512-byte media, and
// write the kept and the deleted ones byte for byte with their dates, from
// the scan and from its scan-information file.
#include "tests/TestProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

ProcessResult Kvscan(const QStringList& args) { return Exec(QStringLiteral(KV_KVSCAN), args, 300000); }

// A loop device over a file, with a logical sector size, detached at the end.
class Loop {
public:
    Loop(const QString& file, int sectorSize)
    {
        ProcessResult r =
            Exec(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"),
                                             QStringLiteral("--sector-size"), QString::number(sectorSize), file});
        if (r.Status == 0) device_ = QString::fromUtf8(r.Out).trimmed();
    }
    ~Loop()
    {
        if (!device_.isEmpty()) Exec(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    const QString& Device() const { return device_; }

private:
    QString device_;
};

struct Disk {
    QString Dir;  // volume.img, disk.img, files/, gone.jpg
    QString Fs;
    int SectorSize = 512;
    QString Map;
};

// What a file row says apart from ids and sectors, which differ by unit.
struct FileRow {
    QString Path;
    QString Size, Modified, Deleted;
    bool operator<(const FileRow& o) const
    {
        return std::tie(Path, Size, Modified, Deleted) < std::tie(o.Path, o.Size, o.Modified, o.Deleted);
    }
    bool operator==(const FileRow& o) const = default;
};

std::set<FileRow> FileRowsOf(const QByteArray& tsv)
{
    std::set<FileRow> rows;
    const QList<QByteArray> lines = tsv.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        // id, parent, kind, name, path, size, start, modified, created, deleted, carved, ...
        if (f.size() < 11 || f[2] != "file" || f[10] != "0") continue;
        rows.insert({QString::fromUtf8(f[4]).toLower(), QString::fromUtf8(f[5]), QString::fromUtf8(f[7]),
                     QString::fromUtf8(f[9])});
    }
    return rows;
}

// The file under dir whose path matches rel without regard to case.
QString FoundUnder(const QString& dir, const QString& rel)
{
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (QDir(dir).relativeFilePath(p).compare(rel, Qt::CaseInsensitive) == 0) return p;
    }
    return {};
}

bool AnyFileHolds(const QString& dir, const QByteArray& bytes)
{
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (ReadAll(it.next()) == bytes) return true;
    return false;
}

class SectorSizeTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        if (!QFile::exists(QStringLiteral("/dev/loop-control")) || !QFile::exists(QStringLiteral("/dev/fuse")))
            GTEST_SKIP() << "no loop devices or FUSE";
        for (const char* tool : {"losetup", "sfdisk", "sgdisk", "mkfs.vfat", "mkfs.exfat", "mkntfs", "ntfs-3g",
                                 "mount.exfat-fuse", "mcopy", "convert"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
                !QFile::exists(QStringLiteral("/usr/sbin/") + QString::fromLatin1(tool)))
                GTEST_SKIP() << tool << " is missing";
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override
    {
        // A failure keeps the disks and what kvscan wrote, to be looked at.
        if (HasFailure()) {
            dir_.setAutoRemove(false);
            std::printf("kept for inspection: %s\n", qPrintable(dir_.path()));
        }
    }

    bool Make(Disk& d)
    {
        d.Dir = dir_.filePath(d.Fs + QLatin1Char('-') + QString::number(d.SectorSize) + QLatin1Char('-') + d.Map);
        ProcessResult r =
            Exec(QStringLiteral("sh"),
                 {qEnvironmentVariable("KV_SOURCE_DIR") + QStringLiteral("/tests/fixtures/sector4k/make_disk.sh"),
                  d.Dir, d.Fs, QString::number(d.SectorSize), d.Map},
                 300000);
        if (r.Status != 0) ADD_FAILURE() << "make_disk.sh " << qPrintable(d.Dir) << ": " << r.Err.constData();
        return r.Status == 0;
    }

    QTemporaryDir dir_;
};

}  // namespace

TEST_F(SectorSizeTable, EveryLayoutListsAndSavesTheSameFiles)
{
    const std::map<QString, QString> fsByte = {{QStringLiteral("fat16"), QStringLiteral("2")},
                                               {QStringLiteral("fat32"), QStringLiteral("2")},
                                               {QStringLiteral("exfat"), QStringLiteral("3")},
                                               {QStringLiteral("ntfs"), QStringLiteral("4")}};
    enum class Layout { VolumeDevice, DiskDevice, DiskImage, VolumeImage };
    // The 512-byte rows of each file system and layout, that the 4,096-byte ones must equal.
    std::map<QString, std::set<FileRow>> on512;
    for (const QString& fs :
         {QStringLiteral("fat16"), QStringLiteral("fat32"), QStringLiteral("exfat"), QStringLiteral("ntfs")}) {
        for (int ss : {512, 4096}) {
            for (const QString& map : {QStringLiteral("mbr"), QStringLiteral("gpt")}) {
                Disk d{QString(), fs, ss, map};
                if (!Make(d)) continue;
                const QByteArray gone = ReadAll(d.Dir + QStringLiteral("/gone.jpg"));
                const uint64_t start = 1048576 / ss;
                for (Layout lay : {Layout::VolumeDevice, Layout::DiskDevice, Layout::DiskImage, Layout::VolumeImage}) {
                    // The volume's own layouts are the same for both maps.
                    const bool volume = lay == Layout::VolumeDevice || lay == Layout::VolumeImage;
                    if (volume && map == QLatin1String("gpt")) continue;
                    const QString file = d.Dir + (volume ? QStringLiteral("/volume.img") : QStringLiteral("/disk.img"));
                    std::unique_ptr<Loop> loop;
                    QString source = file;
                    if (lay == Layout::VolumeDevice || lay == Layout::DiskDevice) {
                        loop = std::make_unique<Loop>(file, ss);
                        ASSERT_FALSE(loop->Device().isEmpty()) << "losetup failed";
                        source = loop->Device();
                    }
                    const QString name = QStringLiteral("%1 %2 %3 %4")
                                             .arg(fs)
                                             .arg(ss)
                                             .arg(volume ? QStringLiteral("-") : map)
                                             .arg(lay == Layout::VolumeDevice ? QStringLiteral("partition device")
                                                  : lay == Layout::DiskDevice ? QStringLiteral("disk device")
                                                  : lay == Layout::DiskImage  ? QStringLiteral("disk image")
                                                                              : QStringLiteral("volume image"));
                    SCOPED_TRACE(qPrintable(name));

                    ProcessResult v = Kvscan({QStringLiteral("volumes"), source});
                    ASSERT_EQ(v.Status, 0) << v.Err.constData();
                    const QList<QByteArray> rows = v.Out.trimmed().split('\n');
                    ASSERT_EQ(rows.size(), 2) << v.Out.constData();
                    const QList<QByteArray> row = rows[1].split('\t');
                    ASSERT_GE(row.size(), 7);
                    EXPECT_EQ(QString::fromUtf8(row[2]), fsByte.at(fs)) << rows[1].constData();
                    EXPECT_EQ(row[3].toULongLong(), volume ? 0u : start) << rows[1].constData();
                    EXPECT_EQ(row[5].toInt(), ss) << rows[1].constData();

                    QTemporaryDir out(dir_.filePath(QStringLiteral("out-XXXXXX")));
                    out.setAutoRemove(false);  // dir_ removes it, or keeps it on failure
                    const QString scanFile = out.filePath(QStringLiteral("scan.info"));
                    ProcessResult s = Kvscan({QStringLiteral("scan"), QStringLiteral("--fs"), QStringLiteral("auto"),
                                              QStringLiteral("--volume"), QStringLiteral("1"),
                                              QStringLiteral("--extract"), out.filePath(QStringLiteral("scanned")),
                                              QStringLiteral("--save-scan"), scanFile, source});
                    ASSERT_EQ(s.Status, 0) << s.Err.constData();
                    EXPECT_FALSE(s.Err.contains("sectors were carved")) << s.Err.constData();
                    EXPECT_FALSE(s.Err.contains("structures unusable")) << s.Err.constData();
                    const std::set<FileRow> files = FileRowsOf(s.Out);
                    EXPECT_GE(files.size(), 3u) << s.Out.constData();
                    const QString key = fs + QLatin1Char(' ') + QString::number(int(lay)) + map;
                    if (ss == 512) {
                        on512[key] = files;
                    } else if (on512.count(key)) {
                        EXPECT_TRUE(files == on512[key]) << s.Out.constData();
                    }

                    // The scan-information file keeps the unit: resume saves the same bytes.
                    ProcessResult r = Kvscan({QStringLiteral("resume"), QStringLiteral("--extract"),
                                              out.filePath(QStringLiteral("resumed")), scanFile});
                    ASSERT_EQ(r.Status, 0) << r.Err.constData();
                    for (const char* run : {"scanned", "resumed"}) {
                        SCOPED_TRACE(run);
                        const QString written = out.filePath(QString::fromLatin1(run));
                        for (const QString& rel : {QStringLiteral("DCIM/one.jpg"), QStringLiteral("DCIM/two.jpg")}) {
                            const QString want = d.Dir + QStringLiteral("/files/") + rel;
                            const QString got = FoundUnder(written, rel);
                            ASSERT_FALSE(got.isEmpty()) << qPrintable(rel) << " was not written" << r.Err.constData();
                            EXPECT_EQ(ReadAll(got), ReadAll(want)) << qPrintable(rel);
                            EXPECT_EQ(QFileInfo(got).lastModified(), QFileInfo(want).lastModified()) << qPrintable(rel);
                        }
                        EXPECT_TRUE(AnyFileHolds(written, gone)) << "the deleted picture did not come back";
                    }
                }
            }
        }
    }
}
