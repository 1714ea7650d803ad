#pragma once
// Set-up shared by the whole-volume fuzz targets, so that an input costs its
// scan and nothing around it: the application object, the built-in formats
// and a silent log are made once, and the input is read where it lies
// instead of being copied into a disk-sized buffer.

#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "platform/Source.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fuzzsupport {

// Once per process: an application object (the found-item store starts a
// timer, which needs the thread's event dispatcher), the built-in header
// records, and no log output (a hostile volume warns for every bad read, and
// writing that to the terminal would cost more than the scan).
inline void InitOnce()
{
    static const bool done = [] {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
        (void)app;
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        LoadHeaderRecords(DefaultHeaderRecords());
        return true;
    }();
    (void)done;
}

// A few built-in formats (JPEG, TIFF, MP3, AVI, QuickTime) as a list of
// their own, for the whole-volume targets: their carving of free space then
// costs a fraction of all 110 formats' matching per sector, and the
// dispatcher's own target takes every format through the parsers.
inline HeaderRecord* FewFormats()
{
    static std::vector<HeaderRecord> records = [] {
        std::vector<HeaderRecord> all = DefaultHeaderRecords(), few;
        for (const HeaderRecord& r : all)
            if (r.FormatId == 16 || r.FormatId == 17 || r.FormatId == 23 || r.FormatId == 32 || r.FormatId == 37)
                few.push_back(r);
        for (size_t i = 0; i < few.size(); ++i) few[i].Next = i + 1 < few.size() ? &few[i + 1] : nullptr;
        return few;
    }();
    return records.data();
}

// A volume of size bytes that reads as zeros except where byte pieces are
// laid. The pieces are borrowed: they must outlive every read (the fuzzer's
// input lives for the call, and the source is forgotten before it returns).
class LaidSource final : public Source {
public:
    explicit LaidSource(uint64_t size) : size_(size) {}
    // Later pieces lie over earlier ones.
    void Lay(uint64_t at, const uint8_t* data, size_t len)
    {
        if (at >= size_) return;
        pieces_.push_back({at, data, size_t(std::min<uint64_t>(len, size_ - at))});
    }
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        auto* out = static_cast<uint8_t*>(buf);
        const uint64_t got = off < size_ ? std::min<uint64_t>(len, size_ - off) : 0;
        if (pieces_.size() == 1 && pieces_[0].At == 0 && pieces_[0].Len == size_) {
            // The common case, one piece over the whole volume: no zeroing under it.
            if (got) std::memcpy(out, pieces_[0].Data + off, size_t(got));
            if (got < len) std::memset(out + got, 0, len - size_t(got));
            return int64_t(got);
        }
        std::memset(out, 0, len);
        for (const Piece& p : pieces_) {
            const uint64_t a = std::max(off, p.At), b = std::min(off + got, p.At + p.Len);
            if (a < b) std::memcpy(out + (a - off), p.Data + (a - p.At), size_t(b - a));
        }
        return int64_t(got);
    }
    uint64_t Size() const override { return size_; }

private:
    struct Piece {
        uint64_t At;
        const uint8_t* Data;
        size_t Len;
    };
    uint64_t size_;
    std::vector<Piece> pieces_;
};

// The input itself as a source, read in place.
inline std::shared_ptr<LaidSource> InputSource(const uint8_t* data, size_t size)
{
    auto s = std::make_shared<LaidSource>(size);
    s->Lay(0, data, size);
    return s;
}

// Registers a source under path for the length of one input.
class ScopedSource {
public:
    ScopedSource(std::string path, std::shared_ptr<Source> source) : path_(std::move(path))
    {
        SourceCache::Instance().Register(path_, std::move(source));
    }
    ~ScopedSource() { SourceCache::Instance().Forget(path_); }
    ScopedSource(const ScopedSource&) = delete;
    ScopedSource& operator=(const ScopedSource&) = delete;

private:
    std::string path_;
};

}  // namespace fuzzsupport
