#include "fs/common/FsCarving.h"

#include "carving/FormatParserTable.h"
#include "carving/RawFileSys.h"
#include "carving/headers/HeaderRecord.h"
#include "core/HeaderLists.h"
#include "devices/SectorReader.h"
#include "store/FoundItemStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>
#include <cstring>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("FsCarving", text); }

// A signature that may be compared: a user record needs one of its own, and
// every record's bytes must lie inside the candidate's sector.
bool Comparable(const HeaderRecord& r, size_t len)
{
    if (!r.IsEnabled || HeaderRecordProblem(r)) return false;
    if (r.SignatureLength < 0 || r.SignatureLength > 15) return false;
    if (r.FormatId >= kFirstUserFormatId && r.SignatureLength <= 0) return false;
    if (r.SignatureOffset < 0) return false;
    const auto off = static_cast<uint64_t>(r.SignatureOffset);
    return off <= len && static_cast<uint64_t>(r.SignatureLength) <= len - off;
}

} // namespace

// ---- Free test ----

FreeClusterTest FreeClusterTest::All() { return FreeClusterTest(); }

FreeClusterTest FreeClusterTest::Nothing()
{
    FreeClusterTest t;
    t.kind_ = Kind::Nothing;
    return t;
}

FreeClusterTest FreeClusterTest::ByteMap(const uint8_t* map, size_t len)
{
    FreeClusterTest t;
    t.kind_ = Kind::Bytes;
    t.table_ = map;
    t.length_ = map ? len : 0;
    return t;
}

FreeClusterTest FreeClusterTest::BitMap(const uint8_t* bits, uint64_t bitCount, uint64_t base)
{
    FreeClusterTest t;
    t.kind_ = Kind::Bits;
    t.table_ = bits;
    t.length_ = bits ? bitCount : 0;
    t.base_ = base;
    return t;
}

FreeClusterTest FreeClusterTest::Runs(std::vector<FreeRun> runs)
{
    FreeClusterTest t;
    t.kind_ = Kind::Runs;
    std::erase_if(runs, [](const FreeRun& r) { return r.Count == 0 || r.First > UINT64_MAX - r.Count; });
    std::sort(runs.begin(), runs.end(), [](const FreeRun& a, const FreeRun& b) { return a.First < b.First; });
    for (const FreeRun& r : runs) {
        if (!t.runs_.empty()) {
            FreeRun& last = t.runs_.back();
            if (r.First <= last.First + last.Count) {
                last.Count = std::max(last.First + last.Count, r.First + r.Count) - last.First;
                continue;
            }
        }
        t.runs_.push_back(r);
    }
    return t;
}

void FreeClusterTest::Exclude(std::vector<uint64_t> clusters)
{
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    excluded_ = std::move(clusters);
}

bool FreeClusterTest::TableFree(uint64_t c)
{
    switch (kind_) {
    case Kind::All: return true;
    case Kind::Nothing: return false;
    case Kind::Bytes: return c >= length_ || table_[c] == 0;
    case Kind::Bits: {
        if (c < base_ || c - base_ >= length_) return true;
        const uint64_t b = c - base_;
        return ((table_[b / 8] >> (b % 8)) & 1) == 0;
    }
    case Kind::Runs: {
        if (runs_.empty()) return false;
        // Rising queries move the cursor forward; a step back searches.
        if (cursor_ >= runs_.size() || runs_[cursor_].First > c) {
            auto it = std::upper_bound(runs_.begin(), runs_.end(), c,
                                       [](uint64_t v, const FreeRun& r) { return v < r.First; });
            cursor_ = it == runs_.begin() ? 0 : size_t(it - runs_.begin()) - 1;
        }
        while (cursor_ + 1 < runs_.size() && runs_[cursor_].First + runs_[cursor_].Count <= c) ++cursor_;
        const FreeRun& r = runs_[cursor_];
        return c >= r.First && c - r.First < r.Count;
    }
    }
    return false;
}

bool FreeClusterTest::IsFree(uint64_t c)
{
    if (!TableFree(c)) return false;
    return excluded_.empty() || !std::binary_search(excluded_.begin(), excluded_.end(), c);
}

uint64_t FreeClusterTest::NextFree(uint64_t c, uint64_t limit)
{
    if (kind_ == Kind::Nothing) return limit;
    if (kind_ == Kind::Runs) {
        while (c < limit) {
            if (runs_.empty()) return limit;
            if (IsFree(c)) return c;
            // Jump to the next run instead of stepping cluster by cluster;
            // IsFree left the cursor on the run at or before c.
            const FreeRun& r = runs_[cursor_];
            if (c < r.First)
                c = r.First;
            else if (c - r.First < r.Count)
                ++c;  // inside a run, excluded
            else if (cursor_ + 1 < runs_.size())
                c = runs_[cursor_ + 1].First;
            else
                return limit;
        }
        return limit;
    }
    if (kind_ == Kind::Bits && excluded_.empty()) {
        // Whole bytes of used clusters are passed over at once.
        while (c < limit) {
            if (c < base_ || c - base_ >= length_) return c;
            const uint64_t b = c - base_;
            if (b % 8 == 0 && table_[b / 8] == 0xFF && b + 8 <= length_) {
                c += 8;
                continue;
            }
            if (((table_[b / 8] >> (b % 8)) & 1) == 0) return c;
            ++c;
        }
        return limit;
    }
    while (c < limit && !IsFree(c)) ++c;
    return std::min(c, limit);
}

// ---- Dispatcher ----

// Offsets and first bytes of the comparable signatures, so that a candidate
// that starts none costs one table lookup per distinct offset.
struct FsCarving::Prefilter {
    struct Entry {
        HeaderRecord* Record = nullptr;
        uint32_t Offset = 0;
        uint8_t Length = 0;
    };
    std::vector<Entry> Order;  // the comparable records, in trial order
    std::vector<uint32_t> Offsets;
    std::vector<uint8_t> Any;  // Offsets.size() x 256
    // Offsets.size() x 256: the Order positions of the records whose
    // signature starts with that byte at that offset.
    std::vector<std::vector<uint16_t>> Lists;
    std::vector<uint16_t> AlwaysList;  // records of signature length 0
    bool Always = false;
    std::vector<uint16_t> Scratch;
};

FsCarving::FsCarving(const CarvingSetup& setup, CarvingProgress progress)
    : setup_(setup), totals_(setup.Totals ? setup.Totals : &ownTotals_), progress_(std::move(progress)),
      engine_(std::make_unique<RawFileSys>())
{
    if (setup_.SectorSize == 0) setup_.SectorSize = 512;
    if (setup_.SectorsPerCluster == 0) setup_.SectorsPerCluster = 1;
    engine_->SectorSize = setup_.SectorSize;
    engine_->Stop = setup_.Stop;
    engine_->Headers = setup_.Headers;
    engine_->CarvedInfoText.clear();
}

FsCarving::~FsCarving() = default;

bool FsCarving::Stopping() const
{
    return setup_.Stop && setup_.Stop->Requested();
}

uint64_t FsCarving::VolumeEnd() const
{
    return setup_.SectorCount > UINT64_MAX - setup_.FirstSector ? UINT64_MAX : setup_.FirstSector + setup_.SectorCount;
}

uint64_t FsCarving::ClusterSector(uint64_t c) const
{
    if (c < setup_.ClusterBase) return UINT64_MAX;
    const uint64_t k = c - setup_.ClusterBase;
    if (k > (UINT64_MAX - setup_.ClusterBaseSector) / setup_.SectorsPerCluster) return UINT64_MAX;
    return setup_.ClusterBaseSector + k * setup_.SectorsPerCluster;
}

void FsCarving::BuildPrefilter()
{
    auto p = std::make_unique<Prefilter>();
    for (HeaderRecord* r : DispatchOrder(setup_.Headers ? setup_.Headers : LoadedHeaderLists().Active)) {
        if (!Comparable(*r, setup_.SectorSize) || p->Order.size() >= UINT16_MAX) continue;
        const auto pos = uint16_t(p->Order.size());
        p->Order.push_back({r, uint32_t(r->SignatureOffset), uint8_t(r->SignatureLength)});
        if (r->SignatureLength == 0) {
            p->Always = true;
            p->AlwaysList.push_back(pos);
            continue;
        }
        const auto off = uint32_t(r->SignatureOffset);
        auto it = std::find(p->Offsets.begin(), p->Offsets.end(), off);
        size_t k = size_t(it - p->Offsets.begin());
        if (it == p->Offsets.end()) {
            p->Offsets.push_back(off);
            p->Any.resize(p->Offsets.size() * 256, 0);
            p->Lists.resize(p->Offsets.size() * 256);
        }
        p->Any[k * 256 + r->SignatureBytes[0]] = 1;
        p->Lists[k * 256 + r->SignatureBytes[0]].push_back(pos);
    }
    prefilter_ = std::move(p);
}

bool FsCarving::Candidate(const uint8_t* data, size_t len) const
{
    const Prefilter& p = *prefilter_;
    if (p.Always) return true;
    for (size_t k = 0; k < p.Offsets.size(); ++k)
        if (p.Offsets[k] < len && p.Any[k * 256 + data[p.Offsets[k]]]) return true;
    return false;
}

namespace {
template <class E>
bool EntryMatches(const E& e, const uint8_t* data, size_t len)
{
    if (!e.Record->IsEnabled) return false;
    if (e.Offset > len || e.Length > len - e.Offset) return false;
    return e.Length == 0 || (data[e.Offset] == e.Record->SignatureBytes[0] &&
                             std::memcmp(data + e.Offset, e.Record->SignatureBytes, e.Length) == 0);
}
} // namespace

bool FsCarving::SignatureMatches(const uint8_t* data, size_t len)
{
    if (!prefilter_) BuildPrefilter();
    if (!Candidate(data, len)) return false;
    for (const Prefilter::Entry& e : prefilter_->Order)
        if (EntryMatches(e, data, len)) return true;
    return false;
}

bool FsCarving::MatchHeaderAndParse(const uint8_t* data, size_t len, char* label, HeaderRecord* header,
                                    FoundFileInfo& work, uint64_t sector, uint64_t cluster, uint8_t& skip)
{
    if (!data) return false;
    if (!header) return SignatureMatches(data, len);
    if (!prefilter_) BuildPrefilter();
    if (!Candidate(data, len)) return false;
    engine_->CarvedInfoText.clear();
    // Only the records whose first signature byte is there, in trial order.
    Prefilter& p = *prefilter_;
    std::vector<uint16_t>& cands = p.Scratch;
    cands.assign(p.AlwaysList.begin(), p.AlwaysList.end());
    for (size_t k = 0; k < p.Offsets.size(); ++k)
        if (p.Offsets[k] < len) {
            const std::vector<uint16_t>& l = p.Lists[k * 256 + data[p.Offsets[k]]];
            cands.insert(cands.end(), l.begin(), l.end());
        }
    std::sort(cands.begin(), cands.end());
    for (size_t ci = 0; ci < cands.size(); ++ci) {
        if (ci && cands[ci] == cands[ci - 1]) continue;
        const Prefilter::Entry& cand = p.Order[cands[ci]];
        if (!EntryMatches(cand, data, len)) continue;
        if (Stopping()) return false;
        HeaderRecord* r = cand.Record;
        if (r->FormatId >= kFirstUserFormatId) {
            skip = 1;
            SizeUserFile(*r, work, sector, cluster);
        } else if (std::optional<bool> o = engine_->ParserOverride
                                               ? engine_->ParserOverride(*r, work, sector, &skip)
                                               : std::nullopt) {
            // The engine's test seam stands in for the parser.
            if (!*o) {
                skip = 0;
                continue;
            }
        } else {
            const FormatParserEntry* e = FormatParserFor(r->FormatId);
            if (!e) continue;
            ParseArgs args;
            if (e->Arg == ParserArg::SizeIsExact) args.SizeIsExact = &skip;
            if (e->Arg == ParserArg::Variant) args.Variant = e->Variant;
            engine_->CarvedInfoText.clear();
            engine_->SizeFromStructure = false;
            if (!((*engine_).*(e->Parser))(work, setup_.DevicePath, sector, args)) {
                skip = 0;
                continue;
            }
            // A size taken from the file's own structure is stepped over like an exact one.
            if (engine_->SizeFromStructure) skip = 1;
        }
        const QByteArray shortLabel = RawFileSys::ShortTypeName(r->TypeLabel).toLatin1().left(16);
        std::memset(label, 0, 17);
        std::memcpy(label, shortLabel.constData(), size_t(shortLabel.size()));
        *header = *r;
        header->Next = header->Prev = nullptr;
        return true;
    }
    return false;
}

bool FsCarving::ReadOneSector(uint64_t abs, uint8_t* buf)
{
    const uint64_t S = setup_.SectorSize;
    if (abs >= VolumeEnd() || abs > UINT64_MAX / S) return false;
    // Served from the scan's chunk when it holds the sector.
    return engine_->ReadSectors(setup_.DevicePath, abs, buf, uint32_t(S)) == int(S);
}

void FsCarving::SizeUserFile(const HeaderRecord& rec, FoundFileInfo& work, uint64_t sector, uint64_t cluster)
{
    work.Clear();
    const uint64_t S = setup_.SectorSize;
    const uint64_t want = rec.FixedSize > 0 ? uint64_t(rec.FixedSize) * 1024 : 0;
    std::vector<uint8_t> probe(S, 0);
    if (!ClusterCarving) {
        // Sector by sector up to the fixed size, the next signature, the
        // volume's end or a sector that cannot be read.
        uint64_t size = S;
        for (uint64_t next = sector + 1; size < want && !Stopping(); ++next) {
            if (!ReadOneSector(next, probe.data())) break;
            if (SignatureMatches(probe.data(), S)) break;
            size += S;
        }
        work.Size = size;
        return;
    }
    const uint64_t cb = S * setup_.SectorsPerCluster;
    uint64_t size = cb;
    uint64_t next = cluster + 1;
    while (size < want && !Stopping()) {
        // Clusters in use are passed over: the file went on in free space.
        next = free_ ? free_->NextFree(next, setup_.ClusterLimit) : next;
        if (next >= setup_.ClusterLimit) break;
        if (!ReadOneSector(ClusterSector(next), probe.data())) break;
        if (SignatureMatches(probe.data(), S)) break;
        size += cb;
        ++next;
    }
    work.Size = size;
}

// ---- Filing ----

int64_t FsCarving::NextFolderId()
{
    if (setup_.Store) return setup_.Store->NextCarvedId();
    return localFolderId_ < kCarvedFileIdBase ? localFolderId_++ : kCarvedFileIdBase - 1;
}

void FsCarving::EntriesText()
{
    if (progress_.SetStatusMsg) progress_.SetStatusMsg();
    if (progress_.ProcessInfo)
        progress_.ProcessInfo(QString::number(totals_->Entries.load()) + u' ' + Tr("Entries Found"));
}

QString FsCarving::CarvedName(const QString& parserName, const QString& hint, const QString& label, uint64_t start)
{
    // The base comes from the file's own data: bounded, then cleaned. A base
    // that cleans to nothing (or to dots only) gives way to the start.
    QString base = parserName.left(parserName.indexOf(QChar(0)) >= 0 ? parserName.indexOf(QChar(0)) : parserName.size());
    if (base.isEmpty()) base = hint;
    base = base.left(kMaxNameBase);
    QString cleaned = RawFileSys::CarvedFileName(base, QString(), start);
    if (cleaned.endsWith(u'.')) cleaned.chop(1);  // the empty type name's dot
    cleaned = cleaned.trimmed();
    bool onlyDots = true;
    for (QChar c : cleaned) onlyDots = onlyDots && c == u'.';
    if (cleaned.isEmpty() || onlyDots) cleaned = QString::number(start);
    const QString suffix = QLatin1Char('.') + RawFileSys::CarvedFileName(QStringLiteral("x"), label, 0).mid(2);
    // At most 255 bytes of UTF-8, the suffix kept whole.
    while (!cleaned.isEmpty() && (cleaned + suffix).toUtf8().size() > 255) cleaned.chop(1);
    if (cleaned.isEmpty()) cleaned = QString::number(start);
    return cleaned + suffix;
}

void FsCarving::AddCarvedFile(const CarvedFileRecord& rec, const QString& parserName)
{
    FoundItemStore* store = setup_.Store;
    const QString label = QString::fromLatin1(rec.TypeLabel, qsizetype(strnlen(rec.TypeLabel, 16)));

    // The first folder of the label with room: JPEG, then JPEG1, JPEG2 ...
    QString w = label;
    uint32_t k = 0;
    RawTypeFolderNode* folder = nullptr;
    for (RawTypeFolderNode& n : folders_) {
        if (n.Name != w) continue;
        if (n.FileCount < setup_.FolderCapacity) {
            ++n.FileCount;
            folder = &n;
            break;
        }
        ++k;
        w = label + QString::number(k);
    }
    if (!folder) {
        const bool haveRoot = store ? store->HasRoot() : totals_->Entries != 0;
        if (!haveRoot) {
            totals_->Entries = 1;
            ++totals_->FoundFolders;
            if (store) store->CreateRootItem(setup_.ReaderCode);
            EntriesText();
        }
        if (!rawFilesMade_) {
            FoundFileInfo f;
            f.Attributes = kAttrFolder;
            f.Id = NextFolderId();
            f.ParentId = setup_.RootId;
            f.Start = uint64_t(f.Id);
            f.IsRawFile = 1;
            rawFilesId_ = f.Id;
            if (store) store->AddFoundItem(f, Tr("Raw Files"), setup_.ReaderCode, 2);
            rawFilesMade_ = true;
            ++totals_->Entries;
            ++totals_->FoundFolders;
        }
        RawTypeFolderNode n;
        n.Name = w;
        n.Id = NextFolderId();
        n.ParentId = rawFilesId_;
        FoundFileInfo f;
        f.Attributes = kAttrFolder;
        f.Id = n.Id;
        f.ParentId = n.ParentId;
        f.Start = uint64_t(n.Id);
        f.IsRawFile = 1;
        ++totals_->Entries;
        ++totals_->FoundFolders;
        if (store) store->AddFoundItem(f, w, setup_.ReaderCode, 2);
        folders_.push_back(n);
        folder = &folders_.back();
        EntriesText();
        if (progress_.StepProgressBar) progress_.StepProgressBar();
    }

    FoundFileInfo f;
    f.Attributes = kAttrFile;
    f.IsRawFile = 1;
    f.ParentId = folder->Id;
    f.Start = rec.Start;
    f.Size = rec.Size;
    for (int i = 0; i < 2; ++i) {
        f.EmbeddedImageOffset[i] = rec.EmbeddedImageOffset[i];
        f.EmbeddedImageLength[i] = rec.EmbeddedImageLength[i];
    }
    f.InfoText = rec.InfoText.left(31);
    const uint64_t span = uint64_t(kCarvedIdEnd - kCarvedFileIdBase);
    f.Id = kCarvedFileIdBase + int64_t(rec.FirstSector % span);
    // The engine's info text (picture size, camera, title) describes the file
    // but is no name of it: the name is the parser's, else the start.
    const QString name = CarvedName(parserName, QString(), label, rec.Start);
    ++totals_->Entries;
    ++totals_->FoundFiles;
    totals_->FoundBytes += rec.Size;
    ++filesCarved_;
    if (store) store->AddFoundItem(f, name, setup_.ReaderCode, 2);
    EntriesText();
    if (progress_.StepProgressBar) progress_.StepProgressBar();
}

bool FsCarving::FileMatch(const char* label, FoundFileInfo& work, uint64_t start, uint64_t firstSector)
{
    if (setup_.DiscardEmpty && work.Size == 0) return false;
    // A file cannot reach past the volume: what lies beyond is not its data.
    const uint64_t end = VolumeEnd();
    const uint64_t room = firstSector < end ? (end - firstSector) : 0;
    const uint64_t roomBytes = room > UINT64_MAX / setup_.SectorSize ? UINT64_MAX : room * setup_.SectorSize;
    if (work.Size > roomBytes) work.Size = roomBytes;
    CarvedFileRecord rec;
    std::memcpy(rec.TypeLabel, label, 16);
    rec.Start = start;
    rec.FirstSector = firstSector;
    rec.Size = work.Size;
    for (int i = 0; i < 2; ++i) {
        rec.EmbeddedImageOffset[i] = work.EmbeddedImageOffset[i];
        rec.EmbeddedImageLength[i] = work.EmbeddedImageLength[i];
    }
    rec.InfoText = work.InfoText.left(31);
    AddCarvedFile(rec, work.Name);
    return true;
}

// ---- Reads ----

uint64_t FsCarving::ReadChunk(uint64_t abs, uint64_t n, uint8_t* buf, std::vector<uint8_t>& bad)
{
    const uint64_t S = setup_.SectorSize;
    std::fill(bad.begin(), bad.begin() + std::ptrdiff_t(n), 0);
    const int64_t got = ReadBytesAt(setup_.DevicePath, abs * S, buf, n * S);
    if (got == int64_t(n * S)) {
        badRun_ = 0;
        return n * S;
    }
    // Short or failed: find the sectors that cannot be read, one by one.
    uint64_t k = got > 0 ? uint64_t(got) / S : 0;
    uint64_t goodLead = k * S;
    bool leading = true;
    if (k) badRun_ = 0;
    for (; k < n; ++k) {
        uint8_t* p = buf + k * S;
        if (ReadBytesAt(setup_.DevicePath, (abs + k) * S, p, S) == int64_t(S)) {
            badRun_ = 0;
            if (leading) goodLead += S;
            continue;
        }
        leading = false;
        std::memset(p, 0, S);
        bad[k] = 1;
        ++unreadable_;
        if (unreadable_ <= kLoggedUnreadable)
            qWarning("carving: sector %llu of %s cannot be read; skipped%s", static_cast<unsigned long long>(abs + k),
                     qPrintable(setup_.DevicePath),
                     unreadable_ == kLoggedUnreadable ? " (further ones are counted only)" : "");
        if (++badRun_ >= kMaxUnreadableRun) {
            sourceGone_ = true;
            for (++k; k < n; ++k) bad[k] = 1;
            break;
        }
    }
    return goodLead;
}

// ---- Scans ----

QString FsCarving::ProgressText(const QString& what, uint64_t at, uint64_t end) const
{
    const QString of = setup_.ExFatTexts ? QStringLiteral(" ") + Tr("of") + QStringLiteral(" ")
                                         : QStringLiteral("  ") + Tr("of") + QStringLiteral("  ");
    return what + QLatin1Char(' ') + QString::number(at) + of + QString::number(end);
}

void FsCarving::TimeTexts(uint64_t seconds, uint64_t done, uint64_t total, QString& elapsed, QString& left)
{
    elapsed.clear();
    left.clear();
    if (seconds == 0) return;
    elapsed = RawFileSys::ElapsedText(seconds);
    if (done == 0 || done > total) return;
    const double r = double(seconds) * (double(total - done) / double(done));
    left = RawFileSys::RemainingText(uint64_t(r));
}

void FsCarving::CarveSectors()
{
    ClusterCarving = 0;
    totals_->Reset();
    rawFilesMade_ = false;
    folders_.clear();
    BuildPrefilter();

    const uint64_t S = setup_.SectorSize;
    const uint64_t first = setup_.FirstSector, end = VolumeEnd();
    if (end <= first || end > UINT64_MAX / S) return;
    const uint64_t chunks = (end - first + kChunkSectors - 1) / kChunkSectors;
    const int shift = RawFileSys::ProgressShift(chunks);
    if (progress_.SetMaxProgressValue) progress_.SetMaxProgressValue(ulong(chunks >> shift));
    if (progress_.SetProgressValue) progress_.SetProgressValue(0);
    const QString prefix = Tr("Reading Sector") + QLatin1Char(' ');
    const QString tail = QLatin1Char(' ') + Tr("of") + QLatin1Char(' ') + QString::number(end);

    std::vector<uint8_t> buf(size_t(kChunkSectors) * S, 0);
    std::vector<uint8_t> bad(kChunkSectors, 0);
    FoundFileInfo work;
    char label[17];
    HeaderRecord header;
    uint64_t b = first, done = 0;
    while (b < end && !Stopping() && !sourceGone_) {
        if (progress_.SetProgressValue) progress_.SetProgressValue(ulong(done >> shift));
        ++done;
        if (progress_.ProcessInfo) progress_.ProcessInfo(prefix + QString::number(b) + tail);
        const uint64_t n = std::min<uint64_t>(kChunkSectors, end - b);  // never past the volume
        const uint64_t lead = ReadChunk(b, n, buf.data(), bad);
        engine_->SetStepWindow(setup_.DevicePath, b, buf.data(), size_t(lead));
        uint64_t next = b + n;
        for (uint64_t i = 0; i < n;) {
            if (Stopping()) break;
            if (bad[i] || !Candidate(buf.data() + i * S, S)) {
                ++i;
                continue;
            }
            work.Clear();
            uint8_t skip = 0;
            if (!MatchHeaderAndParse(buf.data() + i * S, S, label, &header, work, b + i, 0, skip) || Stopping() ||
                !FileMatch(label, work, b + i, b + i) || !skip) {
                ++i;
                continue;
            }
            // Past the file: a size of 0 still moves on by one sector.
            const uint64_t step = std::max<uint64_t>(1, work.Size / S + (work.Size % S ? 1 : 0));
            if (step < n - i) {
                i += step;
                continue;
            }
            next = step > end - (b + i) ? end : b + i + step;
            break;
        }
        engine_->ClearStepWindow();
        b = next;
    }
    engine_->ClearStepWindow();
    if (unreadable_) qWarning("carving: %llu unreadable sector(s) of %s skipped", static_cast<unsigned long long>(unreadable_),
                              qPrintable(setup_.DevicePath));
}

void FsCarving::CarveFreeClusters(FreeClusterTest& free)
{
    ClusterCarving = 1;
    rawFilesMade_ = false;
    folders_.clear();
    free_ = &free;
    BuildPrefilter();

    const uint64_t S = setup_.SectorSize, spc = setup_.SectorsPerCluster;
    const uint64_t end = VolumeEnd();
    if (end > UINT64_MAX / S) return;
    // Only clusters that lie wholly inside the volume.
    uint64_t limit = setup_.ClusterLimit;
    if (setup_.ClusterBaseSector < end) {
        const uint64_t whole = (end - setup_.ClusterBaseSector) / spc;
        if (whole <= UINT64_MAX - setup_.ClusterBase) limit = std::min(limit, setup_.ClusterBase + whole);
    } else {
        limit = 0;
    }
    const uint64_t cFirst = std::max(setup_.FirstCluster, setup_.ClusterBase);
    setup_.ClusterLimit = limit;
    const uint64_t total = limit > cFirst ? limit - cFirst : 0;
    const int shift = RawFileSys::ProgressShift(total);
    if (progress_.SetMaxProgressValue) progress_.SetMaxProgressValue(ulong(total >> shift));
    if (progress_.SetProgressValue) progress_.SetProgressValue(0);
    clock_.start();
    if (progress_.ProcessInfo) {
        const QString count = setup_.ExFatTexts ? QStringLiteral("0 ")
                                                : QString::number(totals_->Entries.load()) + QStringLiteral("   ");
        progress_.ProcessInfo(count + Tr("Entries Found"));
    }
    if (total == 0) {
        free_ = nullptr;
        return;
    }

    // K whole clusters per chunk of at most 2,048 sectors (one cluster when a
    // cluster is larger).
    const uint64_t K = std::max<uint64_t>(1, kChunkSectors / spc);
    std::vector<uint8_t> buf(size_t(K * spc * S), 0);
    std::vector<uint8_t> bad(size_t(K * spc), 0);
    FoundFileInfo work;
    char label[17];
    HeaderRecord header;
    const QString what = Tr("Reading Cluster");
    uint64_t c0 = cFirst;
    bool firstChunk = true;
    while (c0 < limit && !Stopping() && !sourceGone_) {
        // Clusters in use are not read at all.
        c0 = free.NextFree(c0, limit);
        if (c0 >= limit) break;
        if (progress_.SetProgressValue) progress_.SetProgressValue(ulong((c0 - cFirst) >> shift));
        QString elapsed, left;
        if (!firstChunk)
            TimeTexts(uint64_t(clock_.elapsed() / 1000), c0 - cFirst, total, elapsed, left);
        firstChunk = false;
        if (progress_.ProcessInfo3) progress_.ProcessInfo3(ProgressText(what, c0, limit), elapsed, left);

        uint64_t clusters = std::min(K, limit - c0);
        // The chunk ends at its last free cluster: clusters in use after it are not read.
        uint64_t last = c0;
        for (uint64_t c = c0 + 1; c < c0 + clusters; ++c)
            if (free.IsFree(c)) last = c;
        clusters = last - c0 + 1;
        const uint64_t abs = ClusterSector(c0);
        const uint64_t n = clusters * spc;  // inside the volume: limit says so
        const uint64_t lead = ReadChunk(abs, n, buf.data(), bad);
        if (Stopping()) break;
        engine_->SetStepWindow(setup_.DevicePath, abs, buf.data(), size_t(lead));
        uint64_t next = c0 + clusters;
        for (uint64_t i = 0; i < clusters;) {
            if (Stopping()) break;
            const uint64_t c = c0 + i;
            if (bad[i * spc] || !free.IsFree(c) || !Candidate(buf.data() + i * spc * S, S)) {
                ++i;
                continue;
            }
            work.Clear();
            uint8_t skip = 0;
            const uint64_t sector = abs + i * spc;
            if (!MatchHeaderAndParse(buf.data() + i * spc * S, S, label, &header, work, sector, c, skip) ||
                Stopping() || !FileMatch(label, work, c, sector) || !skip) {
                ++i;
                continue;
            }
            const uint64_t cb = spc * S;
            const uint64_t step = std::max<uint64_t>(1, work.Size / cb + (work.Size % cb ? 1 : 0));
            if (step < clusters - i) {
                i += step;
                continue;
            }
            next = step > limit - c ? limit : c + step;
            break;
        }
        engine_->ClearStepWindow();
        c0 = next;
    }
    engine_->ClearStepWindow();
    free_ = nullptr;
    if (unreadable_) qWarning("carving: %llu unreadable sector(s) of %s skipped", static_cast<unsigned long long>(unreadable_),
                              qPrintable(setup_.DevicePath));
}
