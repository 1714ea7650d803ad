#include "carving/headers/DefaultHeaderTable.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t P = kRecordGroupPhoto;
constexpr uint8_t A = kRecordGroupAudio;
constexpr uint8_t V = kRecordGroupVideo;

// Each signature is the magic its parser checks first, placed so that the
// records sharing a magic are told apart by the parsers (camera texts, brand
// groups, codec tests). Where one parser accepts files that a later record
// owns (a plain TIFF walk takes an SRF file), the format table marks it as
// general and the dispatcher tries the later record first.
const std::vector<DefaultHeaderRow> kRows = {
#define KV_FORMAT(id, description, label, group, offset, signature, ...)                                               \
    {id, description, label, group, offset, signature},
#include "carving/headers/BuiltInFormats.inc"
#undef KV_FORMAT
};

std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> out;
    size_t n = std::strlen(hex);
    for (size_t i = 0; i + 1 < n; i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
    }
    return out;
}

}  // namespace

std::vector<HeaderRecord> DefaultHeaderRecords()
{
    std::vector<HeaderRecord> out;
    out.reserve(kRows.size());
    for (const DefaultHeaderRow& row : kRows) {
        HeaderRecord r;
        SetHeaderTexts(r, row.Description, row.TypeLabel);
        SetSignature(r, row.SignatureOffset, FromHex(row.SignatureHex));
        r.IsEnabled = 1;
        r.Reserved = 1;
        r.FormatId = row.FormatId;
        r.FixedSize = 0;
        r.ExactSize = 1;
        r.Group = row.Group;
        out.push_back(r);
    }
    return out;
}

std::vector<uint8_t> DefaultHeaderFileBytes()
{
    std::vector<HeaderRecord> records = DefaultHeaderRecords();
    std::vector<uint8_t> bytes(records.size() * kHeaderRecordSize);
    for (size_t i = 0; i < records.size(); ++i) SerializeHeaderRecord(records[i], bytes.data() + i * kHeaderRecordSize);
    return bytes;
}
