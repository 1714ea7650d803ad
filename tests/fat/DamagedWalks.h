#pragma once
// The check of a damaged volume's scan (FAT and exFAT): the fixture script
// wrote NAME.img, the files under NAME.src and NAME.expect ("path as
// listed<TAB>file under NAME.src<TAB>named|carved"); kvscan scans and saves
// the image, and every named file must come back at its path and every
// carved one somewhere, with the bytes written, at least what fls lists must
// be listed, and no folder may take a made-up name.
#include "tests/TestProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace damaged_walks {

struct Row {
    QString Kind, Path, Modified, Created, SavedAs;
    bool Deleted = false, Carved = false;
};

struct ScanResult {
    int Status = -1;
    std::vector<Row> Rows;
    QString Dir;
    std::string Err;
};

inline ScanResult Scan(const QString& image, const QString& dir)
{
    ScanResult s;
    s.Dir = dir;
    const ProcessResult r =
        Exec(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), QStringLiteral("--extract"), dir, image});
    s.Status = r.Status;
    s.Err = r.Err.toStdString();
    const QList<QByteArray> lines = r.Out.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        if (f.size() < 13) continue;
        Row row;
        row.Kind = QString::fromUtf8(f[2]);
        row.Path = QString::fromUtf8(f[4]);
        row.Modified = QString::fromUtf8(f[7]);
        row.Created = QString::fromUtf8(f[8]);
        row.Deleted = f[9] == "1";
        row.Carved = f[10] == "1";
        row.SavedAs = QString::fromUtf8(f[12]);
        s.Rows.push_back(row);
    }
    return s;
}

struct Expected {
    QString Listed, Source;
    bool Carved = false;
};

inline std::vector<Expected> ReadExpect(const QString& fixtures, const QString& caseName)
{
    std::vector<Expected> out;
    for (const QByteArray& line :
         ReadAll(fixtures + QLatin1Char('/') + caseName + QStringLiteral(".expect")).split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 3) continue;
        out.push_back({QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), f[2] == "carved"});
    }
    return out;
}

// fls's files of the types the scan looks for, lower case, a deleted name
// without its first letter (fls and the scan mark it differently).
inline QSet<QString> FlsFiles(const QString& image)
{
    QSet<QString> files;
    const ProcessResult r = Exec(QStringLiteral("fls"), {QStringLiteral("-r"), QStringLiteral("-p"), image});
    for (const QByteArray& line : r.Out.split('\n')) {
        if (!line.startsWith("r/r")) continue;
        QString path = QString::fromUtf8(line.mid(line.indexOf('\t') + 1)).toLower();
        if (path.startsWith(u'$') || !(path.endsWith(u".jpg"))) continue;
        if (line.contains(" * ")) path.remove(path.lastIndexOf(u'/') + 1, 1);
        files.insert(path);
    }
    return files;
}

inline QSet<QString> OurFiles(const ScanResult& s)
{
    QSet<QString> files;
    for (const Row& r : s.Rows) {
        if (r.Kind != u"file" || r.Carved) continue;
        QString path = r.Path.toLower();
        if (r.Deleted) path.remove(path.lastIndexOf(u'/') + 1, 1);
        files.insert(path);
    }
    return files;
}

// Scans fixtures/NAME.img with kvscan into a folder of out, checks it as
// above and hands back the scan. With datedFiles, every named file but
// those listed undated is listed with the modified time its source file
// was given (the fixture sets them to whole even seconds).
inline ScanResult CheckCase(const QString& fixtures, const QString& name, const QTemporaryDir& out,
                            bool datedFiles = false, const QStringList& undated = {})
{
    ScanResult s = Scan(fixtures + QLatin1Char('/') + name + QStringLiteral(".img"), out.filePath(QStringLiteral("x")));
    EXPECT_EQ(s.Status, 0) << s.Err;
    std::map<QByteArray, const Row*> carvedBytes;
    std::map<QString, const Row*> byPath;
    for (const Row& r : s.Rows) {
        if (!r.Carved) byPath[r.Path] = &r;
        if (r.Carved && r.Kind == u"file" && !r.SavedAs.isEmpty())
            carvedBytes[ReadAll(s.Dir + QLatin1Char('/') + r.SavedAs)] = &r;
        EXPECT_FALSE(r.Path.startsWith(QStringLiteral("Root "))) << r.Path.toStdString();
    }
    const std::vector<Expected> expected = ReadExpect(fixtures, name);
    EXPECT_FALSE(expected.empty());
    for (const Expected& e : expected) {
        const QByteArray bytes = ReadAll(fixtures + QLatin1Char('/') + name + QStringLiteral(".src/") + e.Source);
        if (e.Carved) {
            EXPECT_TRUE(carvedBytes.count(bytes)) << e.Listed.toStdString() << " is not carved";
            continue;
        }
        const auto it = byPath.find(e.Listed);
        if (it == byPath.end()) {
            ADD_FAILURE() << e.Listed.toStdString() << " is not listed\n" << s.Err;
            continue;
        }
        const QString saved = s.Dir + QLatin1Char('/') + it->second->SavedAs;
        EXPECT_FALSE(it->second->SavedAs.isEmpty()) << e.Listed.toStdString() << " is not saved";
        EXPECT_TRUE(QFile::exists(saved)) << e.Listed.toStdString();
        EXPECT_TRUE(ReadAll(saved) == bytes) << e.Listed.toStdString() << " differs";
        if (!datedFiles) continue;
        // FAT keeps whole even seconds.
        QDateTime written =
            QFileInfo(fixtures + QLatin1Char('/') + name + QStringLiteral(".src/") + e.Source).lastModified().toUTC();
        written = written.addSecs(-(written.time().second() % 2));
        const QString want = undated.contains(e.Listed) ? QString() : written.toString(Qt::ISODate);
        EXPECT_EQ(it->second->Modified.toStdString(), want.toStdString()) << e.Listed.toStdString();
    }
    if (!QStandardPaths::findExecutable(QStringLiteral("fls")).isEmpty()) {
        const QSet<QString> theirs = FlsFiles(fixtures + QLatin1Char('/') + name + QStringLiteral(".img"));
        const QSet<QString> ours = OurFiles(s);
        for (const QString& f : theirs) EXPECT_TRUE(ours.contains(f)) << "fls lists " << f.toStdString();
    }
    return s;
}

}  // namespace damaged_walks
