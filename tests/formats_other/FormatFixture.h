#pragma once
// What the format parser tests share: fixtures made by real tools (or
// by hand where no tool makes the format), planted in a disk image between
// random bytes, and a direct call of one size parser on the image.

#include "carving/RawFileSys.h"
#include "store/FoundFileInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdint>
#include <initializer_list>

using SizeParser = bool (RawFileSys::*)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);

struct ParseOutcome {
    bool Recognised = false;
    FoundFileInfo Info;
    QString InfoText;
    uint8_t SizeIsExact = 0;
    uint8_t EpsState = 0;
};

class FormatFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sector at which fixtures are planted.
    static constexpr uint64_t kSector = 16;

    // True when the program is on the PATH.
    static bool HaveTool(const QString& program);
    // Runs program with args in the fixture folder and returns the bytes of
    // output (a file name in that folder); empty on failure.
    QByteArray RunTool(const QString& program, const QStringList& args, const QString& output);
    // Writes an image: random bytes, file at sector, tail random bytes; returns its path.
    QString Plant(const QByteArray& file, uint64_t sector = kSector, uint32_t tail = 256 * 1024);
    // Calls the parser on a fresh engine.
    ParseOutcome Parse(SizeParser parser, const QString& image, uint64_t sector = kSector, int variant = 0);
    // Plants file and parses it.
    ParseOutcome PlantAndParse(SizeParser parser, const QByteArray& file) { return Parse(parser, Plant(file)); }

    QString FilePath(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
    int images_ = 0;
};

// Byte builders for hand-made fixtures.
QByteArray Be16(uint32_t v);
QByteArray Be32(uint32_t v);
QByteArray Be64(uint64_t v);
QByteArray Le16(uint32_t v);
QByteArray Le32(uint32_t v);
QByteArray Bytes(std::initializer_list<int> bytes);
// n pseudo-random bytes from a fixed seed.
QByteArray Noise(int n, uint32_t seed = 7);
