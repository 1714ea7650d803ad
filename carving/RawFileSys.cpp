#include "carving/RawFileSys.h"

#include "carving/CarveSink.h"
#include "carving/CarvedIds.h"
#include "carving/FormatParser.h"
#include "carving/ScratchBuffer.h"
#include "carving/SignatureRules.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "core/HeaderLists.h"
#include "core/PhotoKinds.h"
#include "core/ScanTotals.h"
#include "core/StopToken.h"
#include "devices/SectorReader.h"
#include "devices/SizeText.h"
#include "platform/Source.h"

#include <QElapsedTimer>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr uint64_t kPreviewSizeLimit = 5242880;
constexpr int kPreviewEvery = 100;
constexpr uint64_t kProgressEvery = 2048;
constexpr uint64_t kLoggedUnreadable = 100;

// Whether one of a unit's sectors is all zeros or could not be read.
bool HoldsBlankSector(const uint8_t* data, const uint8_t* bad, uint64_t sectors, uint64_t sectorSize)
{
    for (uint64_t k = 0; k < sectors; ++k) {
        if (bad[k]) return true;
        const uint8_t* p = data + k * sectorSize;
        if (p[0] == 0 && std::memcmp(p, p + 1, sectorSize - 1) == 0) return true;
    }
    return false;
}

}  // namespace

// Candidate index of the dispatcher: for every distinct signature offset, a
// bit set of the records whose first signature byte is each of the 256
// values, so that a sector costs one lookup per offset, and a full compare
// only for the records whose first byte fits. Bits are positions in the
// trial order, one for each form of a record's signature (a record not
// matched at all has one bit of offset -1).
struct RawFileSys::SignatureIndex {
    uint64_t Generation = 0;
    std::vector<HeaderRecord*> Order;
    std::vector<SignatureForm> Forms;  // per bit
    std::vector<int32_t> Offsets;
    std::vector<uint64_t> Masks;   // Offsets.size() x 256 x Words
    std::vector<uint64_t> Always;  // records of signature length 0
    std::vector<uint8_t> Any;      // Offsets.size() x 256: some record starts with this byte here
    std::vector<uint64_t> Pairs;   // Offsets.size() x 65536 bits: some record starts with these two bytes here
    size_t Window = 0;             // bytes from a unit's start that any signature reaches
    bool HasAlways = false;
    size_t Words = 0;
    bool StoredOffsets = false;
    bool UserNeedsSignature = false;
};

RawFileSys::RawFileSys() : QObject(nullptr) {}

void RawFileSys::SetCdRawMode(bool raw)
{
    CdRawMode = raw;
    SectorSize = CarvingUnit(raw);
    RunSectors = raw ? 1 : 2048;
}

RawFileSys::~RawFileSys() = default;

bool RawFileSys::Stopping() const { return Stop && Stop->Requested(); }

void RawFileSys::SetStepWindow(const QString& path, uint64_t firstSector, const uint8_t* data, size_t bytes)
{
    stepPath_ = path;
    stepFirst_ = firstSector;
    stepData_ = data;
    stepBytes_ = bytes;
}

void RawFileSys::ClearStepWindow()
{
    pipe_ = nullptr;
    stepData_ = nullptr;
    stepBytes_ = 0;
}

int64_t RawFileSys::ReadEngineSectors(const QString& path, uint64_t sector, uint8_t* out, uint64_t count)
{
    return ReadEngineBytes(path, sector, out, count * SectorSize);
}

int64_t RawFileSys::ReadEngineBytes(const QString& path, uint64_t sector, void* out, uint64_t bytes)
{
    // Worker threads read here at once: Src is not changed during a scan and
    // its ReadAt is thread-safe.
    const std::shared_ptr<Source>& given = Src;
    if (CdRawMode) {
        if (given) return ReadSectorsFrom(*given, sector, out, static_cast<uint32_t>(bytes), kRawCdSectorSize);
        return ::ReadSectors(path, sector, out, static_cast<uint32_t>(bytes), kRawCdSectorSize);
    }
    // Engine sectors are SectorSize bytes whatever the drive's own sector size.
    if (sector > UINT64_MAX / SectorSize) {
        std::memset(out, 0, bytes);
        return -1;
    }
    if (given) return given->ReadAt(sector * SectorSize, out, bytes);
    return ReadBytesAt(path, sector * SectorSize, out, bytes);
}

std::shared_ptr<Source> RawFileSys::SourceOf(const QString& path) const
{
    return Src ? Src : SourceCache::Instance().Get(path.toStdString());
}

uint64_t RawFileSys::SourceBytes(const QString& path) const
{
    std::shared_ptr<Source> src = SourceOf(path);
    if (!src) return 0;
    const uint64_t size = src->Size();
    return CdRawMode ? size / kRawCdSectorSize * kCdDataSize : size;
}

uint32_t RawFileSys::ReadU32(const uint8_t* p, int order)
{
    if (!p) return 0;
    if (order == 1) return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

int32_t RawFileSys::ReadI16(const uint8_t* p, int order)
{
    if (!p) return 0;
    uint16_t v = order == 1 ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    return static_cast<int16_t>(v);
}

int RawFileSys::BoundedTextLength(const char* text)
{
    if (!text) return 0;
    for (int i = 0; i < 32; ++i)
        if (text[i] == 0) return i + 1;
    return 32;
}

QString RawFileSys::DurationText(uint32_t seconds)
{
    if (seconds == 0) return {};
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString RawFileSys::TotalSummaryText(uint64_t bytes, uint64_t files, uint64_t folders)
{
    return ::TotalsText(bytes, files, folders);
}

QString RawFileSys::TotalSummaryText(const ScanTotals& totals)
{
    return TotalSummaryText(totals.FoundBytes.load(), totals.FoundFiles.load(), totals.FoundFolders.load());
}

QString RawFileSys::TotalsText() const { return TotalSummaryText(FoundBytes, FoundFiles, FoundFolders); }

void RawFileSys::SetCompactDate(FoundFileInfo& info, const QByteArray& digits) { info.InfoText = digits.left(31); }

bool RawFileSys::SetFixedSize(FoundFileInfo& info, int32_t fixedSizeKb)
{
    info.Clear();
    uint64_t bytes = fixedSizeKb > 0 ? uint64_t(fixedSizeKb) * 1024 : 0;
    info.Size = bytes;
    info.EmbeddedImageOffset[0] = 0;
    info.EmbeddedImageLength[0] = static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    return true;
}

uint8_t RawFileSys::CarvedGroupOf(uint8_t recordGroup)
{
    if (recordGroup == kRecordGroupAudio) return kGroupAudio;
    if (recordGroup == kRecordGroupVideo) return kGroupVideo;
    return kGroupPhoto;
}

QString RawFileSys::ShortTypeName(const char* typeLabel)
{
    size_t n = 0;
    while (n < 16 && typeLabel[n]) ++n;
    QByteArray label(typeLabel, static_cast<qsizetype>(n));
    static const char* const kLong[] = {"JPEG, JPG", "MPEG, MPG", "AIFF, AIF", "MIDI, MID", "TIFF, TIF"};
    for (const char* l : kLong)
        if (label == l) return QString::fromLatin1(l, 4);
    return QString::fromLatin1(label);
}

bool RawFileSys::IsPhotoFormat(const QString& typeName) { return IsPhotoFormatExtension(typeName); }

QString RawFileSys::CarvedFileName(const QString& infoText, const QString& typeName, uint64_t sector, bool partial)
{
    QString stem = infoText.isEmpty() ? QString::number(sector) : infoText;
    if (partial) stem += QLatin1String(" (partial)");
    QString name = stem + QLatin1Char('.') + typeName;
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        // Info texts come from the disk: no path separators, wildcards or controls.
        if (c == u'/' || c == u'*' || c == u'?' || c == u'<' || c == u'|' || c == u'>' || c == u'"') continue;
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) continue;
        out.append(c);
    }
    return out;
}

namespace {
// Shown after "Time Elapsed:" and "Estimated Time Remaining:", so the text
// names no "elapsed" or "left" of its own.
QString TimeText(uint64_t seconds)
{
    if (seconds == 0) return {};
    const uint64_t parts[] = {seconds / 3600, (seconds % 3600) / 60, seconds % 60};
    const char* const one[] = {"hour", "minute", "second"};
    const char* const many[] = {"hours", "minutes", "seconds"};
    QStringList text;
    for (int i = 0; i < 3; ++i)
        if (parts[i])
            text << QString::number(parts[i]) + QLatin1Char(' ') + RawFileSys::tr(parts[i] == 1 ? one[i] : many[i]);
    return text.join(QLatin1Char(' '));
}
}  // namespace

QString RawFileSys::ElapsedText(uint64_t seconds) { return TimeText(seconds); }
QString RawFileSys::RemainingText(uint64_t seconds) { return TimeText(seconds); }

int RawFileSys::ProgressShift(uint64_t total)
{
    int shift = 0;
    while ((total >> shift) > uint64_t(INT_MAX)) ++shift;
    return shift;
}

// ---------------------------------------------------------------------------
// Signature dispatcher

const RawFileSys::SignatureIndex& RawFileSys::Index()
{
    uint64_t gen = HeaderListsGeneration();
    if (index_ && index_->Generation == gen && index_->StoredOffsets == StoredSignatureOffsets &&
        index_->UserNeedsSignature == UserRecordsNeedSignature)
        return *index_;
    auto idx = std::make_unique<SignatureIndex>();
    idx->Generation = gen;
    idx->StoredOffsets = StoredSignatureOffsets;
    idx->UserNeedsSignature = UserRecordsNeedSignature;

    for (HeaderRecord* r : DispatchOrder(Headers ? Headers : LoadedHeaderLists().Active)) {
        if (!Indexed(*r)) {  // never matched
            idx->Order.push_back(r);
            idx->Forms.push_back({-1, 0, nullptr});
            continue;
        }
        for (const SignatureForm& f : SignatureForms(*r, StoredSignatureOffsets)) {
            idx->Order.push_back(r);
            idx->Forms.push_back(f);
        }
    }

    idx->Words = (idx->Order.size() + 63) / 64;
    idx->Always.assign(idx->Words, 0);
    // Each form's offset slot (-1: not in the tables), the offsets in
    // order of first use; the tables are then sized once.
    std::vector<int32_t> slot(idx->Order.size(), -1);
    for (size_t bit = 0; bit < idx->Order.size(); ++bit) {
        const SignatureForm& f = idx->Forms[bit];
        if (f.Offset < 0) continue;
        idx->Window =
            std::max(idx->Window, static_cast<size_t>(f.Offset) + static_cast<size_t>(std::max<int32_t>(f.Length, 0)));
        if (f.Length == 0) {
            idx->Always[bit / 64] |= uint64_t(1) << (bit % 64);
            idx->HasAlways = true;
            continue;
        }
        const int32_t off = f.Offset;
        auto it = std::find(idx->Offsets.begin(), idx->Offsets.end(), off);
        slot[bit] = static_cast<int32_t>(it - idx->Offsets.begin());
        if (it == idx->Offsets.end()) idx->Offsets.push_back(off);
    }
    idx->Masks.assign(idx->Offsets.size() * 256 * idx->Words, 0);
    idx->Any.assign(idx->Offsets.size() * 256, 0);
    for (size_t bit = 0; bit < idx->Order.size(); ++bit) {
        if (slot[bit] < 0) continue;
        const auto k = static_cast<size_t>(slot[bit]);
        const uint8_t first = idx->Forms[bit].Bytes[0];
        idx->Masks[(k * 256 + first) * idx->Words + bit / 64] |= uint64_t(1) << (bit % 64);
        idx->Any[k * 256 + first] = 1;
    }
    // The first two bytes (a one-byte signature: its byte and any next one).
    idx->Pairs.assign(idx->Offsets.size() * 1024, 0);
    for (size_t bit = 0; bit < idx->Order.size(); ++bit) {
        if (slot[bit] < 0) continue;
        const SignatureForm& f = idx->Forms[bit];
        uint64_t* pairs = &idx->Pairs[static_cast<size_t>(slot[bit]) * 1024];
        const uint32_t b0 = f.Bytes[0];
        for (uint32_t b1 = 0; b1 < 256; ++b1) {
            if (f.Length >= 2 && b1 != f.Bytes[1]) continue;
            const uint32_t pair = b0 << 8 | b1;
            pairs[pair / 64] |= uint64_t(1) << (pair % 64);
        }
    }
    candidates_.assign(idx->Words, 0);
    index_ = std::move(idx);
    return *index_;
}

bool RawFileSys::Indexed(const HeaderRecord& r) const
{
    const int32_t offset = StoredSignatureOffsets ? r.SignatureOffset : EffectiveSignatureOffset(r);
    if (HeaderRecordProblem(r) || offset < 0) return false;
    return !(UserRecordsNeedSignature && r.FormatId >= kFirstUserFormatId && r.SignatureLength <= 0);
}

bool RawFileSys::TryRecord(const HeaderRecord& rec, FoundFileInfo& info, const QString& path, uint64_t sector,
                           uint8_t* sizeIsExact, uint8_t previewOnly)
{
    if (rec.FormatId >= kFirstUserFormatId) {
        if (!SizeUserRecord) return SetFixedSize(info, rec.FixedSize);
        SizeUserRecord(rec, info, sector, sizeIsExact ? sizeIsExact : &dummyExact_);
        return true;
    }
    if (ParserOverride) {
        std::optional<bool> r = ParserOverride(rec, info, sector, sizeIsExact ? sizeIsExact : &dummyExact_);
        if (r) return *r;
    }
    const FormatParserEntry* e = FormatParserFor(rec.FormatId);
    if (!e) return false;
    ParseArgs args;
    switch (e->Arg) {
    case ParserArg::None: break;
    case ParserArg::PreviewOnly: args.PreviewOnly = previewOnly; break;
    case ParserArg::SizeIsExact: args.SizeIsExact = sizeIsExact ? sizeIsExact : &dummyExact_; break;
    case ParserArg::Variant: args.Variant = e->Variant; break;
    }
    return (this->*(e->Parser))(info, path, sector, args);
}

bool RawFileSys::MatchHeaderAndParse(const uint8_t* sectorData, FoundFileInfo& info, const QString& path,
                                     uint64_t sector, uint8_t* sizeIsExact, uint8_t previewOnly)
{
    return MatchHeaderAndParse(sectorData, SectorSize, info, path, sector, sizeIsExact, previewOnly);
}

bool RawFileSys::MatchHeaderAndParse(const uint8_t* data, size_t dataLen, FoundFileInfo& info, const QString& path,
                                     uint64_t sector, uint8_t* sizeIsExact, uint8_t previewOnly)
{
    if (!CarvedInfoText.isEmpty()) CarvedInfoText.clear();
    if (!data) return false;
    const SignatureIndex& idx = Index();
    if (idx.Order.empty()) return false;

    // Most sectors start no signature at all.
    if (NoSignatureCanStart(idx, data, dataLen)) return false;

    uint64_t* cand = candidates_.data();
    CandidateRecords(idx, data, dataLen, cand);

    for (size_t w = 0; w < idx.Words; ++w) {
        uint64_t bits = cand[w];
        while (bits) {
            size_t bit = w * 64 + static_cast<size_t>(std::countr_zero(bits));
            bits &= bits - 1;
            const HeaderRecord& rec = *idx.Order[bit];
            if (!rec.IsEnabled) continue;
            if (Stopping()) return false;
            if (!idx.Forms[bit].StandsIn(data, dataLen)) continue;
            SizeFromStructure = false;
            SizeClaimedOnly = false;
            SizeCutOff = false;
            BorneOutBytes = 0;
            SizeEndsAtForeignData = false;
            SizeChecked = false;
            if (!TryRecord(rec, info, path, sector, sizeIsExact, previewOnly)) continue;
            MatchedRecord = &rec;
            TypeName = ShortTypeName(rec.TypeLabel);
            CarvedGroup = CarvedGroupOf(rec.Group);
            CurrentTypeLabel = TypeName;
            return true;
        }
    }
    return false;
}

bool RawFileSys::SignatureMatches(const uint8_t* data, size_t dataLen)
{
    if (!data) return false;
    const SignatureIndex& idx = Index();
    for (size_t bit = 0; bit < idx.Order.size(); ++bit) {
        const SignatureForm& f = idx.Forms[bit];
        if (!idx.Order[bit]->IsEnabled || f.Offset < 0) continue;
        if (f.StandsIn(data, dataLen)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Raw scan loop

bool RawFileSys::WantsPreview() const { return PreviewSetting && PreviewSetting(); }

uint64_t RawFileSys::ReadStep(const QString& path, uint64_t cursor, uint64_t sectors, uint8_t* buf,
                              std::vector<uint8_t>& bad, bool& endOfMedium, uint64_t& badRun)
{
    const uint64_t S = SectorSize;
    std::fill(bad.begin(), bad.begin() + static_cast<ptrdiff_t>(sectors), 0);
    errno = 0;
    int64_t n = ReadEngineSectors(path, cursor, buf, sectors);
    if (n == static_cast<int64_t>(sectors * S)) {
        badRun = 0;
        return sectors * S;
    }
    // The large read meets the failure first; the sectors read after it
    // may be refused as already known, without a reason of their own.
    if (errno) LastReadError = errno;
    // Short or failed: the end of the medium, or a sector that cannot be
    // read. Go on sector by sector from the last whole sector that came in.
    uint64_t k = n > 0 ? static_cast<uint64_t>(n) / S : 0;
    if (k) badRun = 0;
    for (; k < sectors; ++k) {
        if (Stopping()) return k * S;
        uint8_t* p = buf + k * S;
        errno = 0;  // only this read's own failure names the reason
        int64_t r = ReadEngineSectors(path, cursor + k, p, 1);
        if (r == static_cast<int64_t>(S)) {
            badRun = 0;
            continue;
        }
        if (r >= 0) {
            endOfMedium = true;  // nothing, or a last partial sector
            return k * S + static_cast<uint64_t>(r);
        }
        const int error = errno;
        if (error) LastReadError = error;
        std::memset(p, 0, S);
        bad[k] = 1;
        ++UnreadableCount;
        if (UnreadableSectors.size() < kMaxListedUnreadable) UnreadableSectors.push_back(cursor + k);
        // The log names runs; the count and the list keep every sector.
        NoteUnreadable(path, cursor + k);
        if (badRun == 0) badRunFirst_ = cursor + k;
        if (++badRun >= kMaxUnreadableRun) {
            SourceUnavailable = true;
            // Nothing from the run's first sector on was read again.
            StoppedAtSector = badRunFirst_;
            endOfMedium = true;
            return (k + 1) * S;
        }
    }
    return sectors * S;
}

void RawFileSys::RecountUnreadable(uint64_t first, uint64_t end)
{
    PassedOver = 0;
    // The source keeps each unreadable sector once, in its own unit.
    // A stopped scan, or a source that went, ends without reading more.
    if (!UnreadableCount || !Src || CdRawMode || Stopping() || SourceUnavailable ||
        Src->LogicalSectorSize() != SectorSize || end <= first || end > UINT64_MAX / SectorSize)
        return;
    Src->RevisitSkipped();
    const uint64_t still = Src->UnreadableSectorCount(first * SectorSize, (end - first) * SectorSize);
    PassedOver = UnreadableCount > still ? UnreadableCount - still : 0;
    UnreadableCount = still;
    if (PassedOver && LogUnreadable)
        qWarning("carving: %llu sector(s) after runs of unreadable ones were passed over and read only afterwards; "
                 "files there may be missing",
                 static_cast<unsigned long long>(PassedOver));
}

void RawFileSys::NoteUnreadable(const QString& path, uint64_t sector)
{
    if (runLength_ && sector == runFirst_ + runLength_) {
        ++runLength_;
        return;
    }
    FlushUnreadableRun(path);
    runFirst_ = sector;
    runLength_ = 1;
}

void RawFileSys::FlushUnreadableRun(const QString& path)
{
    if (!runLength_) return;
    const uint64_t first = runFirst_, count = runLength_;
    runLength_ = 0;
    if (!LogUnreadable || runsLogged_ >= kLoggedUnreadable) return;
    ++runsLogged_;
    const char* more = runsLogged_ == kLoggedUnreadable ? " (further runs are counted only)" : "";
    if (count == 1)
        qWarning("carving: sector %llu of %s cannot be read; skipped%s", static_cast<unsigned long long>(first),
                 qPrintable(path), more);
    else
        // The source may pass over readable sectors after a run of bad ones;
        // the end of the scan counts what really cannot be read.
        qWarning("carving: sectors %llu-%llu (%llu) of %s cannot be read or follow a run that cannot; skipped%s",
                 static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                 static_cast<unsigned long long>(count), qPrintable(path), more);
}

bool RawFileSys::FileCarvedFile(FoundFileInfo& work, uint64_t s, uint64_t start, bool nameFromParser, bool partial)
{
    // Type folder: the first of TypeName, TypeName1, TypeName2 ... with room.
    QString folderName = TypeName;
    int k = 0;
    RawFolderNode* node = nullptr;
    for (RawFolderNode& f : Folders) {
        if (Stopping()) return false;
        if (f.Name != folderName) continue;
        if (f.FileCount < FolderCapacity) {
            node = &f;
            ++f.FileCount;
            break;
        }
        ++k;
        folderName = TypeName + QString::number(k);
    }
    if (!node) {
        FoundFileInfo folder;
        folder.Attributes = kAttrFolder;
        folder.Id = RawFolderIdCounter++;
        folder.ParentId = CarveIds::CategoryFolderId(CarvedGroup);
        folder.Group = CarvedGroup;
        folder.NormalListCheck = kUnchecked;
        if (!rootCreated_) {
            rootCreated_ = true;
            if (Sink) Sink->RootCreated();
        }
        ++FoundFolders;
        if (Totals) {
            Totals->Entries.fetch_add(1);
            Totals->FoundFolders.store(FoundFolders);
        }
        if (Sink) folder.Id = Sink->TypeFolderRequested(CarvedGroup, folderName, folder);
        Folders.push_back(RawFolderNode{folderName, folder.Id, 0});
        node = &Folders.back();
        emit FileFoundForPID(TotalsText());
    }

    work.Attributes = kAttrFile;
    work.Start = start;
    work.Id = CarveIds::CarvedFileIdBase + static_cast<int64_t>(s);
    work.ParentId = node->FolderId;
    work.Group = CarvedGroup;
    work.NormalListCheck = kUnchecked;
    QString name = CarvedFileName(nameFromParser ? work.Name.toString() : CarvedInfoText, TypeName, start, partial);
    if (Totals) Totals->Entries.fetch_add(1);
    if (Sink) Sink->CarvedFileAdded(work, name, TypeName);
    ++FoundFiles;
    FoundBytes += work.Size;
    if (Totals) {
        Totals->FoundFiles.store(FoundFiles);
        Totals->FoundBytes.store(FoundBytes);
    }
    return true;
}

void RawFileSys::CarveSectors(uint64_t first, uint64_t end, const QString& path)
{
    if (Totals) {
        Totals->Reset();
        Totals->ItemsSinceRefresh = 0;
    }
    const uint64_t total = end > first ? end - first : 0;
    const int shift = ProgressShift(total);
    emit MaxProgressRange(static_cast<ulong>(total >> shift));
    QElapsedTimer clock;
    clock.start();

    UnitScan scan;
    scan.Path = path;
    scan.FirstUnit = first;
    scan.EndUnit = end;
    scan.Tick = [&](uint64_t s, uint64_t stepFirst) {
        QString elapsed, left;
        if (stepFirst != first) {
            uint64_t e = static_cast<uint64_t>(clock.elapsed() / 1000);
            if (e) {
                elapsed = ElapsedText(e);
                uint64_t done = stepFirst - first;
                double r = static_cast<double>(e) * static_cast<double>(total - done) / static_cast<double>(done);
                left = RemainingText(static_cast<uint64_t>(r));
            }
        }
        emit SectorReadLabel(tr("Reading Sector: "), QString::number(s) + tr(" of ") + QString::number(end),
                             static_cast<ulong>((s - first) >> shift), elapsed, left);
    };
    CarveUnits(scan);

    if (SourceUnavailable && LogUnreadable)
        qWarning("carving: the scan of %s stopped at sector %llu of %llu: the source cannot be read (%s)",
                 qPrintable(path), static_cast<unsigned long long>(StoppedAtSector),
                 static_cast<unsigned long long>(end),
                 LastReadError ? std::strerror(LastReadError) : "no reason given");
    RecountUnreadable(first, end);
    QString totals = TotalsText();
    if (UnreadableCount) totals += tr(" (%1 unreadable sector(s) skipped)").arg(UnreadableCount);
    emit RawRecoveryWidgetVisibility(totals);
}

// True when no record's signature can start in data: the first two bytes at
// each signature offset (the first alone at the end of data) say so.
bool RawFileSys::NoSignatureCanStart(const SignatureIndex& idx, const uint8_t* data, size_t dataLen)
{
    if (idx.HasAlways) return false;
    for (size_t k = 0; k < idx.Offsets.size(); ++k) {
        auto off = static_cast<size_t>(idx.Offsets[k]);
        if (off + 1 < dataLen) {
            const uint32_t pair = uint32_t(data[off]) << 8 | data[off + 1];
            if (idx.Pairs[k * 1024 + pair / 64] >> (pair % 64) & 1) return false;
        } else if (off < dataLen && idx.Any[k * 256 + data[off]]) {
            return false;
        }
    }
    return true;
}

void RawFileSys::CandidateRecords(const SignatureIndex& idx, const uint8_t* data, size_t dataLen, uint64_t* cand)
{
    std::memcpy(cand, idx.Always.data(), idx.Words * sizeof(uint64_t));
    for (size_t k = 0; k < idx.Offsets.size(); ++k) {
        auto off = static_cast<size_t>(idx.Offsets[k]);
        if (off >= dataLen) continue;
        const uint64_t* m = &idx.Masks[(k * 256 + data[off]) * idx.Words];
        for (size_t w = 0; w < idx.Words; ++w) cand[w] |= m[w];
    }
}

// Whether some enabled record's signature stands whole in data (dataLen
// bytes): the dispatcher's own selection without its parsers, so a unit it
// says no to would match nothing there.
bool RawFileSys::SignatureAt(const SignatureIndex& idx, const uint8_t* data, size_t dataLen, uint64_t* cand)
{
    if (NoSignatureCanStart(idx, data, dataLen)) return false;
    CandidateRecords(idx, data, dataLen, cand);
    for (size_t w = 0; w < idx.Words; ++w) {
        uint64_t bits = cand[w];
        while (bits) {
            size_t bit = w * 64 + static_cast<size_t>(std::countr_zero(bits));
            bits &= bits - 1;
            if (!idx.Order[bit]->IsEnabled) continue;
            if (idx.Forms[bit].StandsIn(data, dataLen)) return true;
        }
    }
    return false;
}

// One step of a scan as the loop examines it: its bytes (a sector of zeros
// of slack past them), which units are unreadable, which start a signature.
// A step's bytes, at a page boundary: the kernel's copy out of the page
// cache runs several times slower into a buffer that is not aligned. Not
// cleared: every step writes what it hands out.
class StepBytes {
public:
    void Reset(size_t bytes)
    {
        raw_.reset(new uint8_t[bytes + kAlign - 1]);
        const auto at = reinterpret_cast<uintptr_t>(raw_.get());
        data_ = raw_.get() + ((kAlign - at % kAlign) % kAlign);
        size_ = bytes;
    }
    uint8_t* data() { return data_; }
    bool empty() const { return size_ == 0; }

private:
    static constexpr size_t kAlign = 4096;
    std::unique_ptr<uint8_t[]> raw_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct RawFileSys::StepBlock {
    StepBytes Data;
    std::vector<uint8_t> Bad;    // per sector read
    std::vector<uint8_t> Want;   // per unit read: the scan examines it
    std::vector<uint8_t> Cand;   // per unit read: wanted, readable and starting a signature
    uint64_t First = 0;          // the first unit read (Data holds it first)
    uint64_t Units = 0;          // units read from First on; 0: nothing of the step is wanted
    uint64_t Good = 0;           // bytes read
    uint64_t Ahead = 0;          // bytes after them read for the signatures that reach past the last unit
    bool Full = false;           // the whole step came in (else the loop reads it itself)
    int ReadError = 0;           // the system's error of a read that did not come in whole
    uint64_t Step = UINT64_MAX;  // which step it holds
    bool Ready = false;

    // Which units of the step [g0, g0 + n) the scan wants: every one, or
    // those the scan's NextUnit and WantedUnit name; the step is read from
    // its first wanted unit to its last.
    void Plan(const UnitScan& scan, uint64_t g0, uint64_t n)
    {
        First = g0;
        Units = n;
        if (!scan.NextUnit && !scan.WantedUnit) {
            std::fill(Want.begin(), Want.begin() + static_cast<ptrdiff_t>(n), 1);
            return;
        }
        const uint64_t end = g0 + n;
        uint64_t lo = scan.NextUnit ? scan.NextUnit(g0, end) : g0;
        uint64_t last = end;
        for (uint64_t c = lo; c < end; ++c) {
            const bool w = !scan.WantedUnit || scan.WantedUnit(c);
            Want[c - g0] = w ? 1 : 0;
            if (!w) continue;
            if (last == end) lo = c;
            last = c;
        }
        if (last == end) {
            Units = 0;
            return;
        }
        First = lo;
        Units = last - lo + 1;
        if (lo > g0) std::memmove(Want.data(), Want.data() + (lo - g0), static_cast<size_t>(Units));
    }
};

// Steps read ahead of the loop by worker threads, each of which also marks
// the wanted units of its step that start a signature. The loop takes the
// steps in disk order and sizes and files every match itself, so what it
// finds is what a scan without workers finds. A step the workers could not
// read whole is read again by the loop (sector by sector past a failure,
// with its bookkeeping), and a step the loop has jumped over is not read at
// all. The scan's NextUnit and WantedUnit are asked by one worker at a time,
// step by step in rising order, and never by the loop while workers run.
class RawFileSys::StepPipeline {
public:
    static constexpr uint64_t kPieceBytes = 128 * 1024;
    StepPipeline(RawFileSys& engine, const SignatureIndex& idx, const UnitScan& scan, uint64_t run, uint64_t matchBytes,
                 uint64_t aheadBytes, unsigned workers, size_t slotCount)
        : engine_(engine), idx_(idx), scan_(scan), path_(scan.Path), first_(scan.FirstUnit), end_(scan.EndUnit),
          baseUnit_(scan.BaseUnit), baseSector_(scan.BaseSector), U_(std::max<uint32_t>(scan.UnitSectors, 1)),
          run_(run), matchBytes_(matchBytes), aheadBytes_(aheadBytes), slots_(slotCount)
    {
        const uint64_t S = engine.SectorSize;
        steps_ = (end_ - first_ + run_ - 1) / run_;
        bufBytes_ = static_cast<size_t>((run_ * U_ + 1) * S);
        for (StepBlock& b : slots_) {
            b.Data.Reset(bufBytes_);
            b.Bad.assign(static_cast<size_t>(run_ * U_), 0);
            b.Want.assign(static_cast<size_t>(run_), 0);
            b.Cand.assign(static_cast<size_t>(run_), 0);
        }
        threads_.reserve(workers);
        try {
            for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
        } catch (...) {
            Quit();
            throw;
        }
    }
    ~StepPipeline() { Quit(); }
    // Units before unit are not wanted any more (the loop jumped past them).
    void SkipTo(uint64_t unit) { skipTo_.store(unit, std::memory_order_relaxed); }
    // Step k, once read; the steps before it are given back. Steps are taken in rising order.
    StepBlock& Acquire(uint64_t k)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (uint64_t j = released_; j <= k; ++j) {
            StepBlock& b = slots_[j % slots_.size()];
            ready_.wait(lock, [&] { return b.Step == j && b.Ready; });
            if (j < k) {
                released_ = j + 1;
                work_.notify_all();
            }
        }
        return slots_[k % slots_.size()];
    }
    // Copies size bytes at engine sector sector out of the steps read
    // ahead (waiting for them), when the steps they lie in were read whole,
    // hold them without a gap and are still held; false otherwise (the
    // caller reads them itself).
    bool CopyOut(uint64_t sector, uint8_t* out, uint64_t size)
    {
        const uint64_t S = engine_.SectorSize;
        if (sector < baseSector_ || size == 0) return false;
        const uint64_t unit = (sector - baseSector_) / U_ + baseUnit_;
        if (unit < first_ || unit >= end_) return false;
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t j = (unit - first_) / run_;
        for (uint64_t done = 0, at = sector; done < size; ++j) {
            if (j >= steps_ || j < released_ || j - released_ >= slots_.size()) return false;
            StepBlock& b = slots_[j % slots_.size()];
            ready_.wait(lock, [&] { return b.Step == j && b.Ready; });
            if (!b.Full || b.Units == 0) return false;
            const uint64_t dataFirst = baseSector_ + (b.First - baseUnit_) * U_;
            if (at < dataFirst || (at - dataFirst) * S >= b.Good) return false;
            const uint64_t off = (at - dataFirst) * S;
            const uint64_t n = std::min(size - done, b.Good - off);
            std::memcpy(out + done, b.Data.data() + off, static_cast<size_t>(n));
            done += n;
            at += n / S;
        }
        return true;
    }

    // Marks units [from, from + units) of the step's b.Good bytes.
    static void Mark(const SignatureIndex& idx, StepBlock& b, uint64_t from, uint64_t units, uint64_t U,
                     uint64_t unitBytes, uint64_t matchBytes, uint64_t sectorSize, uint64_t* scratch)
    {
        const uint64_t sectorsRead = (b.Good + sectorSize - 1) / sectorSize;
        // A unit whose signature bytes equal the last one's (zeros, a fill
        // pattern) gets the last one's answer.
        const uint8_t* last = nullptr;
        uint64_t lastAvail = 0;
        uint8_t lastCand = 0;
        for (uint64_t index = from; index < from + units; ++index) {
            uint8_t c = 0;
            if (b.Want[index] && index * U < sectorsRead && !b.Bad[index * U]) {
                const uint64_t at = index * unitBytes;
                const uint64_t avail = std::min(b.Good + b.Ahead - at, matchBytes);
                const uint8_t* data = b.Data.data() + at;
                const size_t window = static_cast<size_t>(std::min<uint64_t>(idx.Window, avail));
                if (last && avail == lastAvail && std::memcmp(data, last, window) == 0) {
                    c = lastCand;
                } else {
                    c = SignatureAt(idx, data, static_cast<size_t>(avail), scratch) ? 1 : 0;
                    last = data;
                    lastAvail = avail;
                    lastCand = c;
                }
            }
            b.Cand[index] = c;
        }
    }

    // The first engine sector past the scan's range: nothing from it on is read ahead.
    uint64_t AheadLimit() const { return baseSector_ + (end_ - baseUnit_) * U_; }

private:
    void Quit()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }
    void Work()
    {
        const uint64_t S = engine_.SectorSize;
        std::vector<uint64_t> scratch(std::max<size_t>(idx_.Words, 1));
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return quit_ || next_ >= steps_ || next_ < released_ + slots_.size(); });
            if (quit_ || next_ >= steps_) return;
            const uint64_t k = next_++;
            StepBlock& b = slots_[k % slots_.size()];
            b.Step = k;
            b.Ready = false;
            // Planned under the lock: the scan's unit choice is not shared between threads.
            const uint64_t g0 = first_ + k * run_;
            b.Plan(scan_, g0, std::min(run_, end_ - g0));
            lock.unlock();
            const uint64_t c0 = b.First;
            const uint64_t units = b.Units;
            b.Good = 0;
            b.Ahead = 0;
            b.Full = units == 0;
            b.ReadError = 0;
            if (units && c0 + units > skipTo_.load(std::memory_order_relaxed) && !engine_.Stopping()) {
                const uint64_t stepFirst = baseSector_ + (c0 - baseUnit_) * U_;
                // Read and marked piece by piece while each piece is still
                // in the core's cache; whole units per piece.
                const uint64_t pieceUnits = std::max<uint64_t>(kPieceBytes / (U_ * S), 1);
                std::fill(b.Bad.begin(), b.Bad.end(), 0);
                bool full = true;
                for (uint64_t p = 0; p < units && full; p += pieceUnits) {
                    const uint64_t n = std::min(pieceUnits, units - p);
                    uint8_t* at = b.Data.data() + p * U_ * S;
                    errno = 0;
                    const int64_t got = engine_.ReadEngineSectors(path_, stepFirst + p * U_, at, n * U_);
                    full = got == static_cast<int64_t>(n * U_ * S);
                    if (!full) b.ReadError = errno;
                    b.Good = p * U_ * S + (full ? n * U_ * S : 0);
                    if (full && p + n >= units) {
                        std::memset(b.Data.data() + b.Good, 0, bufBytes_ - static_cast<size_t>(b.Good));
                        b.Ahead = engine_.ReadAhead(path_, stepFirst + units * U_, b.Data.data() + b.Good, aheadBytes_,
                                                    AheadLimit());
                    }
                    if (full) Mark(idx_, b, p, n, U_, U_ * S, matchBytes_, S, scratch.data());
                }
                if (full) b.Full = true;
            }
            lock.lock();
            b.Ready = true;
            ready_.notify_all();
        }
    }

    RawFileSys& engine_;
    const SignatureIndex idx_;  // its own copy: the engine rebuilds its index when the header lists change
    const UnitScan& scan_;
    const QString path_;
    const uint64_t first_, end_, baseUnit_, baseSector_, U_, run_, matchBytes_, aheadBytes_;
    uint64_t steps_ = 0;
    size_t bufBytes_ = 0;
    std::vector<StepBlock> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_, ready_;
    uint64_t next_ = 0;      // the next step a worker takes
    uint64_t released_ = 0;  // steps before it are given back
    bool quit_ = false;
    std::atomic<uint64_t> skipTo_{0};
};

uint64_t RawFileSys::ReadAhead(const QString& path, uint64_t sector, uint8_t* out, uint64_t bytes, uint64_t limit)
{
    if (bytes == 0 || sector >= limit) return 0;
    // Only signatures are looked for in these bytes; a sector that cannot be
    // read is met again, and counted, when its own step is read.
    const int64_t got = ReadEngineBytes(path, sector, out, bytes);
    if (got <= 0) {
        std::memset(out, 0, static_cast<size_t>(bytes));
        return 0;
    }
    return static_cast<uint64_t>(got);
}

int RawFileSys::ReadSectors(const QString& path, uint64_t sector, void* buffer, uint32_t size)
{
    if (stepData_ && sector >= stepFirst_ && path == stepPath_) {
        uint64_t rel = sector - stepFirst_;
        if (rel <= stepBytes_ / SectorSize) {
            uint64_t off = rel * SectorSize;
            if (size <= stepBytes_ - off) {
                std::memcpy(buffer, stepData_ + off, size);
                return static_cast<int>(size);
            }
        }
    }
    // Further on, the steps the scan's workers have read ahead.
    if (pipe_ && path == stepPath_ && pipe_->CopyOut(sector, static_cast<uint8_t*>(buffer), size))
        return static_cast<int>(size);
    return static_cast<int>(ReadEngineBytes(path, sector, buffer, size));
}

unsigned RawFileSys::CarvingWorkers(uint64_t steps) const
{
    if (CdRawMode || steps < 3) return 0;
    unsigned n = CarveThreads;
    if (n == 0) n = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxCarveWorkers + 1) - 1;
    else n = std::min(n, kMaxCarveWorkers + 1) - 1;  // the loop's own thread counts
    return n;
}

void RawFileSys::CarveUnits(const UnitScan& scan)
{
    const uint64_t S = SectorSize;
    const QString& path = scan.Path;
    Folders.clear();
    RawFolderIdCounter = CarveIds::FirstTypeFolderId;
    rootCreated_ = false;
    FoundBytes = 0;
    FoundFiles = 0;
    FoundFolders = 0;
    ItemsSinceRefresh = 0;
    UnreadableSectors.clear();
    UnreadableCount = 0;
    PassedOver = 0;
    SourceUnavailable = false;
    StoppedAtSector = 0;
    LastReadError = 0;
    runLength_ = runsLogged_ = 0;
    ScanStopped = false;
    LastScanWorkers = 0;

    const uint64_t U = std::max<uint32_t>(scan.UnitSectors, 1);
    const uint64_t first = scan.FirstUnit, end = scan.EndUnit;
    const uint64_t total = end > first ? end - first : 0;
    const uint64_t unitBytes = U * S;
    const uint64_t unitMatchBytes = scan.MatchBytes ? std::min(scan.MatchBytes, unitBytes) : S;
    // Units per step: a step of RunSectors, at least one unit.
    const uint64_t run = std::min<uint64_t>(std::max<uint64_t>((RunSectors ? RunSectors : 1) / U, 1), total);
    // The largest size a file can be given when it is not cut: the whole range.
    const uint64_t rangeBytes = total > UINT64_MAX / unitBytes ? UINT64_MAX : total * unitBytes;
    // Where the source ends (0: unknown); a raw scan cuts files there.
    const uint64_t sourceBytes = total > 0 && !scan.ClampToEnd ? SourceBytes(path) : 0;

    if (total > 0 && !Stopping() && !SourceOf(path)) {
        SourceUnavailable = true;
        LastReadError = errno;
        StoppedAtSector = scan.BaseSector + (first - scan.BaseUnit) * U;
        qWarning("carving: %s cannot be opened", qPrintable(path));
    }

    if (total > 0 && !Stopping() && !SourceUnavailable) {
        const uint64_t stepSectors = run * U;
        const SignatureIndex& idx = Index();
        std::vector<uint64_t> scratch(std::max<size_t>(idx.Words, 1));
        // The dispatcher is shown the unit's bytes, or as far past its start
        // as a signature reaches (a plain PICT's lies in the second sector);
        // the last unit of a step then needs a few bytes read ahead of it.
        const uint64_t matchBytes = std::max<uint64_t>(unitMatchBytes, idx.Window);
        const uint64_t aheadBytes =
            matchBytes > unitBytes ? std::min<uint64_t>((matchBytes - unitBytes + S - 1) / S * S, S) : 0;
        const uint64_t aheadLimit = scan.BaseSector + (end - scan.BaseUnit) * U;
        // Workers read steps ahead, for whole-range scans and for scans that
        // pick their units alike; a step far larger than usual (a huge
        // cluster) is read by the loop alone, so that memory stays bounded.
        std::unique_ptr<StepPipeline> pipe;
        const size_t stepBytes = static_cast<size_t>((stepSectors + 1) * S);
        const size_t aheadSteps = std::min<size_t>(kStepsAhead, kAheadBytes / stepBytes);
        const unsigned workers = aheadSteps < 3 ? 0 : CarvingWorkers((total + run - 1) / run);
        if (workers) {
            try {
                pipe =
                    std::make_unique<StepPipeline>(*this, idx, scan, run, matchBytes, aheadBytes, workers, aheadSteps);
                LastScanWorkers = workers;
                pipe_ = pipe.get();
            } catch (const std::exception&) {
                pipe.reset();  // no threads or no memory: the loop reads on its own
            }
        }
        // The loop's own step (without workers): one buffer for the whole
        // scan with a sector of slack; every step zeroes what it did not
        // read, so that no sector handed out is followed by stale bytes.
        StepBlock own;
        auto ownBlock = [&]() -> StepBlock& {
            if (own.Data.empty()) {
                own.Data.Reset(stepBytes);
                own.Bad.assign(static_cast<size_t>(stepSectors), 0);
                own.Want.assign(static_cast<size_t>(run), 0);
                own.Cand.assign(static_cast<size_t>(run), 0);
            }
            return own;
        };
        FoundFileInfo work;
        uint64_t u = first, steps = 0, filesFound = 0, badRun = 0;
        bool endOfMedium = false;
        // A file whose size the bytes do not bear out (a header's claim, a
        // size cut at the source's or range's end) waits here while the scan
        // looks at the units it claims: a whole file that starts on one ends
        // it there. It is filed when its claim is settled, so files stay in
        // disk order.
        struct Claim {
            bool Active = false;
            bool Hides = false;      // other matches inside it are its own
            bool BlankEnds = false;  // a whole zero or unreadable unit ends it (a header's claim)
            bool Partial = false;    // cut before it was claimed
            FoundFileInfo Info;
            uint64_t Sector = 0, Unit = 0;
            uint64_t OwnEnd = 0;  // units before it are the file's own, unexamined
            uint64_t End = 0;     // the first unit past the claim
            uint64_t ClaimedBytes = 0;
            QString Type, Text;
            uint8_t Group = 1;
            const HeaderRecord* Record = nullptr;
        } claim;
        const auto unitsOf = [unitBytes](uint64_t bytes) { return bytes / unitBytes + (bytes % unitBytes ? 1 : 0); };
        // Files work and offers it for a preview; false on a stop.
        const auto fileWork = [&](FoundFileInfo& f, uint64_t s, uint64_t unit, bool partial) {
            if (!FileCarvedFile(f, s, scan.StartIsUnit ? unit : s, scan.NameFromParser, partial)) return false;
            if (scan.FileFiled) scan.FileFiled();
            if (filesFound <= 100 || filesFound % 2048 == 0) emit FileFoundForPID(TotalsText());
            ++filesFound;
            // Every filed file counts; a qualifying file at the count of
            // exactly 100 is offered for a preview.
            if (ItemsSinceRefresh == kPreviewEvery && f.Size <= kPreviewSizeLimit && IsPhotoFormat(TypeName) &&
                (f.EmbeddedImageOffset[0] != 0 || TypeName.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0 ||
                 TypeName.compare(QLatin1String("BMP"), Qt::CaseInsensitive) == 0 ||
                 TypeName.compare(QLatin1String("GIF"), Qt::CaseInsensitive) == 0) &&
                WantsPreview()) {
                ItemsSinceRefresh = 0;
                emit GetPreview(f, TypeName);
            }
            ++ItemsSinceRefresh;
            return true;
        };
        // Files the waiting file: as claimed, or ended at unit at (partial).
        const auto settleClaim = [&](bool endsAt, uint64_t at) {
            claim.Active = false;
            bool partial = claim.Partial;
            if (endsAt) {
                const uint64_t ownBytes = (at - claim.Unit) * unitBytes;
                if (claim.Info.Size > ownBytes) {
                    claim.Info.Size = ownBytes;
                    partial = true;
                }
            }
            std::swap(TypeName, claim.Type);
            std::swap(CarvedInfoText, claim.Text);
            std::swap(CarvedGroup, claim.Group);
            const HeaderRecord* record = MatchedRecord;
            MatchedRecord = claim.Record;
            const bool filed = fileWork(claim.Info, claim.Sector, claim.Unit, partial);
            std::swap(TypeName, claim.Type);
            std::swap(CarvedInfoText, claim.Text);
            std::swap(CarvedGroup, claim.Group);
            MatchedRecord = record;
            return filed;
        };
        // Whether a file of size bytes at sector s lies inside the waiting
        // one as a part of it: a picture it holds, or a file that ends where
        // its claim does (a WAV whose samples are a picture).
        const auto claimHolds = [&](uint64_t s, uint64_t size) {
            const uint64_t off = (s - claim.Sector) * S;
            for (int k = 0; k < 2; ++k) {
                const uint64_t o = claim.Info.EmbeddedImageOffset[k];
                if (o != 0 && off >= o && off - o < claim.Info.EmbeddedImageLength[k]) return true;
            }
            if (size > UINT64_MAX - off) return false;
            const uint64_t innerEnd = off + size;
            return innerEnd <= claim.ClaimedBytes && claim.ClaimedBytes - innerEnd < 16;
        };

        while (u < end && !Stopping() && !endOfMedium) {
            // Units that are not wanted are not read at all; alone, the loop
            // passes over a stretch of them at once.
            if (!pipe && scan.NextUnit) {
                u = scan.NextUnit(u, end);
                if (u >= end) break;
            }
            // Whole steps from the range's start, each read from its first
            // wanted unit to its last.
            const uint64_t g0 = first + ((u - first) / run) * run;
            const uint64_t gUnits = std::min(run, end - g0);  // never past the range
            StepBlock* blk = nullptr;
            if (pipe) {
                pipe->SkipTo(u);
                blk = &pipe->Acquire((g0 - first) / run);
            } else {
                blk = &ownBlock();
                blk->Plan(scan, g0, gUnits);
                blk->Full = false;
            }
            if (blk->Units == 0 || u >= blk->First + blk->Units) {
                u = g0 + gUnits;  // nothing wanted from u on in this step
                continue;
            }
            const uint64_t c0 = blk->First;
            const uint64_t units = blk->Units;
            if (scan.StepStarted) scan.StepStarted(c0);
            const uint64_t stepFirst = scan.BaseSector + (c0 - scan.BaseUnit) * U;
            if (blk->Full) badRun = 0;
            if (!blk->Full) {
                StepBlock& b = *blk;
                // The worker that met the failure first knows its reason.
                if (b.ReadError) LastReadError = b.ReadError;
                b.Good = ReadStep(path, stepFirst, units * U, b.Data.data(), b.Bad, endOfMedium, badRun);
                std::memset(b.Data.data() + b.Good, 0, stepBytes - static_cast<size_t>(b.Good));
                b.Ahead = 0;
                if (b.Good == units * unitBytes)
                    b.Ahead = ReadAhead(path, stepFirst + units * U, b.Data.data() + b.Good, aheadBytes, aheadLimit);
                if (Stopping()) break;
                StepPipeline::Mark(idx, b, 0, units, U, unitBytes, matchBytes, S, scratch.data());
            }
            const uint64_t good = blk->Good;
            const uint64_t sectorsRead = (good + S - 1) / S;
            // Parsers are served from the step only up to its first unreadable
            // sector, so that they meet the failure themselves past it.
            uint64_t window = good;
            for (uint64_t k = 0; k < sectorsRead; ++k)
                if (blk->Bad[k]) {
                    window = k * S;
                    break;
                }
            SetStepWindow(path, stepFirst, blk->Data.data(), static_cast<size_t>(window));

            uint64_t next = g0 + gUnits;
            uint64_t index = u > c0 ? u - c0 : 0;
            const uint8_t* badAt = blk->Bad.data();
            const uint8_t* cand = blk->Cand.data();
            uint8_t* data = blk->Data.data();
            while (index < units && index * U < sectorsRead) {
                if (Stopping()) break;
                const uint64_t unit = c0 + index;
                if (steps % kProgressEvery == 0 && scan.Tick) scan.Tick(unit, c0);
                ++steps;
                if (claim.Active && unit >= claim.End && !settleClaim(false, 0)) break;
                if (claim.Active && claim.Hides) {
                    if (unit < claim.OwnEnd) {
                        ++index;
                        continue;
                    }
                    // A trimmed or damaged file ends at a whole zero or
                    // unreadable sector: what follows is no longer its own.
                    if (claim.BlankEnds && blk->Want[index] &&
                        HoldsBlankSector(data + index * unitBytes, badAt + index * U, U, S) && !settleClaim(false, 0))
                        break;
                }
                if (badAt[index * U] || !cand[index]) {  // unwanted units are never candidates
                    ++index;
                    continue;
                }
                const uint64_t at = index * unitBytes;
                const uint64_t avail = std::min(good + blk->Ahead - at, matchBytes);
                const uint64_t s = stepFirst + index * U;
                uint8_t exact = 0;
                if (!MatchHeaderAndParse(data + at, static_cast<size_t>(avail), work, path, s, &exact, 0)) {
                    ++index;
                    continue;
                }
                if (Stopping()) break;
                const uint64_t claimedBytes = work.Size;
                // A file cannot reach past the end of the volume or the
                // source: what lies beyond is not its data. Cut there, it is
                // kept as what is left of the file; a raw scan's name says so.
                bool cut = false, clamped = false;
                if (scan.ClampToEnd) {
                    const uint64_t room = s < scan.EndSector ? scan.EndSector - s : 0;
                    const uint64_t roomBytes = room > UINT64_MAX / S ? UINT64_MAX : room * S;
                    clamped = work.Size > roomBytes;
                    if (clamped) work.Size = roomBytes;
                } else {
                    if (sourceBytes != 0) {
                        const uint64_t from = s > UINT64_MAX / S ? UINT64_MAX : s * S;
                        const uint64_t roomBytes = from < sourceBytes ? sourceBytes - from : 0;
                        cut = work.Size > roomBytes;
                        if (cut) work.Size = roomBytes;
                    }
                    // Larger than the whole range: kept up to the range's end.
                    if (work.Size > rangeBytes) {
                        const uint64_t left = end - unit;
                        work.Size = std::min(work.Size, left > UINT64_MAX / unitBytes ? UINT64_MAX : left * unitBytes);
                        cut = true;
                    }
                }
                if (work.Size == 0 && !scan.KeepEmpty) {
                    work.Clear();
                    ++index;
                    continue;
                }
                // Foreign data begins on a unit boundary: the file ends at the
                // last unit that was its own.
                if (SizeEndsAtForeignData && work.Size >= unitBytes) work.Size -= work.Size % unitBytes;
                const bool known = exact || SizeFromStructure;
                const bool claimOnly = SizeClaimedOnly || cut || clamped;
                // A file whose own structure checked out to its end, inside
                // what the source holds.
                const bool whole = SizeChecked && !claimOnly && !SizeCutOff && !SizeEndsAtForeignData;
                if (claim.Active) {
                    if (whole && !claimHolds(s, work.Size)) {
                        if (!settleClaim(true, unit)) break;
                    } else if (claim.Hides) {
                        work.Clear();
                        ++index;
                        continue;
                    } else if (!settleClaim(false, 0)) {
                        break;
                    }
                }
                const bool partial = cut || SizeCutOff || SizeEndsAtForeignData;
                if (claimOnly) {
                    // Not jumped over: its units are looked at for where it
                    // really ends, so that no file after that is lost.
                    claim.Active = true;
                    claim.Hides = known;
                    // A file whose structure was walked may hold zeros (a
                    // RAW's padding); a size that only a header gives ends there.
                    claim.BlankEnds = SizeClaimedOnly;
                    claim.Partial = partial;
                    claim.Info = work;
                    claim.Sector = s;
                    claim.Unit = unit;
                    claim.OwnEnd = unit + (known ? std::max<uint64_t>(unitsOf(BorneOutBytes), 1) : 1);
                    const uint64_t claimed = unitsOf(work.Size);
                    claim.End = claimed >= end - unit ? end : unit + std::max<uint64_t>(claimed, 1);
                    claim.ClaimedBytes = claimedBytes;
                    claim.Type = TypeName;
                    claim.Text = CarvedInfoText;
                    claim.Group = CarvedGroup;
                    claim.Record = MatchedRecord;
                    ++index;
                    continue;
                }
                if (!fileWork(work, s, unit, partial)) break;
                if (!known) {
                    ++index;
                    continue;
                }
                // A file whose end is known is jumped over whole: a match
                // inside it (a frame, a picture it holds) is part of it, not
                // a file of its own. The scan goes on at the first unit
                // after the file.
                if (Stopping()) break;
                steps += 300;
                const uint64_t jump = std::max<uint64_t>(unitsOf(work.Size), 1);
                if (jump >= end - unit) {  // past the range: nothing is left to examine
                    next = end;
                    index = units;
                    break;
                }
                const uint64_t target = unit + jump;
                if (target < c0 + units && (target - c0) * U < sectorsRead) {
                    index = target - c0;
                    continue;
                }
                // The jump leaves the step: the next step holds its target.
                next = target;
                break;
            }
            if (Stopping()) break;
            u = next;
        }
        if (claim.Active) settleClaim(false, 0);
        ClearStepWindow();
    }
    FlushUnreadableRun(path);
    if (Totals) Totals->ItemsSinceRefresh = ItemsSinceRefresh;
    ScanStopped = Stopping();
}
