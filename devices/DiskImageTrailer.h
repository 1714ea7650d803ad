#pragma once
// The disk-image file: the copied sectors, then a fixed 516-byte trailer
// that describes the source and marks the file as one of ours. Written by
// the imaging run, read by every opener of an image. The trailer is written
// and read field by field at fixed offsets, never as a struct.

#include "platform/ByteView.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct DriveRecord;

struct DiskImageTrailer {
    static constexpr size_t kSize = 516;
    static constexpr char kSignature[] = "MEDIAIMAGEKESTRINVORLANEPHOTO";  // 29 characters
    static constexpr size_t kSignatureLength = sizeof(kSignature) - 1;

    uint64_t SectorCount = 0;               // 0: data region in 512-byte units
    uint32_t MediaKind = 0;                 // 8
    uint8_t FileSystemType = 0;             // 12
    std::array<char16_t, 64> SourceName{};  // 13: 128 bytes of UTF-16LE
    // 141: the signature and 277 zero bytes (306 in all), not stored here
    std::array<char16_t, 32> CreatedOn{};  // 447: 64 bytes of UTF-16LE
    uint32_t SectorSize = 0;               // 511 (unaligned)
    uint8_t ByteOrderFlag = 1;             // 515: 1 little-endian counts

    QString GetCreatedOn() const;
    void SetCreatedOn(const QString& text);  // cut to 32 units, zero-filled
    QString GetSourceName() const;
};

// Writes the 516 trailer bytes into out.
void SerializeDiskImageTrailer(const DiskImageTrailer& t, uint8_t* out);
std::array<uint8_t, DiskImageTrailer::kSize> SerializeDiskImageTrailer(const DiskImageTrailer& t);

// The trailer from its 516 bytes; empty when the view is not 516 bytes long
// or the 29 signature bytes differ (the byte behind them is not examined).
// With a byte-order flag other than 1 the count and the kind are big-endian;
// the sector size and the texts are always little-endian.
std::optional<DiskImageTrailer> ParseDiskImageTrailer(ByteView bytes);

// The trailer of the image file at path (its last 516 bytes); empty when the
// file cannot be opened, is shorter than 516 bytes or is not one of ours.
std::optional<DiskImageTrailer> ReadDiskImageTrailer(const QString& path);

// The image kind and trailer sector size for a source record: 16 or 7 for a
// logical volume (iPod or not), 5, 8 or 9 for a whole disk (fixed,
// removable, removable iPod), 6 with 512 for an optical disc. An image
// record keeps its own kind; any other record counts as a fixed disk.
struct DiskImageKind {
    uint32_t MediaKind = 0;
    uint32_t SectorSize = 0;
};
DiskImageKind DiskImageKindFor(const DriveRecord& source);

// The creation text: "Mon Dec 14 2026 , 14:21:16".
QString DiskImageCreatedOnText(const QDateTime& when);
