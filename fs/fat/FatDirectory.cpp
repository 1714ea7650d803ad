// Directory entries, the directory walk and the lost-folder pass of the FAT reader.
#include "fs/fat/CDosPartition.h"

#include "fs/common/TypeFilter.h"
#include "store/FoundItemStore.h"

#include <QDebug>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// A directory cluster that cannot be read whole keeps the entries of its
// readable sectors. The unreadable ones read as bytes 0xFF, entries that no
// parse takes (attribute bits no entry has). whole: every sector was read.
bool ReadDirectoryCluster(CDosPartition& fs, uint64_t cluster, uint8_t* data, bool& whole)
{
    whole = fs.ReadClusterSectors(cluster, 0, fs.SectorsPerCluster, data);
    if (whole) return true;
    if (cluster < 2 || cluster - 2 >= fs.DataClusters()) return false;
    return fs.ReadSectorsAround(fs.ClusterToSector(cluster), fs.SectorsPerCluster, data, 0xFF);
}

// Reads the clusters of a directory's chain in turn and hands each one read
// to parse, with its index and the cluster before it (-1 before the first).
// Every cluster is read: one that cannot be, or a first sector lost, leaves
// the entries of the others, and marks the walk damaged. parse returns false
// to end the walk.
template <class Parse>
void ForEachDirectoryCluster(CDosPartition& fs, const std::vector<uint32_t>& chain, bool& damaged, Parse&& parse)
{
    std::vector<uint8_t> data(size_t(fs.SectorsPerCluster) * fs.SectorSize);
    const ByteView buf(data.data(), data.size());
    int64_t prev = -1;
    for (size_t i = 0; i < chain.size() && !fs.Stopping(); ++i) {
        const uint32_t c = chain[i];
        bool whole = false;
        if (!ReadDirectoryCluster(fs, c, data.data(), whole)) {
            damaged = true;
            prev = c;
            continue;
        }
        damaged = damaged || !whole;
        if (!parse(i, buf, prev, c)) return;
        prev = c;
    }
}

}  // namespace

namespace {

constexpr size_t kNameUnits = 260;

// Signature group of a deleted file's extension; -1 when none.
int SignatureGroup(QString ext)
{
    ext = ext.toLower();
    if (ext == u"doc" || ext == u"xls" || ext == u"ppt") return 0;
    if (ext == u"docx" || ext == u"xlsx" || ext == u"pptx") return 1;
    if (ext == u"pdf") return 2;
    if (ext == u"mp4") return 3;
    if (ext == u"mpg") return 4;
    if (ext == u"mov") return 5;
    if (ext == u"avi") return 6;
    if (ext == u"jpg" || ext == u"jpeg") return 7;
    if (ext == u"zip") return 8;
    if (ext == u"mp3") return 9;
    return -1;
}

bool SignatureMatches(int group, ByteView s)
{
    static const char* const kBoxes[] = {"moov", "pdin", "moof", "mfra", "free", "skip", "junk", "wide",
                                         "pnot", "pict", "meta", "meco", "uuid", "mdat", "ftyp"};
    switch (group) {
    case 0: return s.equals(0, "\xD0\xCF\x11\xE0", 4);
    case 1: return s.equals(0, "PK\x03\x04", 4);
    case 2: return s.equals(0, "%PDF-1.");
    case 3:
    case 5:
        for (const char* b : kBoxes)
            if (s.equals(4, b, 4)) return true;
        return false;
    case 6: return s.equals(0, "RIFF");
    case 7: return s.u8(0) == 0xFF && s.u8(1) == 0xD8;
    case 8: return s.equals(0, "PK");
    case 9:
        return s.equals(0, "\x00\x00\x01\xBA", 4) ||
               (s.u8(0) == 0xFF && (s.u8(1) == 0xE3 || s.u8(1) == 0xFA || s.u8(1) == 0xFB)) || s.equals(0, "ID3");
    default: return false;
    }
}

// Appends the 13 characters of a long-name part.
void AppendLongNamePart(ByteView e, std::vector<char16_t>& out)
{
    static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int off : kOffsets) out.push_back(char16_t(e.le16(off)));
}

// The type test looks at the extension alone, and the active header list does
// not change during a scan; a camera folder repeats one extension thousands
// of times, so each distinct extension is tested once per directory pass.
class WantedNameCache {
public:
    void Clear() { known_.clear(); }
    bool IsWanted(const HeaderRecord* headers, const char16_t* name)
    {
        if (headers != headers_) {
            known_.clear();
            headers_ = headers;
        }
        // The same extension the type test takes: after the last "." of the
        // typed name.
        const size_t n = size_t(TypedName(QStringView(name, qsizetype(TerminatedNameLength(name)))).size());
        size_t dot = n;
        for (size_t i = 0; i < n; ++i)
            if (name[i] == u'.') dot = i;
        if (dot == n) return false;
        size_t end = dot + 1;
        while (end < n && name[end] != 0) ++end;
        std::u16string ext(name + dot + 1, name + end);
        const auto it = known_.find(ext);
        if (it != known_.end()) return it->second;
        if (known_.size() >= kMaxKnown) known_.clear();
        const bool wanted = IsWantedFileName(headers, name);
        known_.emplace(std::move(ext), wanted);
        return wanted;
    }

private:
    static constexpr size_t kMaxKnown = 4096;  // names from a damaged volume may all differ
    const HeaderRecord* headers_ = nullptr;
    std::unordered_map<std::u16string, bool> known_;
};

// One per scanning thread; cleared when a directory pass starts and ends.
thread_local WantedNameCache t_wanted;

}  // namespace

bool CDosPartition::FirstSectorIsDirectory(uint64_t cluster, bool needDotDot)
{
    std::vector<uint8_t> s(SectorSize);
    if (!ReadClusterSectors(cluster, 0, 1, s.data())) return false;
    const ByteView v(s.data(), s.size());
    return v.u8(0) == '.' && v.u8(32) == '.' && (!needDotDot || v.u8(33) == '.');
}

int CDosPartition::ValidateDirEntry(ByteView e, uint64_t highestCluster, uint64_t& probedCluster)
{
    probedCluster = 0;
    if (e.size() < 32) return 0;
    const uint8_t attr = e.u8(11);
    if (attr == 0x0F) return 2;
    if (attr >= 0x40) return 0;
    const uint32_t hi = e.le16(20), lo = e.le16(26);
    const uint64_t cluster = uint64_t(hi) * 65536 + lo;
    if (cluster > highestCluster) return 0;
    if (uint64_t(e.le32(28)) / SectorSize > DataSectorCount) return 0;
    // A short name holds no control characters (0x05 stands for a first
    // byte E5). The dates are no test: a device without a clock, or a damaged
    // one, writes days that do not exist; the entry is kept with an empty date.
    for (int i = 0; i <= 10; ++i)
        if (e.u8(i) < 0x20 && !(i == 0 && e.u8(i) == 0x05)) return 0;
    // Attributes 0x00-0x07 are plain files without the archive bit (as left by
    // attrib -a); they are entries like any other.
    if (attr & 0x20) {
        for (int i = 0; i < 8; ++i)
            if (std::strchr("\"*/:<>?\\|", e.u8(i)) && e.u8(i) != 0) return 0;
    } else if (attr & 0x10) {
        // A live folder whose first sector was lost (zeroed, unreadable) is
        // still a folder while the table holds its clusters.
        const bool liveInUse = e.u8(0) != 0xE5 && cluster >= 2 && ClusterInUse(cluster);
        if (!liveInUse && !FirstSectorIsDirectory(cluster, false)) {
            if (FatType != kFat32 || e.u8(0) != 0xE5) return 0;
            // A deleted FAT32 folder may have lost the high word of its cluster.
            for (uint64_t k = 1; k <= 15; ++k) {
                const uint64_t c = cluster + k * 65536;
                if (c >= highestCluster) break;
                if (FirstSectorIsDirectory(c, false)) {
                    probedCluster = c;
                    break;
                }
            }
        }
    }
    if (attr & 0x08) return 2;
    // A file of no bytes has no cluster; other entries without one are parts.
    if (lo < 2 && hi == 0) return (attr & 0x10) == 0 && e.le32(28) == 0 ? 1 : 2;
    return 1;
}

bool CDosPartition::ParseDirEntry(ByteView buffer, uint64_t offset, FoundFileInfo& r, int64_t previousCluster,
                                  char16_t* name, uint64_t directoryCluster)
{
    // Offsets: 0 name, 8 extension, 11 attributes, 14/16 creation time/date,
    // 20 cluster high word, 22/24 write time/date, 26 cluster low word, 28 size.
    const ByteView e = buffer.sub(offset, 32);
    if (e.empty()) return false;
    const uint8_t b0 = e.u8(0);
    if (b0 == 0x00 || b0 == '.') return false;
    r.Attributes = e.u8(11);
    if (r.Attributes == 0x0F || (r.Attributes & 0x08)) return false;
    const uint64_t stored = uint64_t(e.le16(20)) * 65536 + e.le16(26);
    // A file of no bytes has no cluster (0): listed, so that saving makes it.
    const bool empty = stored == 0 && !(r.Attributes & 0x10) && e.le32(28) == 0;
    if (!empty && (stored <= 1 || stored >= ClusterCount)) return false;
    r.Start = stored;
    r.Id = NextId++;
    // Every FAT width has the creation fields; 0 there (not written) is an
    // empty date, as an impossible one is.
    r.Times[0] = e.le16(24);
    r.Times[1] = e.le16(16);
    r.Times[2] = e.le16(22);
    r.Times[3] = e.le16(14);
    const uint64_t size = e.le32(28);
    if (size > DataSectorCount * SectorSize) return false;
    r.Size = r.IsFolder() ? 0 : size;

    // Long name: the parts just before the entry, nearest (the first part) first.
    std::vector<char16_t> lfn;
    bool reachedStart = true;
    for (uint64_t p = offset; p >= 32;) {
        p -= 32;
        const ByteView part = buffer.sub(p, 32);
        if (part.u8(11) != 0x0F) {
            reachedStart = false;
            break;
        }
        AppendLongNamePart(part, lfn);
        if (lfn.size() > kNameUnits) return false;
    }
    if (reachedStart && previousCluster >= 2 && uint64_t(previousCluster) < ClusterCount) {
        // The run may have begun at the end of the directory's previous cluster.
        const uint32_t n = SectorsPerCluster >= 2 ? 2 : 1;
        std::vector<uint8_t> tail(size_t(n) * SectorSize);
        if (ReadClusterSectors(uint64_t(previousCluster), SectorsPerCluster - n, n, tail.data())) {
            const ByteView t(tail.data(), tail.size());
            for (uint64_t p = t.size(); p >= 32;) {
                p -= 32;
                const ByteView part = t.sub(p, 32);
                if (part.u8(11) != 0x0F) break;
                AppendLongNamePart(part, lfn);
                if (lfn.size() > kNameUnits) return false;
            }
        }
    }
    // A long name ends at its first zero unit, the rest padded with 0xFFFF
    // (or left as it was). Where the name before that zero has no
    // extension and name units follow it, the zero is held inside the name:
    // it is kept as "_", so the name and its extension are not lost.
    size_t units = lfn.size();
    while (units > 0 && (lfn[units - 1] == 0 || lfn[units - 1] == 0xFFFF)) --units;
    size_t len = 0;
    bool dotted = false;
    for (; len < units; ++len) {
        if (lfn[len] == 0 && dotted) break;
        dotted = dotted || lfn[len] == u'.';
        name[len] = lfn[len] == 0 ? u'_' : lfn[len];
    }
    // Byte 12 keeps the case of a short name stored in lower case: 0x08 its
    // base, 0x10 its extension (letters A-Z only).
    const uint8_t caseBits = e.u8(12);
    auto shortChar = [](uint8_t c, bool lower) {
        return char16_t(lower && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    };
    QString shortExt;
    for (int i = 8; i < 11 && e.u8(i) != ' '; ++i) shortExt.append(QChar(shortChar(e.u8(i), caseBits & 0x10)));
    if (len == 0) {
        for (int i = 0; i < 8 && e.u8(i) != ' '; ++i)
            name[len++] =
                (i == 0 && e.u8(i) == 0xE5) ? shortChar('X', caseBits & 0x08) : shortChar(e.u8(i), caseBits & 0x08);
        if (!shortExt.isEmpty()) {
            name[len++] = u'.';
            for (QChar c : shortExt) name[len++] = c.unicode();
        }
        if (len == 0) return false;
        for (size_t i = 0; i < len; ++i)
            if (name[i] == u'/') name[i] = u'-';
    }
    name[len] = 0;

    if (b0 != 0xE5 && !r.IsDeleted) return true;
    r.IsDeleted = 1;
    if (empty) return true;

    // Deleted: the high word of the cluster may be gone; try likely ones.
    std::array<uint64_t, 15> candidates{};
    candidates[0] = stored;
    candidates[1] = directoryCluster ? ((directoryCluster & 0xFFFF0000u) | (stored & 0xFFFF)) : stored;
    for (uint64_t k = 1; k <= 13; ++k) candidates[1 + k] = (stored & ~uint64_t(0x00FF0000)) | (k << 16);
    int group = -1;
    if (r.IsFolder()) {
        r.Attributes = 0x10;
    } else {
        const QString full = QString::fromUtf16(name, qsizetype(len));
        const qsizetype dot = full.lastIndexOf(u'.');
        group = SignatureGroup(lfn.empty() || dot < 0 ? shortExt : full.mid(dot + 1));
        if (group < 0) return true;
        r.Attributes = 0x20;
    }
    std::vector<uint8_t> s(SectorSize);
    for (size_t i = 0; i < candidates.size() && !Stopping(); ++i) {
        const uint64_t c = candidates[i];
        if (c >= ClusterCount) {
            if (i >= 2) break;
            continue;
        }
        if (!ReadClusterSectors(c, 0, 1, s.data())) continue;
        const ByteView v(s.data(), s.size());
        const bool hit =
            r.IsFolder() ? (v.u8(0) == '.' && v.u8(32) == '.' && v.u8(33) == '.') : SignatureMatches(group, v);
        if (hit) {
            r.Start = c;
            return true;
        }
    }
    r.Start = stored;
    return true;
}

// ---- Walk ----

void CDosPartition::ScanDirectories()
{
    PrepareClusterStatusMap();
    t_wanted.Clear();
    queue_.clear();
    queuedClusters_.clear();
    walked_.clear();
    folderRecords_.clear();
    owned_.clear();
    ownedWide_.clear();
    damaged_ = false;
    if (FatType == kFat32) {
        if (RootCluster <= 1 || RootCluster > DataClusters() + 2) RootCluster = 2;
        WalkRootChain(RootCluster);
    } else {
        WalkFixedRoot();
    }
    if (!Stopping()) ScanLostFolders();
    queue_.clear();
    queuedClusters_.clear();
    t_wanted.Clear();
}

void CDosPartition::ReportFile(FoundFileInfo& r, const char16_t* name, bool stepProgress)
{
    if (Totals().Entries == 0) {
        emit SetMaxProgressValue(100000);
        emit SetProgressValue(1);
        ++Totals().Entries;
        ++Totals().FoundFolders;
        if (Store) Store->CreateRootItem(kReaderFat);
        emit SetStatusMsg();
    }
    if (!PendingRecords.Empty()) AddPendingFolders();
    if (r.IsDeleted && r.Start >= 2) MarkClusterFound(r.Start);
    ++Totals().Entries;
    ++Totals().FoundFiles;
    Totals().FoundBytes += r.Size;
    if (Store) Store->AddFoundItem(r, name, kReaderFat, 1);
    emit SetStatusMsg();
    emit ProcessInfo(QString::number(Totals().Entries) + u' ' + tr("Entries Found"));
    if (stepProgress) emit StepProgressBar();
}

void CDosPartition::HandleEntry(FoundFileInfo& r, char16_t* name, uint64_t dirCluster, int64_t prevCluster,
                                uint64_t offset, int depth, bool stepProgress)
{
    if (r.IsFolder()) {
        if (r.IsDeleted) {
            if (!IsFolderAdded(r.Start) && !IsFolderQueued(r.Start) && !walked_.count(r.Start))
                QueueDeletedFolder(r, dirCluster, prevCluster, offset);
            return;
        }
        if (IsFolderAdded(r.Start) || walked_.count(r.Start)) return;  // met before, or an ancestor
        if (depth >= kMaxDepth) {
            qWarning("FAT: folders nested deeper than %d; cluster %llu not walked", kMaxDepth,
                     static_cast<unsigned long long>(r.Start));
            return;
        }
        UnqueueFolder(r.Start);
        PendingRecords.AddFileRecord(r, name);
        RememberFolder(r, name);
        WalkDirectory(r.Id, r.Start, false, depth + 1);
        PopFolderRecord(r.Id);
        return;
    }
    if (!t_wanted.IsWanted(Scan.Headers, name)) return;
    if (!r.IsDeleted) SizeFromChain(r, name);
    ReportFile(r, name, stepProgress);
}

void CDosPartition::WalkFixedRoot()
{
    const uint64_t bytes = uint64_t(RootDirSectors) * SectorSize;
    if (bytes == 0) return;
    std::vector<uint8_t> root(bytes);
    // An unreadable sector of the root costs its own entries, not the root's.
    if (!ReadSectors(FixedRootSector(), RootDirSectors, root.data())) {
        damaged_ = true;
        if (!ReadSectorsAround(FixedRootSector(), RootDirSectors, root.data(), 0xFF)) return;
    }
    FoundFileInfo tmpl;
    tmpl.ParentId = kFatRootId;
    DirPass pass;
    pass.Strict = true;
    pass.Root = true;
    ParseDirBuffer(ByteView(root.data(), root.size()), tmpl, -1, 0, 0, 0, pass);
}

void CDosPartition::WalkRootChain(uint32_t rootCluster)
{
    const std::vector<uint32_t> chain = FollowFatChain(rootCluster);
    FoundFileInfo tmpl;
    tmpl.ParentId = kFatRootId;
    DirPass pass;
    pass.Strict = true;
    pass.Root = true;
    pass.StepEach = false;
    walked_.insert(rootCluster);
    NoteOwned(rootCluster, 0, true);
    ForEachDirectoryCluster(*this, chain, damaged_, [&](size_t i, ByteView buf, int64_t prev, uint32_t c) {
        if (i == 0 && buf.u8(0) == '.') return false;  // a subdirectory, not the root
        ParseDirBuffer(buf, tmpl, prev, c, 0, 0, pass);
        emit StepProgressBar();
        return true;
    });
}

void CDosPartition::WalkDirectory(int64_t folderId, uint64_t firstCluster, bool singleCluster, int depth)
{
    if (depth > kMaxDepth || !walked_.insert(firstCluster).second) return;
    std::vector<uint32_t> chain;
    if (singleCluster || firstCluster > UINT32_MAX) chain.push_back(uint32_t(firstCluster));
    else chain = FollowFatChain(uint32_t(firstCluster));
    FoundFileInfo r;
    r.ParentId = folderId;
    r.IsDeleted = singleCluster ? 1 : 0;
    DirPass pass;
    // Photos may follow a first cluster that holds nothing of a wanted type.
    ForEachDirectoryCluster(*this, chain, damaged_, [&](size_t i, ByteView buf, int64_t prev, uint32_t c) {
        if (i == 0 && buf.u8(0) != '.' && buf.u8(32) != '.') {
            // No dot entries: the folder's start was lost. What follows is
            // taken entry by entry, each one checked.
            pass.Strict = true;
            damaged_ = true;
        }
        ParseDirBuffer(buf, r, prev, c, 0, depth, pass);
        return true;
    });
}

void CDosPartition::ParseDirBuffer(ByteView buf, const FoundFileInfo& tmpl, int64_t previousCluster, uint64_t cluster,
                                   uint64_t baseOffset, int depth, DirPass& pass)
{
    if (buf.size() == 0 || Stopping()) return;
    std::array<char16_t, kNameUnits + 1> name{};
    std::vector<uint8_t> s(SectorSize);
    const uint64_t bound = DataClusters() + 2;
    for (uint64_t off = 0; off + 32 <= buf.size(); off += 32) {
        const ByteView e = buf.sub(off, 32);
        if (e.u8(0) == 0) {
            // The directory's end mark, or a zeroed sector (a bad sector
            // imaged as zeros, a half-written directory): sound entries may
            // follow in the folder's clusters, each checked.
            pass.Strict = true;
            pass.EndMet = true;
            continue;
        }
        uint64_t probed = 0;
        if (pass.Strict && ValidateDirEntry(e, bound, probed) != 1) continue;
        FoundFileInfo r;
        r.ParentId = tmpl.ParentId;
        r.IsDeleted = tmpl.IsDeleted;
        name.fill(0);
        if (!ParseDirEntry(buf, off, r, previousCluster, name.data(), pass.Root ? 0 : cluster)) continue;
        // Entries after an end mark: those before them were lost.
        if (pass.EndMet) damaged_ = true;
        if (r.IsFolder() && probed > 2) r.Start = probed;
        // No attributes at all: a folder if its data starts with a dot entry.
        // A file keeps the byte as written (a file without the archive bit).
        if (r.Attributes == 0 && r.Start >= 2 && ReadClusterSectors(r.Start, 0, 1, s.data()) && s[0] == '.')
            r.Attributes = 0x10;
        if (!r.IsDeleted) NoteOwned(r.Start, r.Size, r.IsFolder());
        HandleEntry(r, name.data(), cluster, previousCluster, baseOffset + off, depth, pass.StepEach);
        if (Stopping()) return;
    }
}

// ---- Found folders and the lost-folder pass ----

bool CDosPartition::IsFolderAdded(uint64_t cluster) const { return !Stopping() && addedClusters_.count(cluster) != 0; }

bool CDosPartition::IsFolderQueued(uint64_t cluster) const
{
    return !Stopping() && queuedClusters_.count(cluster) != 0;
}

void CDosPartition::UnqueueFolder(uint64_t cluster)
{
    if (!queuedClusters_.count(cluster)) return;
    for (QueuedFolderNode& n : queue_)
        if (n.FirstCluster == cluster) n.Removed = true;
}

void CDosPartition::QueueDeletedFolder(const FoundFileInfo& r, uint64_t dirCluster, int64_t prevCluster,
                                       uint64_t offset)
{
    if (queue_.size() >= kMaxQueued) return;
    QueuedFolderNode n;
    n.ParentId = r.ParentId;
    n.DirCluster = dirCluster;
    n.PrevCluster = prevCluster;
    n.Offset = offset;
    n.FirstCluster = r.Start;
    queue_.push_back(n);
    queuedClusters_.insert(r.Start);
}

void CDosPartition::PopFolderRecord(int64_t id)
{
    // The record is gone already when a file below it reached the store.
    if (!PendingRecords.Empty() && PendingRecords.Newest().Record.Id == id) PendingRecords.PopFileRecord();
}

void CDosPartition::AddPendingFolders()
{
    while (!PendingRecords.Empty() && !Stopping()) {
        FileRecordNode node = PendingRecords.Oldest();
        ++Totals().Entries;
        ++Totals().FoundFolders;
        FoundFileInfo& r = node.Record;
        if (Totals().LostEntrySearch && r.ParentId != kFatRootId && !addedIds_.count(r.ParentId))
            AddMissingParents(r.ParentId);
        added_.push_back({r.Start, r.Id});
        addedClusters_.insert(r.Start);
        addedIds_.insert(r.Id);
        if (Store) Store->AddFoundItem(r, node.Name, kReaderFat, 1);
        emit StepProgressBar();
        emit SetStatusMsg();
        emit ProcessInfo(QString::number(Totals().Entries) + u' ' + tr("Entries Found"));
        PendingRecords.PopOldest();
    }
}

void CDosPartition::RememberFolder(const FoundFileInfo& r, const char16_t* name)
{
    if (folderRecords_.size() >= kMaxRemembered) return;
    FileRecordNode& node = folderRecords_[r.Id];
    node.Record = r;
    const size_t n = std::min(TerminatedNameLength(name), std::size(node.Name) - 1);
    std::copy(name, name + n, node.Name);
    node.Name[n] = 0;
}

void CDosPartition::AddMissingParents(int64_t parentId)
{
    // The folders walked between a lost folder and the nearest one in the
    // results (or the root), innermost first: a deleted tree keeps the names
    // its entries still hold.
    std::vector<FileRecordNode*> chain;
    int64_t id = parentId;
    while (id != kFatRootId && !addedIds_.count(id) && chain.size() < folderRecords_.size()) {
        const auto it = folderRecords_.find(id);
        if (it == folderRecords_.end()) break;
        chain.push_back(&it->second);
        id = it->second.Record.ParentId;
    }
    if (id != kFatRootId && !addedIds_.count(id)) {
        // A parent that was never walked: a placeholder under the root.
        FoundFileInfo ph;
        ph.Attributes = 0x10;
        ph.IsDeleted = 1;
        ph.Start = uint64_t(id);
        ph.Id = id;
        ph.ParentId = kFatRootId;
        addedIds_.insert(ph.Id);
        added_.push_back({ph.Start, ph.Id});
        if (Store) Store->AddFoundItem(ph, QStringLiteral("Root ") + QString::number(id), kReaderFat, 1);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        FileRecordNode& n = **it;
        if (addedIds_.count(n.Record.Id)) continue;  // a chain that loops
        ++Totals().Entries;
        ++Totals().FoundFolders;
        added_.push_back({n.Record.Start, n.Record.Id});
        addedClusters_.insert(n.Record.Start);
        addedIds_.insert(n.Record.Id);
        if (Store) Store->AddFoundItem(n.Record, n.Name, kReaderFat, 1);
    }
}

void CDosPartition::ScanLostFolders()
{
    Totals().LostEntrySearch = true;
    std::vector<uint8_t> cluster(ClusterBytes());
    // The fixed root is read whole into a buffer of its own size.
    std::vector<uint8_t> root;
    bool rootRead = false, rootTried = false;
    std::array<char16_t, kNameUnits + 1> name{};
    for (size_t i = 0; i < queue_.size() && !Stopping(); ++i) {
        const QueuedFolderNode node = queue_[i];
        if (node.Removed || walked_.count(node.FirstCluster)) continue;
        ByteView area;
        if (node.DirCluster != 0 || FatType == kFat32) {
            if (!ReadClusterSectors(node.DirCluster, 0, SectorsPerCluster, cluster.data())) continue;
            area = ByteView(cluster.data(), cluster.size());
        } else {
            if (!rootTried) {
                rootTried = true;
                root.assign(size_t(RootDirSectors) * SectorSize, 0);
                rootRead = RootDirSectors && ReadSectors(FixedRootSector(), RootDirSectors, root.data());
            }
            if (!rootRead) continue;
            area = ByteView(root.data(), root.size());
        }
        FoundFileInfo r;
        r.IsDeleted = 1;
        r.ParentId = node.ParentId;
        name.fill(0);
        if (!ParseDirEntry(area, node.Offset, r, node.PrevCluster, name.data(), 0)) continue;
        r.Start = node.FirstCluster;
        PendingRecords.AddFileRecord(r, name.data());
        RememberFolder(r, name.data());
        if (FirstSectorIsDirectory(r.Start, false)) {
            WalkDirectory(r.Id, r.Start, true, 1);
        } else if (walked_.insert(r.Start).second) {
            ProbeLostFolder(r.Id, r.Start, 1);
        }
        PopFolderRecord(r.Id);
    }
    Totals().LostEntrySearch = false;
}

void CDosPartition::ProbeLostFolder(int64_t folderId, uint64_t cluster, int depth)
{
    std::vector<uint8_t> data(ClusterBytes());
    if (!ReadClusterSectors(cluster, 0, SectorsPerCluster, data.data())) return;
    const ByteView buf(data.data(), data.size());
    FoundFileInfo r;
    r.IsDeleted = 1;
    r.ParentId = folderId;
    // The first sector was no directory start; later sectors may still hold entries.
    for (uint32_t s = 1; s < SectorsPerCluster && !Stopping(); ++s) {
        const uint64_t base = uint64_t(s) * SectorSize;
        for (uint64_t off = 0; off + 32 <= SectorSize; off += 32) {
            uint64_t probed = 0;
            const int v = ValidateDirEntry(buf.sub(base + off, 32), ClusterCount, probed);
            if (v == 2) continue;
            if (v == 1) {
                const uint32_t before = Totals().FoundFiles;
                DirPass pass;
                ParseDirBuffer(buf.from(base + off), r, -1, cluster, base + off, depth, pass);
                if (Totals().FoundFiles == before) PopFolderRecord(folderId);
                return;
            }
            break;
        }
    }
}
