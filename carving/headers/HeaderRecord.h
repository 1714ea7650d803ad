#pragma once
// One signature record of HeaderFile.cfg: 321 bytes in the file, numbers
// big-endian, read and written only through ParseHeaderRecord and
// SerializeHeaderRecord. In memory the record is an ordinary struct in host
// order; the two list links of the file layout are placeholders on disk.
//
// This unit is plain C++ (no Qt), so the build-time generator of the default
// header file can use it.

#include "carving/headers/BuiltInFormats.h"
#include "platform/ByteView.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The group byte of a record. These codes belong to the file; a found item's
// kind (ItemGroup, 1 photo, 2 audio, 3 video) is another numbering.
constexpr uint8_t kRecordGroupPhoto = 6;
constexpr uint8_t kRecordGroupAudio = 5;
constexpr uint8_t kRecordGroupVideo = 3;

struct HeaderRecord {
    HeaderRecord* Next = nullptr;
    HeaderRecord* Prev = nullptr;
    char Description[260] = {};
    uint32_t DescriptionLength = 0;  // informational only
    char TypeLabel[16] = {};         // such as "JPEG, JPG"; names the type folder and the suffix
    uint32_t TypeLabelLength = 0;    // informational only
    int32_t SignatureOffset = 0;     // from the first byte of the file's first sector
    int8_t SignatureLength = 0;      // 0..15; 0 matches every sector
    uint8_t SignatureBytes[15] = {};
    uint8_t IsEnabled = 1;
    uint8_t Reserved = 1;
    uint8_t FormatId = 0;               // below kFirstUserFormatId a built-in parser; from it up FixedSize
    int32_t FixedSize = 0;              // KB, for a user record
    uint8_t ExactSize = 0;              // 1: the parser computes the size
    uint8_t Group = kRecordGroupPhoto;  // or kRecordGroupAudio, kRecordGroupVideo
};

// The file layout: field offsets within the 321-byte record.
namespace HeaderLayout {
constexpr size_t kNext = 0;
constexpr size_t kPrev = 4;
constexpr size_t kDescription = 8;
constexpr size_t kDescriptionLength = 268;
constexpr size_t kTypeLabel = 272;
constexpr size_t kTypeLabelLength = 288;
constexpr size_t kSignatureOffset = 292;
constexpr size_t kSignatureLength = 296;
constexpr size_t kSignatureBytes = 297;
constexpr size_t kIsEnabled = 312;
constexpr size_t kReserved = 313;
constexpr size_t kFormatId = 314;
constexpr size_t kFixedSize = 315;
constexpr size_t kExactSize = 319;
constexpr size_t kGroup = 320;
constexpr size_t kSize = 321;
static_assert(kDescription + 260 == kDescriptionLength);
static_assert(kDescriptionLength + 4 == kTypeLabel);
static_assert(kTypeLabel + 16 == kTypeLabelLength);
static_assert(kTypeLabelLength + 4 == kSignatureOffset);
static_assert(kSignatureOffset + 4 == kSignatureLength);
static_assert(kSignatureLength + 1 == kSignatureBytes);
static_assert(kSignatureBytes + 15 == kIsEnabled);
static_assert(kFixedSize + 4 == kExactSize);
static_assert(kGroup + 1 == kSize);
}  // namespace HeaderLayout

constexpr size_t kHeaderRecordSize = HeaderLayout::kSize;
// Signatures are compared inside one 512-byte sector: a record whose
// signature would reach past it is refused when the file is read.
constexpr int32_t kSignatureSpan = 512;
constexpr int kMaxSignatureLength = 15;
// FormatId of the CIFF (Canon CRW) records: their signature always stands at 6.
constexpr uint8_t kCrwFormatId = 2;
constexpr int32_t kCrwSignatureOffset = 6;
// Built-in parsers take the ids below this one (one per row of
// BuiltInFormats.inc); user records carry a fixed size and take the ids from
// here up. It rises as formats are added: the user's header file is migrated
// at start-up (MergeBuiltInRecords).
constexpr uint8_t kFirstUserFormatId = kBuiltInFormatCount;

// Offset the dispatcher compares the signature at (6 for CRW records).
inline int32_t EffectiveSignatureOffset(const HeaderRecord& r)
{
    return r.FormatId == kCrwFormatId ? kCrwSignatureOffset : r.SignatureOffset;
}

// Reads one record from its 321 file bytes (numbers converted to host order,
// the texts always NUL-terminated). A short view gives a zero record.
HeaderRecord ParseHeaderRecord(ByteView bytes);
// Writes the record's 321 file bytes (the two link words as zeros).
void SerializeHeaderRecord(const HeaderRecord& record, uint8_t out[kHeaderRecordSize]);
// Null when the record can be matched safely; otherwise why it is refused.
const char* HeaderRecordProblem(const HeaderRecord& record);

// Sets the two texts and their informational lengths.
void SetHeaderTexts(HeaderRecord& record, const std::string& description, const std::string& typeLabel);
// Sets the signature bytes and length (at most 15 bytes are kept).
void SetSignature(HeaderRecord& record, int32_t offset, const std::vector<uint8_t>& bytes);

// The whole records of a header file, in file order, and what was left out.
struct ParsedHeaderFile {
    std::vector<HeaderRecord> Records;
    size_t RefusedCount = 0;   // records whose signature could not be matched safely
    size_t TrailingBytes = 0;  // an incomplete last record, ignored
};
ParsedHeaderFile ParseHeaderFile(ByteView bytes);
