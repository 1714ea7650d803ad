#pragma once
// The scan-information file: a finished scan kept on disk so that its results
// come back after a restart without scanning again. Packed little-endian:
//
//   0     head (160): tag (32), maker text (64), date text (64)
//   160   drive record (2,652), Next a zero placeholder
//   2812  file-system block, chosen by the record's file-system byte
//         (2 FAT, 3 exFAT, 4 NTFS; none otherwise), starting with an 8-byte
//         volume length exactly when the record's kind is 5, 6 or 7
//   ...   item count (u32), then per item a record, its name (u32 byte
//         count, UTF-16LE, at most 510 bytes) and its info text (u32 byte
//         count, NUL included, at most 32 bytes)
//
// Writer and reader decide the optional volume length and the item mode by
// the stored record alone, so they cannot part. No widget here: kvscan uses
// the same functions as the results window.

#include "core/StopToken.h"
#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "platform/ByteView.h"
#include "store/FoundFileInfo.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class FoundItemStore;
class Source;

namespace scaninfo {

constexpr size_t kHeadSize = 160;
constexpr size_t kTagOffset = 0;
constexpr size_t kTagField = 32;
constexpr size_t kMakerOffset = 32;
constexpr size_t kMakerField = 64;
constexpr size_t kDateOffset = 96;
constexpr size_t kDateField = 64;
constexpr size_t kDriveRecordOffset = kHeadSize;
constexpr size_t kBlockOffset = kDriveRecordOffset + DriveRecord::kSize;
static_assert(kMakerOffset == kTagOffset + kTagField && kDateOffset == kMakerOffset + kMakerField);
static_assert(kDateOffset + kDateField == kHeadSize);
static_assert(kBlockOffset == 2812);

// The program's constants: the tag is 25 characters, compared with its NUL.
inline constexpr char kTag[] = "KestrinVorlaneScanInfo001";
inline constexpr char kMakerText[] = "Kestrin Vorlane Voroz Adorirez scan information";
static_assert(sizeof kTag == 26);
static_assert(sizeof kMakerText <= kMakerField);

// Item record: the fields of the original 83 bytes, then the chain flag,
// which a fragmented exFAT file needs to be read back right.
constexpr size_t kItemStart = 0;
constexpr size_t kItemSize = 8;
constexpr size_t kItemEmbeddedOffset = 16;  // two u64
constexpr size_t kItemEmbeddedLength = 32;  // two u32
constexpr size_t kItemTimes = 40;           // four u32
constexpr size_t kItemParentId = 56;
constexpr size_t kItemId = 64;
constexpr size_t kItemCheck = 72;  // always 3
constexpr size_t kItemAttributes = 73;
constexpr size_t kItemGroup = 74;    // raw mode only
constexpr size_t kItemDeleted = 75;  // file-system mode only
constexpr size_t kItemCarved = 76;   // file-system mode only
constexpr size_t kItemSubFormat = 77;
constexpr size_t kItemHasSubFormat = 78;
constexpr size_t kItemTreeLink = 79;  // 4 zero bytes
constexpr size_t kItemChainFlag = 83;
constexpr size_t kItemRecordSize = 84;
static_assert(kItemTimes + 16 == kItemParentId && kItemId + 8 == kItemCheck);
static_assert(kItemTreeLink + 4 == kItemChainFlag && kItemChainFlag + 1 == kItemRecordSize);

constexpr uint32_t kMaxNameBytes = 510;
constexpr uint32_t kMaxTextBytes = 32;
// One NTFS run: VCN, length, LCN (8 bytes each) and a sparse byte.
constexpr uint32_t kRunSize = 25;
// Most bytes of a kept table (a FAT copy, the exFAT table, the run list).
constexpr uint64_t kMaxTableBytes = uint64_t(1) << 30;

inline const QString kNotValidText = QStringLiteral("It is not a valid scan file.");
inline const QString kCannotOpenText = QStringLiteral("Unable to open file containing scan information");

// Whether the stored record's kind carries the volume-length field.
inline bool HasVolumeLength(const DriveRecord& r) { return r.Kind == 5 || r.Kind == 6 || r.Kind == 7; }
// File-system mode: the stored file-system byte is FAT, exFAT or NTFS.
inline bool IsFileSystemMode(const DriveRecord& r)
{
    return r.FileSystemType == kFsFat || r.FileSystemType == kFsExFat || r.FileSystemType == kFsNtfs;
}
inline uint32_t StoredSectorSize(const DriveRecord& r) { return r.SectorSize ? r.SectorSize : 512; }

// ---- Blocks ----
// A file-system block is the reader's own state, preceded by the volume
// length when the record's kind carries it (HasVolumeLength); each reader
// has one field list that both writes and reads it.
template <class State>
struct Block : State {
    uint64_t VolumeLength = 0;
};
using FatBlock = Block<FatScanState>;
using ExFatBlock = Block<ExFatScanState>;
using NtfsBlock = Block<NtfsScanState>;

// Where the stored record puts the reader's volume: its start and unit, and
// the block's volume length when it has one, else the record's count.
VolumePlace SavedVolume(const DriveRecord& r, const QString& devicePath, uint64_t blockVolumeLength);

struct ScanHead {
    QString Date;  // for display only
};

// ---- Pure parsing and serialising ----

// Whether the 160 bytes are a head of ours (tag with its NUL, maker text up
// to its NUL); fills the date.
bool ParseHead(ByteView head, ScanHead* out = nullptr);
void SerializeHead(const QDateTime& when, uint8_t out[kHeadSize]);

// The block's bytes for the record, appended to out.
void SerializeFatBlock(const FatScanState& s, uint64_t volumeLength, const DriveRecord& r, std::vector<uint8_t>& out);
void SerializeExFatBlock(const ExFatScanState& s, uint64_t volumeLength, const DriveRecord& r,
                         std::vector<uint8_t>& out);
void SerializeNtfsBlock(const NtfsScanState& s, uint64_t volumeLength, const DriveRecord& r, std::vector<uint8_t>& out);
// The same for a block read back or made by hand.
inline void SerializeFatBlock(const FatBlock& b, const DriveRecord& r, std::vector<uint8_t>& out)
{
    SerializeFatBlock(b, b.VolumeLength, r, out);
}
inline void SerializeExFatBlock(const ExFatBlock& b, const DriveRecord& r, std::vector<uint8_t>& out)
{
    SerializeExFatBlock(b, b.VolumeLength, r, out);
}
inline void SerializeNtfsBlock(const NtfsBlock& b, const DriveRecord& r, std::vector<uint8_t>& out)
{
    SerializeNtfsBlock(b, b.VolumeLength, r, out);
}

// One item: record, name, text, in the record's mode.
void SerializeItem(const FoundFileInfo& f, bool fileSystemMode, std::vector<uint8_t>& out);
// The fixed record into f (name and text left to the caller).
void ParseItemRecord(ByteView rec, bool fileSystemMode, FoundFileInfo& f);

// ---- Checks of what a file holds ----
// Each names what a field read back cannot be (a sector size that is no
// disk's, a geometry past its volume, a run list out of order), or is null
// when the values can be used. Checked before a reader is given them.
const char* DriveRecordProblem(const DriveRecord& r);
const char* FatBlockProblem(const DriveRecord& r, const FatBlock& b);
const char* ExFatBlockProblem(const DriveRecord& r, const ExFatBlock& b);
const char* NtfsBlockProblem(const DriveRecord& r, const NtfsBlock& b);

// What MendItemTree changed.
struct TreeMending {
    uint32_t RepeatedIds = 0;  // left out: a later item with an id already taken
    uint32_t Orphans = 0;      // named a folder the file does not hold (or a file)
    uint32_t Looped = 0;       // their own folder, or in a loop of folders
};
// Makes the items read back one tree below rootId: a later item that
// repeats an id is left out, and an item whose chain of folders does not
// reach the root is filed under attachId, so that every item listed can be
// saved. The items before first are taken as they are (the root's place).
TreeMending MendItemTree(std::vector<FoundFileInfo>& items, size_t first, int64_t rootId, int64_t attachId);

// ---- Reading a file ----

// Reads a scan file in order through a read-only descriptor. Every count
// read from the file is checked against its field and the bytes left.
class Reader {
public:
    enum class Status { Ok, CannotOpen, NotValid };
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens the file and checks its head; the text of a failure in ErrorText().
    Status Open(const QString& path);
    // The drive record (Next null) after Open; false when the file ends first.
    bool ReadDriveRecord(DriveRecord& r);
    // The block of the record's file system; false (NotValid) on a bad count or short file.
    bool ReadFatBlock(const DriveRecord& r, FatBlock& b);
    bool ReadExFatBlock(const DriveRecord& r, ExFatBlock& b);
    bool ReadNtfsBlock(const DriveRecord& r, NtfsBlock& b);
    // Why the last block read was refused (a field that cannot be); null
    // when it was short.
    const char* BlockProblem() const { return blockProblem_; }
    bool ReadItemCount(uint32_t& count);
    // The next item: 1 read, 0 the file ended (a truncated file ends quietly),
    // -1 a count in it is out of bounds.
    int ReadItem(bool fileSystemMode, FoundFileInfo& f);
    const ScanHead& Head() const { return head_; }
    uint64_t Position() const { return pos_; }
    uint64_t FileSize() const;
    static QString ErrorText(Status s);

private:
    friend struct FieldReader;
    bool ReadBytes(void* out, uint64_t n);
    bool ReadU32(uint32_t& v);
    bool ReadTable(uint64_t bytes, std::vector<uint8_t>& out);
    // Every block alike: the record's checks, then fields() reading the
    // block, then problem's checks of what it holds.
    template <class Block, class Fields>
    bool ReadBlock(const DriveRecord& r, Block& b, Fields fields,
                   const char* (*problem)(const DriveRecord&, const Block&));
    static constexpr size_t kWindow = size_t(1) << 20;
    std::unique_ptr<::Source> src_;
    uint64_t pos_ = 0;
    std::vector<uint8_t> buf_;
    uint64_t bufStart_ = 0;
    ScanHead head_;
    const char* blockProblem_ = nullptr;
};

// Reads only the head and the drive record; false when the file does not
// open or is not a scan file.
bool ReadHeadAndDriveRecord(const QString& path, DriveRecord& r, ScanHead* head = nullptr);

// ---- Writing a file ----

// What a save takes: the scanned source's record (null: a zero record, raw
// mode), the store, and the reader of the record's file system.
struct SaveSource {
    const DriveRecord* Drive = nullptr;
    const FoundItemStore* Store = nullptr;
    const CDosPartition* Fat = nullptr;
    const CexFAT* ExFat = nullptr;
    const NTFileSys* Ntfs = nullptr;
    QDateTime When = QDateTime::currentDateTime();
    // Set to stop the item walk early (file-system mode); the file stays valid.
    const StopToken* Stop = nullptr;
};

// Writes the file at path: a temporary file beside it, every write checked,
// fsync, then a rename over path. False with the reason in error (the older
// file at path, if any, is left as it was).
bool Write(const SaveSource& source, const QString& path, QString* error = nullptr);

}  // namespace scaninfo

using ScanInformationSource = scaninfo::SaveSource;
// The call of the results window's Save Scan.
inline bool WriteScanInformation(const ScanInformationSource& source, const QString& path, QString* error)
{
    return scaninfo::Write(source, path, error);
}
