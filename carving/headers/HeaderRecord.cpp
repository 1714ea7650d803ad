/*
 * Converts header records between their packed big-endian file form and the host-order struct, and
 * builds or checks their contents. ParseHeaderFile cuts its input into whole records, parses each
 * and keeps those that HeaderRecordProblem accepts; ParseHeaderRecord alone does no such check.
 * Reading and writing share the offsets in HeaderLayout.
 */
#include "carving/headers/HeaderRecord.h"

#include <algorithm>
#include <cstring>

namespace {

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The length fields hold a big-endian 16-bit count followed by two zeros.
void PutLength16(uint8_t* p, uint32_t v)
{
    // Clamped rather than wrapped: 70000 is stored as 65535, not 4464.
    uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF));
    p[0] = uint8_t(n >> 8);
    p[1] = uint8_t(n);
    p[2] = 0;
    p[3] = 0;
}

// The last byte of dst is kept for the NUL, so a 16-byte label without one loses its final
// character. cap must not be 0, or cap - 1 wraps.
void CopyText(char* dst, size_t cap, ByteView src)
{
    size_t n = std::min(src.size(), cap - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

// Stops at cap, so an array filled without a NUL is not read past its end.
size_t BoundedLength(const char* text, size_t cap)
{
    size_t n = 0;
    while (n < cap && text[n]) ++n;
    return n;
}

}  // namespace

HeaderRecord ParseHeaderRecord(ByteView b)
{
    using namespace HeaderLayout;
    HeaderRecord r;
    // The result then holds the struct's defaults, with IsEnabled and Reserved at 1.
    if (b.size() < kSize) return r;
    // The link words (0..7) hold nothing meaningful in the file.
    CopyText(r.Description, sizeof r.Description, b.sub(kDescription, 260));
    r.DescriptionLength = b.be16(kDescriptionLength);
    CopyText(r.TypeLabel, sizeof r.TypeLabel, b.sub(kTypeLabel, 16));
    r.TypeLabelLength = b.be16(kTypeLabelLength);
    r.SignatureOffset = static_cast<int32_t>(b.be32(kSignatureOffset));
    // A byte above 127 turns negative (0xFF gives -1), which HeaderRecordProblem refuses.
    r.SignatureLength = static_cast<int8_t>(b.u8(kSignatureLength));
    std::memcpy(r.SignatureBytes, b.data() + kSignatureBytes, sizeof r.SignatureBytes);
    r.IsEnabled = b.u8(kIsEnabled);
    r.Reserved = b.u8(kReserved);
    r.FormatId = b.u8(kFormatId);
    r.FixedSize = static_cast<int32_t>(b.be32(kFixedSize));
    r.ExactSize = b.u8(kExactSize);
    r.Group = b.u8(kGroup);
    return r;
}

void SerializeHeaderRecord(const HeaderRecord& r, uint8_t out[kHeaderRecordSize])
{
    using namespace HeaderLayout;
    // Clearing first zeroes the link words and text tails, so SameBytes sees equal records as
    // equal bytes.
    std::memset(out, 0, kSize);
    std::memcpy(out + kDescription, r.Description, BoundedLength(r.Description, sizeof r.Description));
    PutLength16(out + kDescriptionLength, r.DescriptionLength);
    std::memcpy(out + kTypeLabel, r.TypeLabel, BoundedLength(r.TypeLabel, sizeof r.TypeLabel));
    PutLength16(out + kTypeLabelLength, r.TypeLabelLength);
    PutBe32(out + kSignatureOffset, static_cast<uint32_t>(r.SignatureOffset));
    out[kSignatureLength] = static_cast<uint8_t>(r.SignatureLength);
    std::memcpy(out + kSignatureBytes, r.SignatureBytes, sizeof r.SignatureBytes);
    out[kIsEnabled] = r.IsEnabled;
    out[kReserved] = r.Reserved;
    out[kFormatId] = r.FormatId;
    PutBe32(out + kFixedSize, static_cast<uint32_t>(r.FixedSize));
    out[kExactSize] = r.ExactSize;
    out[kGroup] = r.Group;
}

const char* HeaderRecordProblem(const HeaderRecord& r)
{
    if (r.SignatureLength < 0 || r.SignatureLength > kMaxSignatureLength) return "signature length outside 0..15";
    // A CRW record is judged at offset 6, whatever offset it stores.
    int32_t off = EffectiveSignatureOffset(r);
    if (off < 0) return "negative signature offset";
    // Fifteen bytes at 497 end exactly at 512 and pass; at 498 they are refused. Subtracting
    // avoids overflow with a huge offset.
    if (off > kSignatureSpan || r.SignatureLength > kSignatureSpan - off) return "signature reaches past the sector";
    return nullptr;
}

void SetHeaderTexts(HeaderRecord& r, const std::string& description, const std::string& typeLabel)
{
    // Clearing the whole array removes an older, longer text and supplies the NUL after the new
    // one.
    std::memset(r.Description, 0, sizeof r.Description);
    std::memset(r.TypeLabel, 0, sizeof r.TypeLabel);
    size_t d = std::min(description.size(), sizeof r.Description - 1);
    size_t t = std::min(typeLabel.size(), sizeof r.TypeLabel - 1);
    std::memcpy(r.Description, description.data(), d);
    std::memcpy(r.TypeLabel, typeLabel.data(), t);
    r.DescriptionLength = static_cast<uint32_t>(d);
    r.TypeLabelLength = static_cast<uint32_t>(t);
}

void SetSignature(HeaderRecord& r, int32_t offset, const std::vector<uint8_t>& bytes)
{
    std::memset(r.SignatureBytes, 0, sizeof r.SignatureBytes);
    size_t n = std::min<size_t>(bytes.size(), kMaxSignatureLength);
    // An empty vector may return a null data pointer, which memcpy must not be given.
    if (n) std::memcpy(r.SignatureBytes, bytes.data(), n);
    r.SignatureLength = static_cast<int8_t>(n);
    r.SignatureOffset = offset;
}

ParsedHeaderFile ParseHeaderFile(ByteView bytes)
{
    ParsedHeaderFile out;
    // For 1000 bytes this gives 3 records and 37 trailing bytes.
    size_t whole = bytes.size() / kHeaderRecordSize;
    out.TrailingBytes = bytes.size() % kHeaderRecordSize;
    out.Records.reserve(whole);
    for (size_t i = 0; i < whole; ++i) {
        HeaderRecord r = ParseHeaderRecord(bytes.sub(i * kHeaderRecordSize, kHeaderRecordSize));
        if (HeaderRecordProblem(r)) {
            ++out.RefusedCount;
            continue;
        }
        out.Records.push_back(r);
    }
    return out;
}
