#pragma once
// Small builders shared by the carving tests: header records, images in
// memory registered under a path, and a scan that files into a memory sink.

#include "app/shared/GlobalApp.h"
#include "carving/MemoryCarveSink.h"
#include "carving/RawFileSys.h"
#include "core/HeaderLists.h"
#include "core/ScanTotals.h"
#include "core/StopToken.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "platform/Source.h"

#include <QString>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace carvetest {

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline HeaderRecord UserRecord(const std::string& signature, int32_t fixedKb, const std::string& label = "LABEL",
                               uint8_t group = 6, int32_t offset = 0, uint8_t formatId = kFirstUserFormatId)
{
    HeaderRecord r;
    SetHeaderTexts(r, label + " Files", label);
    SetSignature(r, offset, Bytes(signature));
    r.FormatId = formatId;
    r.FixedSize = fixedKb;
    r.ExactSize = 0;
    r.Group = group;
    r.IsEnabled = 1;
    return r;
}

inline HeaderRecord BuiltInRecord(uint8_t formatId, const std::vector<uint8_t>& signature, const std::string& label,
                                  uint8_t group = 6, int32_t offset = 0)
{
    HeaderRecord r;
    SetHeaderTexts(r, label, label);
    SetSignature(r, offset, signature);
    r.FormatId = formatId;
    r.ExactSize = 1;
    r.Group = group;
    r.IsEnabled = 1;
    return r;
}

// An image of sectors x 512 zero bytes with the signature at the start of each listed sector.
inline std::vector<uint8_t> Image(uint64_t sectors, const std::string& signature, const std::vector<uint64_t>& at)
{
    std::vector<uint8_t> img(sectors * 512, 0);
    for (uint64_t s : at) std::memcpy(img.data() + s * 512, signature.data(), signature.size());
    return img;
}

// Registers bytes as the source at path for the life of the object.
struct MemoryImage {
    MemoryImage(const std::string& path, std::vector<uint8_t> bytes) : Path(path)
    {
        Source = std::make_shared<MemorySource>(std::move(bytes));
        SourceCache::Instance().Register(path, Source);
    }
    ~MemoryImage() { SourceCache::Instance().Forget(Path); }
    QString QPath() const { return QString::fromStdString(Path); }
    std::string Path;
    std::shared_ptr<MemorySource> Source;
};

// Counts the reads that reach the source and the largest one asked for.
class CountingSource : public Source {
public:
    explicit CountingSource(std::shared_ptr<::Source> inner) : inner_(std::move(inner)) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        ++Reads;
        if (len > Largest) Largest = len;
        return inner_->ReadAt(off, buf, len);
    }
    uint64_t Size() const override { return inner_->Size(); }
    int Reads = 0;
    size_t Largest = 0;

private:
    std::shared_ptr<::Source> inner_;
};

}  // namespace carvetest
