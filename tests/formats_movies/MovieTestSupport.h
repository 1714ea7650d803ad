#pragma once
// Shared pieces of the movie-parser tests: the ffmpeg fixtures (made once per
// run by the fixture script), an image with a fixture planted at sector 16
// between random bytes, and a call of one size parser on it.

#include "app/shared/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "core/StopToken.h"
#include "platform/Source.h"
#include "tests/TestProcess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace movies {

using Bytes = std::vector<uint8_t>;
using Parser = bool (RawFileSys::*)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);

constexpr uint64_t kPlantSector = 16;

inline Bytes RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

inline void Put(Bytes& b, size_t off, const std::string& text)
{
    if (b.size() < off + text.size()) b.resize(off + text.size());
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
}
inline void PutBe32(Bytes& b, size_t off, uint32_t v)
{
    if (b.size() < off + 4) b.resize(off + 4);
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutBe16(Bytes& b, size_t off, uint16_t v)
{
    if (b.size() < off + 2) b.resize(off + 2);
    b[off] = static_cast<uint8_t>(v >> 8);
    b[off + 1] = static_cast<uint8_t>(v);
}
inline void PutLe32(Bytes& b, size_t off, uint32_t v)
{
    if (b.size() < off + 4) b.resize(off + 4);
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// A box or chunk of a 4-byte big-endian size (whole box) and a 4-byte type.
inline Bytes Box(const std::string& type, const Bytes& body)
{
    Bytes b;
    PutBe32(b, 0, static_cast<uint32_t>(8 + body.size()));
    Put(b, 4, type);
    Append(b, body);
    return b;
}

// The ffmpeg fixtures of this run, made on first use; empty when the script
// or ffmpeg cannot run.
class Fixtures {
public:
    static Fixtures& Instance()
    {
        static Fixtures f;
        return f;
    }
    // The bytes of a made fixture, or empty (the caller skips).
    Bytes Load(const QString& name) const
    {
        if (!ok_) return {};
        QFile f(dir_.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QByteArray a = f.readAll();
        return Bytes(a.begin(), a.end());
    }

private:
    Fixtures()
    {
        const QString script = QStringLiteral(KV_MOVIE_FIXTURE_SCRIPT);
        if (!dir_.isValid() || !QFile::exists(script)) return;
        ok_ = Spawn(QStringLiteral("/bin/sh"), {script, dir_.path()}, QString(), QStringList(), QString(), 600000) == 0;
    }
    QTemporaryDir dir_;
    bool ok_ = false;
};

// A source of a given size that holds planted byte runs and zeros elsewhere,
// so a file past 4 GiB costs no disk space.
class PlantedSource final : public Source {
public:
    explicit PlantedSource(uint64_t size) : size_(size) {}
    void Plant(uint64_t off, Bytes bytes) { runs_[off] = std::move(bytes); }
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        auto* out = static_cast<uint8_t*>(buf);
        std::fill(out, out + len, 0);
        if (off >= size_) return 0;
        size_t n = static_cast<size_t>(std::min<uint64_t>(len, size_ - off));
        for (const auto& [at, run] : runs_) {
            uint64_t lo = std::max(at, off), hi = std::min(at + run.size(), off + n);
            if (lo < hi) std::copy(run.begin() + (lo - at), run.begin() + (hi - at), out + (lo - off));
        }
        return static_cast<int64_t>(n);
    }
    uint64_t Size() const override { return size_; }

private:
    uint64_t size_;
    std::map<uint64_t, Bytes> runs_;
};

struct Carved {
    bool Recognised = false;
    FoundFileInfo Info;
    uint8_t Exact = 0;
    QString InfoText;
};

// The stop request of the engines CarveSource and Carve make.
inline StopToken& CarveStop()
{
    static StopToken stop;
    return stop;
}

// Runs parser on the source at path, the file at sector.
inline Carved RunParser(Parser parser, const QString& path, uint64_t sector, int variant)
{
    RawFileSys fs;
    fs.Src = SourceCache::Instance().Get(path.toStdString());
    fs.Stop = &CarveStop();
    Carved c;
    ParseArgs args;
    args.SizeIsExact = &c.Exact;
    args.Variant = variant;
    c.Recognised = (fs.*parser)(c.Info, path, sector, args);
    c.InfoText = fs.CarvedInfoText;
    return c;
}

// Runs parser on a source registered under a fake path, the file at sector.
inline Carved CarveSource(std::shared_ptr<Source> source, Parser parser, uint64_t sector, int variant = 0)
{
    static int counter = 0;
    const std::string path = "/fake/movies-" + std::to_string(++counter) + ".img";
    SourceCache::Instance().Register(path, std::move(source));
    const Carved c = RunParser(parser, QString::fromStdString(path), sector, variant);
    SourceCache::Instance().Forget(path);
    return c;
}

// Plants file at sector 16 of an image file, with random bytes before it and
// tail random bytes after it, and runs parser on the image.
inline Carved Carve(const Bytes& file, Parser parser, int variant = 0, size_t tail = 64 * 1024, unsigned seed = 7)
{
    static QTemporaryDir dir;
    static int counter = 0;
    Bytes image = RandomBytes(kPlantSector * 512, seed);
    Append(image, file);
    Append(image, RandomBytes(tail, seed + 1));
    const QString path = dir.filePath(QStringLiteral("image-%1.img").arg(++counter));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return {};
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    out.close();
    const Carved c = RunParser(parser, path, kPlantSector, variant);
    SourceCache::Instance().Forget(path.toStdString());
    QFile::remove(path);
    return c;
}

}  // namespace movies
