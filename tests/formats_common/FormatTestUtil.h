#pragma once
// Shared fixture of the format parser tests: a carved file is planted at a
// sector of an image file between random bytes, and the parser is called on
// that sector as the dispatcher would.
#include "app/shared/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "platform/Source.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdint>
#include <ostream>
#include <random>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline QByteArray RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray b(static_cast<int>(n), '\0');
    for (auto& c : b) c = static_cast<char>(rng());
    return b;
}

class FormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        GlobalApp::CdRawMode = false;
    }
    void TearDown() override { SourceCache::Instance().Clear(); }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // An image with `sector` sectors of random bytes, then the file, then tail random bytes.
    QString Plant(const QByteArray& file, uint64_t sector = 16, size_t tail = 128 * 1024, unsigned seed = 7)
    {
        QString path = Path(QStringLiteral("image%1.img").arg(images_++));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(RandomBytes(sector * 512, seed));
        f.write(file);
        f.write(RandomBytes(tail, seed + 1));
        f.close();
        return path;
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }
    static bool HaveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }
    // Runs a tool with an argument list; true when it exits 0.
    static bool Run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(600000)) return false;
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            ADD_FAILURE() << program.toStdString() << " failed: " << p.readAll().toStdString();
            return false;
        }
        return true;
    }

    QTemporaryDir dir_;
    int images_ = 0;
};

#define SKIP_WITHOUT(tool)                                                                                             \
    do {                                                                                                               \
        if (!HaveTool(QStringLiteral(tool))) GTEST_SKIP() << tool << " missing";                                       \
    } while (0)
