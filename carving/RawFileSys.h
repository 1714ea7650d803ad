#pragma once
// The carving engine: sector geometry of the source, the format size parsers,
// the signature dispatcher and the raw scan loop. One engine serves one job on
// one thread; its carving state (info text, type label, group, folder
// counter, MPEG and EPS state) is its own, so a preview engine never disturbs
// a running scan.

#include "store/FoundFileInfo.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CarveSink;
class Source;
class StopToken;
struct HeaderRecord;
struct ScanTotals;

// The extra argument of a size parser (the format table fixes which one).
struct ParseArgs {
    uint8_t* SizeIsExact = nullptr;  // out flag, cleared by the caller; set when Size is the exact end
    uint8_t PreviewOnly = 0;         // 1: the caller knows the extent; the parser may stop at the preview
    int Variant = 0;                 // for parsers that serve several related formats
};

class RawFileSys : public QObject {
    Q_OBJECT
public:
    RawFileSys();
    ~RawFileSys() override;

    uint32_t SectorSize = 512;   // 2048 when optical media are read as raw sectors
    uint32_t RunSectors = 2048;  // sectors per scan step: 1 MiB, one sector in CD mode
    QString TypeName;            // type label of the last match
    uint8_t FrameFormat[4] = {};
    uint8_t PreviousFrameFormat[4] = {};

    // Carving state of this engine's last match.
    QString CarvedInfoText;
    QString CurrentTypeLabel;
    // Set by a parser that took the size from the file's own structure (a
    // frame walk, a RIFF size, a trailer): the scan then jumps over the whole
    // file as it does over an exactly sized one, so that nothing inside it
    // (frames, embedded pictures) is listed as a file of its own.
    bool SizeFromStructure = false;
    // Set by a parser whose size is only what a header field claims (a RIFF
    // or FORM size, a segment size): the file is not jumped over. The scan
    // looks at the claim's units; a file whose own structure checks out to
    // its end (a JPEG to its end marker, a PNG to IEND) that starts on one of
    // them (SizeChecked) ends the claimed file there (partial). With
    // SizeFromStructure, other matches inside the claim are the file's own,
    // up to a unit that holds a whole zero or unreadable sector (a trimmed
    // file ends there).
    // A size cut at the end of the source or of the range is treated alike.
    bool SizeClaimedOnly = false;
    // Set by a parser whose file stops short of its own end (its data
    // plainly ends, as where a wiped card's zeros begin): the file is kept as
    // what is left of it and its name says so.
    bool SizeCutOff = false;
    // Set by a parser whose file's own structure checked out to its end, by
    // a check that data of another kind does not pass (a JPEG's markers to
    // its end marker, a PNG's chunks to IEND): such a file starting inside
    // another's claim ends that file there.
    bool SizeChecked = false;
    // Set by a parser whose walk checked the file only up to this byte (a
    // chunk walk that broke before the claimed end): the units before it are
    // the file's own, the claim's units after it are looked at. 0: the
    // file's first unit alone.
    uint64_t BorneOutBytes = 0;
    // Set by a parser that met, inside the file's data, bytes that cannot be
    // its own (a JPEG's scan data broken by another file's marker): Size is
    // where they begin, at a sector boundary. The file is kept to there,
    // partial, and what starts there is examined as a file of its own.
    bool SizeEndsAtForeignData = false;
    uint8_t CarvedGroup = 1;
    uint32_t MpegFrameHeader = 0;
    uint8_t EpsState = 0;
    // The program stream (MPEG or VOB) this engine sized last: where it starts
    // and the byte of the source where it ends. Its packs begin at sector
    // boundaries and the scan examines the last part of every file again, so
    // a pack there must not pass for a stream of its own.
    struct StreamExtent {
        QString Path;
        uint64_t FirstSector = 0;
        uint64_t EndByte = 0;
        bool Valid = false;
    };
    StreamExtent LastProgramStream;

    // Id of this engine's next type folder, and the files filed since the last preview.
    int64_t RawFolderIdCounter = 5;
    uint32_t ItemsSinceRefresh = 0;

    // A type folder opened by the scan loop: FolderCapacity + 1 files at
    // most, then TypeName1, TypeName2 ...
    struct RawFolderNode {
        QString Name;
        int64_t FolderId = 0;
        uint32_t FileCount = 0;  // files filed after the first one
    };
    std::vector<RawFolderNode> Folders;
    uint32_t FolderCapacity = 2499;  // files a type folder takes after its first

    // Totals of this engine's last scan (mirrored into Totals for the results window).
    uint64_t FoundBytes = 0;
    uint32_t FoundFiles = 0;
    uint32_t FoundFolders = 0;
    // Sectors the last scan could not read, in scan order (the first
    // kMaxListedUnreadable of them; UnreadableCount counts them all).
    std::vector<uint64_t> UnreadableSectors;
    uint64_t UnreadableCount = 0;
    // Sectors the scan met as unreadable that read when tried again at its
    // end: a run of bad ones made the reads skip them, and they were not carved.
    uint64_t PassedOver = 0;
    // At the end of a scan of sectors [first, end): the skipped sectors read
    // once more, then UnreadableCount made the sectors that still cannot be
    // read, each once however many reads met it, and PassedOver the rest.
    void RecountUnreadable(uint64_t first, uint64_t end);
    bool SourceUnavailable = false;  // the scan ended because the source could not be read at all
    // Where a scan that ended on SourceUnavailable stopped (the first sector
    // of the run that never read again, in this engine's unit), and the
    // system's error of the last failed read (0 when none was given).
    uint64_t StoppedAtSector = 0;
    int LastReadError = 0;
    // Runs of unreadable sectors and the stop are logged, as ranges; a
    // caller that reports them itself turns this off.
    bool LogUnreadable = true;
    bool ScanStopped = false;  // the last scan ended on a stop request
    static constexpr size_t kMaxListedUnreadable = 1u << 20;
    // The scan gives up when this many sectors in a row cannot be read (a
    // source that stopped answering): 32 MiB of 512-byte sectors.
    static constexpr uint64_t kMaxUnreadableRun = 65536;

    // Threads of a whole-range scan, its own included: 0 picks one per core
    // (at most kMaxCarveWorkers + 1), 1 reads and examines every step on the
    // scan's thread. Workers read steps ahead and mark where signatures
    // stand; the scan's thread sizes and files every match in disk order, so
    // the results do not depend on the count.
    unsigned CarveThreads = 0;
    static constexpr unsigned kMaxCarveWorkers = 4;
    // Steps read ahead at most, and their bytes at most: a scan whose steps
    // are so large that fewer than three fit runs without workers.
    static constexpr unsigned kStepsAhead = 16;
    static constexpr size_t kAheadBytes = size_t(32) << 20;
    // Worker threads the last scan ran with (0: none).
    unsigned LastScanWorkers = 0;

    // Where the scan loop files folders and carved files; not owned. Null files nothing.
    CarveSink* Sink = nullptr;
    // The scan's stop request, polled by the loop and the parsers; null never stops.
    const StopToken* Stop = nullptr;
    // Optical media read as raw 2,352-byte sectors: the engine then works in
    // 2,048-byte sectors, one at a time (set it through SetCdRawMode).
    bool CdRawMode = false;
    // The unit carved files' Start counts in: what saving and preview
    // multiply it by to find the bytes the scan found.
    static constexpr uint32_t CarvingUnit(bool cdRawMode) { return cdRawMode ? 2048 : 512; }
    void SetCdRawMode(bool raw);
    // The header records the dispatcher tries (the active list); null tries
    // the program's loaded list.
    HeaderRecord* Headers = nullptr;
    // The open source of the scan's path: every read of this engine goes
    // to it. Null: the path is looked up in SourceCache (callers without a
    // handle). Set it before a scan and leave it while the scan runs.
    std::shared_ptr<Source> Src;
    // Where the scan counts what it found, for the window that shows it; null
    // counts nowhere but in this engine's own totals below.
    ScanTotals* Totals = nullptr;
    // The scan's preview setting, asked for each carved file; null is off.
    std::function<bool()> PreviewSetting;
    // Test seam: when set, called for records with a built-in FormatId instead
    // of the format's parser (sizeIsExact is the dispatcher's out flag); an
    // empty result calls the parser.
    std::function<std::optional<bool>(const HeaderRecord&, FoundFileInfo&, uint64_t sector, uint8_t* sizeIsExact)>
        ParserOverride;

    // What differs between the dispatcher's callers. The file-system
    // readers' carving compares every signature at its stored offset (the
    // whole-range scan puts CRW signatures at 6), refuses user records
    // without a signature, and sizes user records itself (null: the
    // record's fixed size).
    bool StoredSignatureOffsets = false;
    bool UserRecordsNeedSignature = false;
    std::function<void(const HeaderRecord&, FoundFileInfo&, uint64_t sector, uint8_t* sizeIsExact)> SizeUserRecord;
    // The record of the last match (not owned; valid while the lists are).
    const HeaderRecord* MatchedRecord = nullptr;

    bool Stopping() const;

    // Signature dispatcher: tries the enabled active header records on the
    // sector data (dataLen bytes valid at data) in trial order; the first
    // record whose parser accepts the file wins. Records whose signature
    // would reach past dataLen are not compared (a plain PICT's lies past
    // the first sector: the scan loop shows the bytes after the unit too). True when a file was
    // recognised and sized (TypeName, CarvedGroup, CurrentTypeLabel set).
    bool MatchHeaderAndParse(const uint8_t* data, size_t dataLen, FoundFileInfo& info, const QString& path,
                             uint64_t sector, uint8_t* sizeIsExact, uint8_t previewOnly);
    // The same on one sector of SectorSize bytes.
    bool MatchHeaderAndParse(const uint8_t* sectorData, FoundFileInfo& info, const QString& path, uint64_t sector,
                             uint8_t* sizeIsExact, uint8_t previewOnly);
    // Whether an enabled record's signature stands in data (len bytes); no parser runs.
    bool SignatureMatches(const uint8_t* data, size_t len);
    // Size of a record with a fixed size (KB): the whole file is its own preview.
    static bool SetFixedSize(FoundFileInfo& info, int32_t fixedSizeKb);

    // Raw scan loop over sectors [first, end) of path (sectors of SectorSize
    // bytes). Files what it finds through Sink and reports through the
    // signals; a sector that cannot be read is logged and skipped.
    void CarveSectors(uint64_t first, uint64_t end, const QString& path);

    // One scan of the carving loop. A unit is what the scan examines: a
    // sector, a cluster of a file-system reader or an allocation block.
    // The loop reads whole steps of units, offers each unit's first bytes
    // to the dispatcher, files the matches through Sink and jumps over a
    // file whose end is known; what differs between the scans is here.
    struct UnitScan {
        QString Path;
        // Units [FirstUnit, EndUnit); unit u begins at engine sector
        // BaseSector + (u - BaseUnit) * UnitSectors. The caller keeps every
        // unit inside the source's range.
        uint64_t FirstUnit = 0;
        uint64_t EndUnit = 0;
        uint64_t BaseUnit = 0;
        uint64_t BaseSector = 0;
        uint32_t UnitSectors = 1;
        // Bytes of a unit shown to the dispatcher (0: one sector).
        uint64_t MatchBytes = 0;
        // Only these units are read and examined (free clusters); null: all.
        // NextUnit(u, limit): the first wanted unit in [u, limit), else limit.
        // Both are asked step by step in rising order, one call at a time,
        // possibly on a worker thread: they must not share state with
        // anything the parsers use.
        std::function<uint64_t(uint64_t, uint64_t)> NextUnit;
        std::function<bool(uint64_t)> WantedUnit;
        // Sizes: cut at EndSector (ClampToEnd), else at the source's end and,
        // for a file larger than the whole range, at the range's end (partial);
        // a file of size 0 is filed only with KeepEmpty.
        bool ClampToEnd = false;
        uint64_t EndSector = UINT64_MAX;
        bool KeepEmpty = false;
        // A file's Start is its unit (a cluster) instead of its first sector.
        bool StartIsUnit = false;
        // Named by the name the parser found in the file, else by the info text.
        bool NameFromParser = false;
        // At every step read (its first unit); every 2,048 units examined
        // (the unit and its step's first unit); after every filed file.
        std::function<void(uint64_t)> StepStarted;
        std::function<void(uint64_t, uint64_t)> Tick;
        std::function<void()> FileFiled;
    };
    void CarveUnits(const UnitScan& scan);

    // Files one match: the type folder (opened through Sink when needed),
    // then the file at sector, its Start start; a file cut at the end of the
    // source or volume (partial) says so in its name. False on a stop.
    bool FileCarvedFile(FoundFileInfo& work, uint64_t sector, uint64_t start, bool nameFromParser,
                        bool partial = false);

    // True for the photo type names that get a preview during scanning.
    static bool IsPhotoFormat(const QString& typeName);
    // The label a folder takes: five labels lose their second name.
    static QString ShortTypeName(const char* typeLabel);
    // Name of a carved file: the info text (or the sector), " (partial)" for
    // a file cut at the end, and the type name, with / * ? < | > " and
    // control characters removed.
    static QString CarvedFileName(const QString& infoText, const QString& typeName, uint64_t sector,
                                  bool partial = false);
    // "1 hour 2 minutes 5 seconds"; empty for 0.
    static QString ElapsedText(uint64_t seconds);
    static QString RemainingText(uint64_t seconds);
    // Progress values are shifted right by this much so that the total fits an int.
    static int ProgressShift(uint64_t total);
    // The carving kind (1 photo, 2 audio, 3 video) of a record's group (6, 5, 3).
    static uint8_t CarvedGroupOf(uint8_t recordGroup);
    // This engine's totals text.
    QString TotalsText() const;

    // The parsers' one way to read: serves the bytes from the scan loop's step
    // buffer when it holds them (no second read of the same sectors), else
    // reads the source. Same result as ReadSectors: good byte count (the tail
    // zeroed), 0 at the end, -1 on failure.
    int ReadSectors(const QString& path, uint64_t sector, void* buffer, uint32_t size);
    // Bytes of path the engine can read (the data bytes of its sectors in CD
    // raw mode), so a window is never larger than the source; 0 when the
    // source cannot be opened or tell its size.
    uint64_t SourceBytes(const QString& path) const;
    // The source path names: Src when the engine was given one.
    std::shared_ptr<Source> SourceOf(const QString& path) const;
    // The scan loop hands its step buffer here: valid bytes of sectors
    // [firstSector, firstSector + bytes / SectorSize) of path.
    void SetStepWindow(const QString& path, uint64_t firstSector, const uint8_t* data, size_t bytes);
    void ClearStepWindow();

    // Read helpers. order 1: big-endian; anything else little-endian; null gives 0.
    static uint32_t ReadU32(const uint8_t* p, int order);
    static int32_t ReadI16(const uint8_t* p, int order);
    // Length of an 8-bit text with its NUL, at most 32.
    static int BoundedTextLength(const char* text);
    // "hh:mm:ss", empty for 0 seconds.
    static QString DurationText(uint32_t seconds);
    // "Total <size> in <n> File(s) in <m> Folder(s)" from a scan's totals.
    static QString TotalSummaryText(const ScanTotals& totals);
    static QString TotalSummaryText(uint64_t bytes, uint64_t files, uint64_t folders);
    // Stores a compact 14-digit date as the record's info text (at most 31 characters).
    static void SetCompactDate(FoundFileInfo& info, const QByteArray& digits);

    // Photo info-text step shared by the photo parsers: a given date value
    // (the bytes of an EXIF or TIFF DateTime) becomes the compact date of info
    // and "(MMM dd, yyyy hh-mm AP)"; then the maker-model text (up to its NUL)
    // and "(WxH)" when both are 1..9999 are appended to CarvedInfoText.
    void AppendPhotoInfoText(FoundFileInfo& info, const std::optional<QByteArray>& dateValue,
                             const QByteArray& makerModel, uint32_t width, uint32_t height);

    // Format size parsers: each clears info, reads through ReadSectors above,
    // checks the format's structure and fills Size (and embedded previews).
    // Returns true when the file was recognised and sized.
#define KV_PARSER(name) bool name(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
    KV_PARSER(GetNefSize);
    KV_PARSER(GetCrwSize);
    KV_PARSER(GetCr2Size);
    KV_PARSER(GetOrfSize);
    KV_PARSER(GetSonySr2Size);
    KV_PARSER(GetSonyArwSize);
    KV_PARSER(GetKodakRawSize);
    KV_PARSER(GetKodakPreviewEndSize);
    KV_PARSER(GetRafSize);
    KV_PARSER(GetMrwSize);
    KV_PARSER(GetPefSize);
    KV_PARSER(GetX3fSize);
    KV_PARSER(GetErfSize);
    KV_PARSER(GetJpegSize);
    KV_PARSER(GetTiffSize);
    KV_PARSER(GetBmpSize);
    KV_PARSER(GetGifSize);
    KV_PARSER(GetPngSize);
    KV_PARSER(GetWavSize);
    KV_PARSER(GetMp3Size);
    KV_PARSER(GetAiffSize);
    KV_PARSER(GetRpsSize);
    KV_PARSER(GetMidiSize);
    KV_PARSER(GetMp4Size);
    KV_PARSER(GetAuSize);
    KV_PARSER(GetOggSize);
    KV_PARSER(GetAsfSize);
    KV_PARSER(GetAviSize);
    KV_PARSER(GetMovSize);
    KV_PARSER(GetMpegSize);
    KV_PARSER(GetDngSize);
    KV_PARSER(GetPanasonicRawSize);
    KV_PARSER(GetMefSize);
    KV_PARSER(GetNrwSize);
    KV_PARSER(GetPsdSize);
    KV_PARSER(GetInddSize);
    KV_PARSER(GetJp2Size);
    KV_PARSER(GetSonySrfSize);
    KV_PARSER(GetDvSize);
    KV_PARSER(GetRmSize);
    KV_PARSER(GetMp3FramesSize);
    KV_PARSER(GetRaSize);
    KV_PARSER(GetMosSize);
    KV_PARSER(GetPspSize);
    KV_PARSER(GetMkvSize);
    KV_PARSER(GetMtsSize);
    KV_PARSER(GetPctSize);
    KV_PARSER(GetDivxSize);
    KV_PARSER(GetOgmSize);
    KV_PARSER(GetMoiSize);
    KV_PARSER(GetVobSize);
    KV_PARSER(GetAcdSize);
    KV_PARSER(GetAjpSize);
    KV_PARSER(GetAmrSize);
    KV_PARSER(GetAt3Size);
    KV_PARSER(GetCafSize);
    KV_PARSER(GetDjvuSize);
    KV_PARSER(GetDssSize);
    KV_PARSER(GetF4vSize);
    KV_PARSER(GetIffSize);
    KV_PARSER(GetMqvSize);
    KV_PARSER(GetPgmSize);
    KV_PARSER(GetSviSize);
    KV_PARSER(GetTgaSize);
    KV_PARSER(GetVidSize);
    KV_PARSER(GetTodSize);
    KV_PARSER(GetM4rSize);
    KV_PARSER(GetNraSize);
    KV_PARSER(GetSndSize);
    KV_PARSER(GetMxfSize);
    KV_PARSER(GetEpsSize);
    KV_PARSER(GetQuickDrawPictSize);
    KV_PARSER(GetPictSize);
#undef KV_PARSER

signals:
    // Records are carried as copies, so every connection may be queued.
    void GetPreview(FoundFileInfo record, QString typeName);
    void SectorReadLabel(QString label, QString position, ulong done, QString elapsed, QString left);
    void MaxProgressRange(ulong total);
    void RawRecoveryWidgetVisibility(QString totals);
    void FileFoundForPID(QString totals);

private:
    struct SignatureIndex;
    struct StepBlock;
    class StepPipeline;
    const SignatureIndex& Index();
    static bool SignatureAt(const SignatureIndex& idx, const uint8_t* data, size_t dataLen, uint64_t* scratch);
    // Sets in cand (idx.Words words) the bits of the records whose signature
    // byte at their offset data holds: the records worth a full compare.
    static bool NoSignatureCanStart(const SignatureIndex& idx, const uint8_t* data, size_t dataLen);
    static void CandidateRecords(const SignatureIndex& idx, const uint8_t* data, size_t dataLen, uint64_t* cand);
    // Worker threads for a scan of steps steps (0: the scan's thread alone).
    unsigned CarvingWorkers(uint64_t steps) const;
    bool TryRecord(const HeaderRecord& rec, FoundFileInfo& info, const QString& path, uint64_t sector,
                   uint8_t* sizeIsExact, uint8_t previewOnly);
    // Reads count engine sectors at sector; the result as ReadSectors.
    int64_t ReadEngineSectors(const QString& path, uint64_t sector, uint8_t* out, uint64_t count);
    int64_t ReadEngineBytes(const QString& path, uint64_t sector, void* out, uint64_t bytes);
    // Reads the bytes after a step (the first sector of the next one) for the
    // signatures that reach past the step's last unit; nothing at or past
    // limit. The bytes that came in; 0 (out zeroed) when none did.
    uint64_t ReadAhead(const QString& path, uint64_t sector, uint8_t* out, uint64_t bytes, uint64_t limit);
    // Reads one step; marks unreadable sectors. Returns the bytes of the step
    // that hold data (unreadable sectors zeroed and marked); sets endOfMedium.
    uint64_t ReadStep(const QString& path, uint64_t cursor, uint64_t sectors, uint8_t* buf, std::vector<uint8_t>& bad,
                      bool& endOfMedium, uint64_t& badRun);
    // The run of unreadable sectors met last, logged once it ends.
    void NoteUnreadable(const QString& path, uint64_t sector);
    void FlushUnreadableRun(const QString& path);
    uint64_t runFirst_ = 0, runLength_ = 0, runsLogged_ = 0;
    // The first sector of the current run of unreadable ones: a cluster scan
    // skips clusters in use, so the run's sectors need not be adjacent.
    uint64_t badRunFirst_ = 0;
    bool WantsPreview() const;
    bool Indexed(const HeaderRecord& rec) const;

    std::unique_ptr<SignatureIndex> index_;
    std::vector<uint64_t> candidates_;  // scratch bit set of the dispatcher
    uint8_t dummyExact_ = 0;
    bool rootCreated_ = false;

    StepPipeline* pipe_ = nullptr;  // the running scan's steps read ahead
    QString stepPath_;
    uint64_t stepFirst_ = 0;
    const uint8_t* stepData_ = nullptr;
    size_t stepBytes_ = 0;
};
