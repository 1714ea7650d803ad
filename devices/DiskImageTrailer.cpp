/*
 * Converts a trailer between its in-memory struct and its 516 stored bytes, and works out the
 * media kind, sector size and creation text that go into one. Writing clears the buffer and then
 * places each field at its offset. Reading goes the other way: the file's tail is fetched, its
 * length and signature are checked, and only then are the fields decoded. Both directions share
 * one table of offsets, so a changed offset moves the reader and the writer together.
 */
#include "devices/DiskImageTrailer.h"

#include "devices/DriveRecord.h"
#include "devices/FieldText.h"
#include "platform/Source.h"

#include <QFile>
#include <algorithm>
#include <cstring>

namespace {

// Byte offsets of the trailer, fields back to back.
constexpr size_t kOffSectorCount = 0;
constexpr size_t kOffMediaKind = 8;
constexpr size_t kOffFileSystemType = 12;
constexpr size_t kOffSourceName = 13;
constexpr size_t kOffSignature = 141;
constexpr size_t kOffCreatedOn = 447;
constexpr size_t kOffSectorSize = 511;
constexpr size_t kOffByteOrderFlag = 515;

constexpr size_t kSignatureFieldSize = 306;

// These checks tie each offset to the width of the field before it, so resizing one field without
// moving those behind it stops the build. For example, SourceName takes 64 units of 2 bytes, and
// 13 + 128 gives 141.
static_assert(kOffMediaKind - kOffSectorCount == 8);
static_assert(kOffFileSystemType - kOffMediaKind == 4);
static_assert(kOffSourceName - kOffFileSystemType == 1);
static_assert(kOffSignature - kOffSourceName == sizeof(DiskImageTrailer::SourceName));
static_assert(kOffCreatedOn - kOffSignature == kSignatureFieldSize);
static_assert(kOffSectorSize - kOffCreatedOn == sizeof(DiskImageTrailer::CreatedOn));
static_assert(kOffByteOrderFlag - kOffSectorSize == 4);
static_assert(kOffByteOrderFlag + 1 == DiskImageTrailer::kSize);
static_assert(DiskImageTrailer::kSignatureLength == 29);

// Shifting out one byte at a time makes the result independent of host byte order and of
// alignment, which the count at offset 511 needs. 512 with width 4 is stored as 00 02 00 00.
void PutLe(uint8_t* o, size_t off, uint64_t v, unsigned width)
{
    for (unsigned i = 0; i < width; ++i) o[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

template <size_t N>
void PutWide(uint8_t* o, size_t off, const std::array<char16_t, N>& a)
{
    for (size_t i = 0; i < N; ++i) PutLe(o, off + 2 * i, a[i], 2);
}

template <size_t N>
void GetWide(ByteView b, size_t off, std::array<char16_t, N>& a)
{
    for (size_t i = 0; i < N; ++i) a[i] = static_cast<char16_t>(b.le16(off + 2 * i));
}

}  // namespace

QString DiskImageTrailer::GetCreatedOn() const { return WideText(CreatedOn); }
QString DiskImageTrailer::GetSourceName() const { return WideText(SourceName); }

void DiskImageTrailer::SetCreatedOn(const QString& text)
{
    // Clearing first keeps the end of an earlier, longer text from showing behind a shorter one.
    CreatedOn.fill(0);
    // A text of 32 units or more fills the array and leaves no terminating zero.
    const size_t n = std::min<size_t>(static_cast<size_t>(text.size()), CreatedOn.size());
    std::memcpy(CreatedOn.data(), text.utf16(), n * 2);
}

void SerializeDiskImageTrailer(const DiskImageTrailer& t, uint8_t* o)
{
    // This also supplies the zero bytes from 170 to 446, between the signature and the creation
    // text, which no later line writes.
    std::memset(o, 0, DiskImageTrailer::kSize);
    PutLe(o, kOffSectorCount, t.SectorCount, 8);
    PutLe(o, kOffMediaKind, t.MediaKind, 4);
    o[kOffFileSystemType] = t.FileSystemType;
    PutWide(o, kOffSourceName, t.SourceName);
    std::memcpy(o + kOffSignature, DiskImageTrailer::kSignature, DiskImageTrailer::kSignatureLength);
    PutWide(o, kOffCreatedOn, t.CreatedOn);
    PutLe(o, kOffSectorSize, t.SectorSize, 4);
    o[kOffByteOrderFlag] = t.ByteOrderFlag;
}

std::array<uint8_t, DiskImageTrailer::kSize> SerializeDiskImageTrailer(const DiskImageTrailer& t)
{
    std::array<uint8_t, DiskImageTrailer::kSize> out{};
    SerializeDiskImageTrailer(t, out.data());
    return out;
}

std::optional<DiskImageTrailer> ParseDiskImageTrailer(ByteView b)
{
    // The exact length keeps every fixed offset below inside the view.
    if (b.size() != DiskImageTrailer::kSize) return std::nullopt;
    if (!b.equals(kOffSignature, DiskImageTrailer::kSignature, DiskImageTrailer::kSignatureLength)) return std::nullopt;
    DiskImageTrailer t;
    t.ByteOrderFlag = b.u8(kOffByteOrderFlag);
    // The flag sits in the last byte but has to be decoded first, because it decides how the count
    // and the kind are read.
    const bool little = t.ByteOrderFlag == 1;
    t.SectorCount = little ? b.le64(kOffSectorCount) : b.be64(kOffSectorCount);
    t.MediaKind = little ? b.le32(kOffMediaKind) : b.be32(kOffMediaKind);
    t.FileSystemType = b.u8(kOffFileSystemType);
    GetWide(b, kOffSourceName, t.SourceName);
    GetWide(b, kOffCreatedOn, t.CreatedOn);
    t.SectorSize = b.le32(kOffSectorSize);
    return t;
}

std::optional<DiskImageTrailer> ReadDiskImageTrailer(const QString& path)
{
    std::unique_ptr<FileSource> src = FileSource::Open(QFile::encodeName(path).toStdString());
    // The size test must precede the subtraction below, which is unsigned and would wrap for a
    // shorter file.
    if (!src || src->Size() < DiskImageTrailer::kSize) return std::nullopt;
    std::array<uint8_t, DiskImageTrailer::kSize> bytes{};
    const uint64_t at = src->Size() - DiskImageTrailer::kSize;
    // A short read is treated like a failed one, so a partly filled buffer is never parsed.
    if (src->ReadAt(at, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) return std::nullopt;
    return ParseDiskImageTrailer(ByteView(bytes.data(), bytes.size()));
}

DiskImageKind DiskImageKindFor(const DriveRecord& r)
{
    // Tested before Kind, so a logical volume gets a volume kind whatever its Kind says.
    if (r.IsLogicalVolume != 0)
        return {r.IsIpod == 1 ? uint32_t(kKindImageIpodVolume) : uint32_t(kKindImageVolume), r.SectorSize};
    if (r.Kind == kKindCd) return {kKindImageOptical, 512};
    if (r.Kind == kKindDrive) {
        if (!r.IsRemovable) return {kKindImageFixed, r.SectorSize};
        return {r.IsIpod == 1 ? uint32_t(kKindImageIpod) : uint32_t(kKindImageRemovable), r.SectorSize};
    }
    // An image imaged again is still the same kind of copy.
    if (r.IsImage()) return {r.Kind, r.Kind == kKindImageOptical ? 512u : r.SectorSize};
    return {kKindImageFixed, r.SectorSize};
}

QString DiskImageCreatedOnText(const QDateTime& when)
{
    // The sample in the header comes to 15 + 3 + 8 = 26 units, within the 32 that CreatedOn holds.
    return when.date().toString(Qt::TextDate) + QStringLiteral(" , ") +
           when.time().toString(QStringLiteral("HH:mm:ss"));
}
