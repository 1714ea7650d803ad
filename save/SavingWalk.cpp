#include "save/SavingWalk.h"

#include "core/StopToken.h"
#include "platform/DestinationDevice.h"
#include "platform/FileOps.h"
#include "platform/MountTable.h"
#include "save/SavedNames.h"
#include "store/FoundItemStore.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qsizetype kFolderNameUnits = 254;
// Files counted below a folder that could not be made; a bound for a
// damaged tree.
constexpr size_t kCountCap = 10'000'000;

QString Tr(const char* text) { return QCoreApplication::translate("QSavingFilesThread", text); }

bool MarkedCode(uint8_t c) { return c == kChecked || c == kPartlyChecked; }

}  // namespace

SavingWalk::SavingWalk(const FoundItemStore& store, const SavingSource& source, int listMode)
    : store_(store), source_(source), mode_(listMode)
{
    Saver.ListMode = uint8_t(listMode);
    Saver.SourceSectorSize = source.SectorSize ? source.SectorSize : 512;
}

std::vector<int64_t> SavingWalk::RootIds(uint8_t fsByte)
{
    switch (fsByte) {
    case 2: return {1};
    case 3: return {0};
    case 4: return {5};
    default: return {2, 3, 4};
    }
}

QString SavingWalk::FolderName(const QString& name)
{
    QString n = name;
    const qsizetype nul = n.indexOf(QChar(0));
    if (nul >= 0) n.truncate(nul);
    n.truncate(kFolderNameUnits);
    if (!n.isEmpty() && n.back().isHighSurrogate()) n.chop(1);
    n.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (n.startsWith(QLatin1Char('.'))) n[0] = QLatin1Char('-');
    return CleanComponent(n);
}

std::vector<FoundFileInfo> SavingWalk::GetCheckedChildren(int64_t parentId) const
{
    std::vector<FoundFileInfo> out;
    auto visit = [&](FoundFileInfo* c) {
        bool keep = false;
        switch (mode_) {
        case 1: keep = c->ParentId == parentId && MarkedCode(c->NormalListCheck) && (c->Id || c->ParentId); break;
        case 2:
            keep = c->FileListParentId == parentId && MarkedCode(c->FileListCheck) &&
                   (c->FileListId || c->FileListParentId);
            break;
        case 3:
            keep = c->MatchesFilter && c->ParentId == parentId && MarkedCode(c->FilteredListCheck) &&
                   (c->Id || c->ParentId);
            break;
        default: break;
        }
        // A copy: the record stays the GUI thread's.
        if (keep) out.push_back(*c);
        return true;
    };
    store_.ForEachChild(parentId, visit);
    // The file list's categories are filed apart from the folder tree.
    if (mode_ == 2) store_.ForEachChild(FileListCategoryParentId, visit);
    return out;
}

int64_t SavingWalk::ChildId(const FoundFileInfo& f) const { return mode_ == 2 ? f.FileListId : f.Id; }

bool SavingWalk::Stopped() const { return Saver.Stop && Saver.Stop->Requested(); }

SavingTotals SavingWalk::Run(int destinationFd)
{
    totals_ = SavingTotals();
    visited_.clear();
    if (!DestinationPath.isEmpty())
        Saver.Destination = DestinationFsAt(QFile::encodeName(DestinationPath).toStdString(), MountTable::Load());
    keptFiles_ = 0;
    const uint32_t before = Saver.RecoveredFileCount;
    int top = -1;
    QStringList parts;
    if (TopFolder.isEmpty()) {
        top = ::dup(destinationFd);
    } else {
        parts << CleanComponent(TopFolder);
        top = OpenFolderChain(destinationFd, parts);
    }
    if (top < 0) {
        const int error = errno;
        // Nothing can be written: every marked file is a failure.
        for (int64_t root : RootIds(source_.FsByte)) NotEntered(root, TopFolder, error);
    } else {
        totals_.TopFolderMade = true;
        for (int64_t root : RootIds(source_.FsByte)) {
            if (Stopped()) break;
            WalkFrom(root, top, parts);
        }
        ::close(top);
    }
    totals_.Stopped = Stopped();
    // A run that kept no file has nothing to flush, and a flush of the whole
    // file system would wait on everyone else's unwritten data too.
    if (destinationFd >= 0 && keptFiles_ > 0 && ::syncfs(destinationFd) != 0) {
        totals_.SyncFailed = true;
        if (Log)
            Log(QString(),
                Tr("The saved files could not be flushed to the destination: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))),
                QString());
    }
    totals_.Recovered = Saver.RecoveredFileCount - before;
    return totals_;
}

void SavingWalk::WalkFrom(int64_t rootId, int fd, const QStringList& parts)
{
    // An explicit stack: a folder chain from a damaged disk may be deeper
    // than the thread's stack would allow.
    std::vector<Frame> stack;
    visited_.insert(rootId);
    stack.push_back({GetCheckedChildren(rootId), 0, fd, false, parts});
    SaveItems(stack.back());
    while (!stack.empty()) {
        Frame& top = stack.back();
        const FoundFileInfo* folder = nullptr;
        while (!Stopped() && top.Next < top.Children.size() && !folder) {
            const FoundFileInfo& c = top.Children[top.Next++];
            if (c.IsFolder()) folder = &c;
        }
        if (!folder || Stopped()) {
            if (top.OwnsFd && top.Fd >= 0) ::close(top.Fd);
            stack.pop_back();
            if (!stack.empty() && stack.back().Fd < 0 && !Reopen(stack)) {
                // Its folder went: what is still to come below it is not written.
                const int error = errno;
                Frame& back = stack.back();
                for (; back.Next < back.Children.size(); ++back.Next) {
                    const FoundFileInfo& c = back.Children[back.Next];
                    if (c.IsFolder() && !visited_.contains(ChildId(c))) NotEntered(ChildId(c), c.Name, error);
                }
            }
            continue;
        }
        const int64_t id = ChildId(*folder);
        // A folder that names an ancestor (or one met before) is walked once.
        if (visited_.contains(id)) continue;
        visited_.insert(id);
        const QString plain = FolderName(folder->Name);
        QString name = CleanComponent(DestinationName(plain, Saver.Destination));
        if (stack.size() >= kMaxDepth) {
            NotEntered(id, name, Tr("it lies deeper than %1 folders").arg(kMaxDepth));
            continue;
        }
        int child = OpenFolderChain(top.Fd, {name});
        // A destination that still refuses the name gets it in ASCII.
        if (child < 0 && (errno == EINVAL || errno == ENOENT || errno == EILSEQ || errno == EPERM) &&
            AsciiName(name) != name) {
            name = AsciiName(name);
            child = OpenFolderChain(top.Fd, {name});
        }
        // Said whenever the folder is not made under its own name.
        const QString own = folder->Name;
        if (child >= 0 && name != own && Saver.Renamed) Saver.Renamed(own, name);
        if (child < 0) {
            // A file or a link holds the name: nothing is written through it.
            NotEntered(id, name, errno);
            continue;
        }
        QStringList childParts = top.Parts;
        childParts << name;
        Frame next{GetCheckedChildren(id), 0, child, true, childParts};
        stack.push_back(std::move(next));
        SaveItems(stack.back());
        // A deep tree keeps only the nearest folders open; those above are
        // opened again, by name from an open one, when the walk climbs back.
        if (stack.size() > kOpenFolders + 1) {
            Frame& far = stack[stack.size() - 1 - kOpenFolders];
            if (far.OwnsFd && far.Fd >= 0) {
                ::close(far.Fd);
                far.Fd = -1;
            }
        }
    }
}

bool SavingWalk::Reopen(std::vector<Frame>& stack)
{
    Frame& back = stack.back();
    size_t open = stack.size() - 1;
    while (open > 0 && stack[open].Fd < 0) --open;
    const Frame& from = stack[open];
    if (from.Fd < 0) return false;
    back.Fd = OpenFolderChain(from.Fd, back.Parts.mid(from.Parts.size()));
    return back.Fd >= 0;
}

void SavingWalk::SaveItems(const Frame& frame)
{
    SaveFolder folder;
    folder.Fd = frame.Fd;
    folder.Path = DestinationPath;
    for (const QString& p : frame.Parts) folder.Path += QLatin1Char('/') + p;
    for (const FoundFileInfo& c : frame.Children) {
        if (Stopped()) return;
        if (c.IsFolder()) continue;
        const uint8_t code = mode_ == 2 ? c.FileListCheck : mode_ == 3 ? c.FilteredListCheck : c.NormalListCheck;
        if (code != kChecked) continue;
        // The saver marks its copy; the store's record is left as it is.
        FoundFileInfo copy = c;
        if (!SaveOne(copy, folder)) continue;
        const FileSaver::Outcome& o = Saver.LastOutcome();
        if (o.Skipped) {
            ++totals_.Skipped;
            if (totals_.Problems.size() < SavingTotals::kMaxListedProblems)
                totals_.Problems << c.Name + QStringLiteral(": ") + o.Why;
            continue;
        }
        if (!o.Handled) {
            // Not begun: a stop, or an item no saver can place (a carved id below the root's).
            if (!Stopped()) Failed(ChildId(c), c.Name, Tr("It names no place on the source; nothing was written."));
            continue;
        }
        if (!o.Counted && Stopped()) {
            // Cut short by Stop: not left looking recovered.
            if (!o.Name.isEmpty()) RemoveFileAt(folder.Fd, o.Name);
            return;
        }
        if (!o.Counted) Failed(ChildId(c), c.Name, o.Why);
        if (!o.Name.isEmpty()) ++keptFiles_;
        if (Saved && !o.Name.isEmpty()) {
            QStringList path = frame.Parts;
            path << o.Name;
            Saved(c, path.join(QLatin1Char('/')), o.Counted);
        }
    }
}

bool SavingWalk::SaveOne(FoundFileInfo& f, const SaveFolder& folder)
{
    // What the saver did is read from its outcome, not from its result.
    switch (source_.FsByte) {
    case 2:
        if (!source_.Fat) break;
        Saver.SaveFatFile(*source_.Fat, f, folder);
        return true;
    case 4:
        if (!source_.Ntfs) break;
        Saver.SaveNtfsFile(*source_.Ntfs, f, folder);
        return true;
    case 3:
        if (!source_.ExFat) break;
        Saver.SaveExFatFile(*source_.ExFat, f, folder);
        return true;
    default:
        if (!f.HasSubFormat) Saver.SaveCarvedFile(f, source_.Handle.get(), folder);
        // A camera movie: on removable media its data may lie before its header.
        else if (source_.Removable || source_.Kind == 8) Saver.SaveSplitCameraMovie(f, source_.Handle.get(), folder);
        else Saver.SaveContiguousMovie(f, source_.Handle.get(), folder);
        return true;
    }
    // The reader that found the item is gone.
    Failed(ChildId(f), f.Name, Tr("The reader that found it is gone."));
    if (Log) Log(QString(), f.Name + Tr(" is not/partially recovered. The reader that found it is gone."), QString());
    return false;
}

void SavingWalk::Failed(int64_t id, const QString& name, const QString& why)
{
    ++totals_.Failed;
    if (totals_.FailedIds.size() < SavingTotals::kMaxListedIds) totals_.FailedIds.push_back(id);
    if (totals_.Problems.size() < SavingTotals::kMaxListedProblems && !why.isEmpty())
        totals_.Problems << name + QStringLiteral(": ") + why;
}

void SavingWalk::NotEntered(int64_t id, const QString& name, int error)
{
    NotEntered(id, name, QString::fromLocal8Bit(std::strerror(error)));
}

void SavingWalk::NotEntered(int64_t id, const QString& name, const QString& why)
{
    size_t files = 0;
    std::vector<int64_t> pending{id};
    QSet<int64_t> seen{id};
    while (!pending.empty() && files < kCountCap) {
        const int64_t folder = pending.back();
        pending.pop_back();
        for (const FoundFileInfo& c : GetCheckedChildren(folder)) {
            if (!c.IsFolder()) {
                const uint8_t code = mode_ == 2   ? c.FileListCheck
                                     : mode_ == 3 ? c.FilteredListCheck
                                                  : c.NormalListCheck;
                if (code == kChecked) {
                    ++files;
                    if (totals_.FailedIds.size() < SavingTotals::kMaxListedIds) totals_.FailedIds.push_back(ChildId(c));
                }
                continue;
            }
            const int64_t child = ChildId(c);
            if (!seen.contains(child) && !visited_.contains(child)) {
                seen.insert(child);
                pending.push_back(child);
            }
        }
    }
    if (files == 0) return;
    totals_.Failed += uint32_t(std::min<size_t>(files, UINT32_MAX));
    if (totals_.Problems.size() < SavingTotals::kMaxListedProblems)
        totals_.Problems << Tr("the folder %1 could not be made: %2").arg(name, why);
    if (Log)
        Log(QString(),
            Tr("The folder %1 could not be made (%2); %3 file(s) in it are not recovered.").arg(name, why).arg(files),
            QString());
}
