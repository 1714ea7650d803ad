/*
 * Keeps the boxes of the folder tree, the code bytes in the store's records and the marked totals
 * in step with each other. A changed folder box enters through ApplyFolderCheckState, which writes
 * the folder's code, pushes it down through the records and then recomputes the ancestors; the
 * root box takes the check-all path instead. Single file codes pass through CountFile before the
 * byte is overwritten, because it compares the old code with the new one. The totals belong to one
 * list mode each, and CopyMarkedTotals publishes those of the mode in use.
 */
#include "ui/results/CheckMarks.h"

#include "session/ScanSession.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/RowColumns.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <deque>
#include <utility>

namespace {

// A byte that is neither of the two marked codes reads as unchecked.
Qt::CheckState StateOfCode(uint8_t code)
{
    return code == kChecked ? Qt::Checked : code == kPartlyChecked ? Qt::PartiallyChecked : Qt::Unchecked;
}

// The code byte of a list mode; null outside modes 1 to 3.
uint8_t* CodeByte(FoundFileInfo* f, int mode)
{
    return mode >= 1 && mode <= 3 ? &CheckMarks::CodeInMode(*f, mode) : nullptr;
}

// Whether a store child stands for the id in a list mode.
bool ChildMatches(const FoundFileInfo* f, int64_t id, int mode)
{
    // Mode 2 compares a different id field, so an id has to come from the list mode it is looked
    // up in.
    switch (mode) {
    case 1: return f->Id == id;
    case 2: return f->FileListId == id;
    case 3: return f->MatchesFilter && f->Id == id;
    default: return false;
    }
}

bool IsFile(const FoundFileInfo* f) { return (f->Attributes & kAttrFile) != 0; }

// High bits of MarkedInMode, one per list mode: the file's code for that mode
// was written while a worker ran and not counted, so the totals still hold
// the file as the code before it said. The low bits keep the mode it was
// last counted in.
constexpr uint8_t kUncountedBits = 0x70;
// Valid for modes 1 to 3 only: they give 0x10, 0x20 and 0x40, which together make kUncountedBits.
uint8_t UncountedBit(int mode) { return uint8_t(0x10 << (mode - 1)); }

void SetCountedMode(FoundFileInfo* f, int mode)
{
    // Replaces the low bits and keeps the uncounted bits of all modes, which still describe open
    // differences in the totals.
    f->MarkedInMode = uint8_t((f->MarkedInMode & kUncountedBits) | mode);
}

template <class T>
void SubtractSaturating(T& total, uint64_t amount)
{
    // Taking 8 from a total of 5 gives 0 instead of a huge unsigned number.
    total = amount > total ? T(0) : T(total - amount);
}

int32_t ParentColumnValue(const QTreeWidgetItem* item)
{
    // A parent id that does not fit 32 bits reads as 0.
    const int64_t v = folderitem::ParentId(item);
    return v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : 0;
}

}  // namespace

uint8_t& CheckMarks::CodeInMode(FoundFileInfo& f, int mode)
{
    return mode == 2 ? f.FileListCheck : mode == 3 ? f.FilteredListCheck : f.NormalListCheck;
}

// Only references to the session, its store and the two widgets are kept, so they must outlive
// this object.
CheckMarks::CheckMarks(ScanSession& session, Links links, QTreeWidget& folderTree, QListWidget& listView)
    : session_(session), store_(session.Store()), links_(std::move(links)), tree_(folderTree), list_(listView)
{}

uint8_t CheckMarks::CodeOfState(Qt::CheckState s)
{
    return s == Qt::Checked ? kChecked : s == Qt::PartiallyChecked ? kPartlyChecked : kUnchecked;
}

QString CheckMarks::StoredStateText(Qt::CheckState s) { return folderitem::StateText(s); }

int CheckMarks::Mode() const { return links_.Mode(); }

// ---- Counting ----

// Called before the file's code for the mode changes to code. A file is in a
// mode's totals exactly while its code for that mode is checked, so the
// totals move only when the code goes from checked to not checked or back.
// A single "counted in" byte cannot tell this: the three modes, the filter
// and the check-all pass each overwrite it, and a file checked in one mode
// would then be counted twice, or never taken out, in another.
void CheckMarks::CountFile(FoundFileInfo* f, uint8_t code, int mode)
{
    // Folders are never part of the file and byte totals; RecountCheckedItems counts them from the
    // tree.
    if (!IsFile(f)) return;
    uint64_t* bytes = nullptr;
    uint32_t* files32 = nullptr;
    uint64_t* files64 = nullptr;
    switch (mode) {
    case 1:
        bytes = &NormalMarkedBytes;
        files32 = &NormalMarkedFiles;
        break;
    case 2:
        bytes = &FileListMarkedBytes;
        files32 = &FileListMarkedFiles;
        break;
    case 3:
        bytes = &FilteredMarkedBytes;
        files64 = &FilteredMarkedFiles;
        break;
    default: return;
    }
    const bool uncounted = (f->MarkedInMode & UncountedBit(mode)) != 0;
    f->MarkedInMode = uint8_t(f->MarkedInMode & ~UncountedBit(mode));
    // The uncounted bit inverts what the byte says. If a worker-time change turned a file from
    // unchecked to checked, the byte reads checked but the bit is set, so was is false and setting
    // it to checked now adds the file once. The bit is cleared above because the totals are
    // brought in line here.
    const bool was = (*CodeByte(f, mode) == kChecked) != uncounted;
    const bool now = code == kChecked;
    if (now && !was) {
        *bytes += f->Size;
        if (files32) ++*files32;
        else ++*files64;
        SetCountedMode(f, mode);
    } else if (was && !now) {
        // Saturating all the same: the totals must never wrap round.
        SubtractSaturating(*bytes, f->Size);
        if (files32) SubtractSaturating(*files32, 1);
        else SubtractSaturating(*files64, 1);
        SetCountedMode(f, 0);
    }
}

void CheckMarks::SetListedFileCode(FoundFileInfo* f, uint8_t code, bool workerRunning)
{
    const int mode = Mode();
    uint8_t* byte = CodeByte(f, mode);
    // In the filtered mode a file that does not match the filter keeps its code.
    if (!byte || (mode == 3 && !f->MatchesFilter)) return;
    // Counted here, as the code changes; the file's own pass then finds it
    // already in line.
    if (!workerRunning) {
        CountFile(f, code, mode);
    } else if ((*byte == kChecked) != (code == kChecked)) {
        // Toggled rather than set: a file unchecked and checked again while the worker runs ends
        // with the bit clear, since the totals are right for it again.
        f->MarkedInMode ^= UncountedBit(mode);
    }
    *byte = code;
}

// Leaves the records' codes and MarkedInMode alone, and also the FilterMatched counts, which the
// filter writes.
void CheckMarks::ClearTotals()
{
    NormalMarkedBytes = FileListMarkedBytes = FilteredMarkedBytes = CurrentMarkedBytes = 0;
    NormalMarkedFiles = FileListMarkedFiles = CurrentMarkedFiles = 0;
    FilteredMarkedFiles = 0;
    MarkedFolderItems = FileListMarkedFolders = CurrentMarkedFolders = 0;
    PublishedBytes = 0;
    PublishedFiles = 0;
    PublishedFolders = 0;
}

// ---- Codes ----

int64_t CheckMarks::GetParentIdOfKind(int64_t id, uint8_t mask)
{
    const int mode = Mode();
    if (mode < 1 || mode > 3) return -1;
    // An id can have more than one parent in the store, so each candidate is searched until a
    // record with a matching id and attribute gives a parent other than -1.
    for (int64_t parent : store_.ParentIds(id)) {
        int64_t found = -1;
        store_.ForEachChild(parent, [&](FoundFileInfo* c) {
            const bool same = mode == 2 ? c->FileListId == id : c->Id == id;
            if (!same || !(c->Attributes & mask)) return true;
            found = mode == 2 ? c->FileListParentId : c->ParentId;
            // Returning false ends the walk over the children; true goes on to the next.
            return false;
        });
        if (found != -1) return found;
    }
    return -1;
}

void CheckMarks::SetFileCheckCode(int64_t id, uint8_t code)
{
    const int mode = Mode();
    if (mode < 1 || mode > 3) return;
    const int64_t parent = GetParentIdOfKind(id, kAttrFile);
    FoundFileInfo* hit = nullptr;
    store_.ForEachChild(parent, [&](FoundFileInfo* c) {
        if (!IsFile(c) || !ChildMatches(c, id, mode)) return true;
        hit = c;
        return false;
    });
    if (!hit) return;
    // Must run before the byte is written, since CountFile reads the old code from it.
    CountFile(hit, code, mode);
    *CodeByte(hit, mode) = code;
}

// Unlike SetFileCheckCode this accepts folders too. CountFile ignores them, so a folder only gets
// its new code.
void CheckMarks::SetItemCheckCode(int64_t id, uint8_t code)
{
    const int mode = Mode();
    if (mode < 1 || mode > 3) return;
    FoundFileInfo* hit = nullptr;
    store_.ForEachChild(store_.GetParentId(id, Mode()), [&](FoundFileInfo* c) {
        if (!ChildMatches(c, id, mode)) return true;
        hit = c;
        return false;
    });
    if (!hit) return;
    CountFile(hit, code, mode);
    *CodeByte(hit, mode) = code;
}

void CheckMarks::SetAllCheckStates(uint8_t code)
{
    const Qt::CheckState state = code == kChecked ? Qt::Checked : Qt::Unchecked;
    // Each box that changes makes the tree emit itemChanged unless its signals are blocked, so a
    // connected slot would run in the middle of this pass.
    for (QTreeWidgetItemIterator it(&tree_); *it; ++it) (*it)->setCheckState(0, state);
    const int mode = Mode();
    switch (mode) {
    case 1:
        NormalMarkedBytes = 0;
        NormalMarkedFiles = 0;
        MarkedFolderItems = 0;
        break;
    case 2:
        FileListMarkedBytes = 0;
        FileListMarkedFiles = 0;
        FileListMarkedFolders = 0;
        break;
    case 3:
        FilteredMarkedBytes = 0;
        FilteredMarkedFiles = 0;
        MarkedFolderItems = 0;
        break;
    default: return;
    }
    // The low bits name the mode the file is counted in, or 0 when everything is unchecked.
    const uint8_t marked = code == kChecked ? uint8_t(mode) : 0;
    store_.ForEachChildEntry([&](FoundFileInfo* f) {
        if (mode == 3 && !f->MatchesFilter) return;
        *CodeByte(f, mode) = code;
        // The totals start again from the found counts: nothing of this
        // mode is left uncounted.
        f->MarkedInMode = uint8_t((f->MarkedInMode & kUncountedBits & ~UncountedBit(mode)) | marked);
    });
    // For unchecking, the zeros set above are already the result.
    if (code != kChecked) return;
    if (mode == 3) {
        // The filter's own counts are used because the loop above marked matching records only.
        FilteredMarkedBytes = FilterMatchedBytes;
        FilteredMarkedFiles = FilterMatchedFiles;
        MarkedFolderItems = session_.Totals().FoundFolders;
    } else if (mode == 1) {
        NormalMarkedBytes = session_.Totals().FoundBytes;
        NormalMarkedFiles = session_.Totals().FoundFiles;
        MarkedFolderItems = session_.Totals().FoundFolders;
    } else {
        FileListMarkedBytes = session_.Totals().FoundBytes;
        FileListMarkedFiles = session_.Totals().FoundFiles;
        FileListMarkedFolders = session_.Totals().FoundFolders;
    }
}

// Changes the boxes of the view only; no record code or total moves.
void CheckMarks::SetListItemsCheckState(uint8_t code)
{
    const Qt::CheckState state = StateOfCode(code);
    for (int i = 0; i < list_.count(); ++i) list_.item(i)->setCheckState(state);
}

// Partly checked folders count as marked: a partly checked root with one checked and one unchecked
// child gives 2. When no box is marked, the mode's byte and file totals are cleared too.
void CheckMarks::RecountCheckedItems()
{
    const int mode = Mode();
    if (mode < 1 || mode > 3) return;
    uint32_t n = 0;
    for (QTreeWidgetItemIterator it(&tree_); *it; ++it)
        if ((*it)->checkState(0) != Qt::Unchecked) ++n;
    if (mode == 2) {
        FileListMarkedFolders = n;
        if (n == 0) {
            FileListMarkedBytes = 0;
            FileListMarkedFiles = 0;
        }
        return;
    }
    MarkedFolderItems = n;
    if (n != 0) return;
    if (mode == 1) {
        NormalMarkedFiles = 0;
        NormalMarkedBytes = 0;
    } else {
        FilteredMarkedFiles = 0;
        FilteredMarkedBytes = 0;
    }
}

// The first top-level item decides which parent id marks the root; an empty tree gives 0.
int CheckMarks::RootParentValue() const
{
    if (tree_.topLevelItemCount() == 0) return 0;
    return ParentColumnValue(tree_.topLevelItem(0)) == -1 ? -1 : 0;
}

// ---- The folder tree ----

void CheckMarks::ApplyFolderCheckState(QTreeWidgetItem* folder)
{
    if (!folder) return;
    const Qt::CheckState state = folder->checkState(0);
    // The root stands for the whole list mode. A partly checked root changes no codes, and only
    // the stored states are refreshed.
    if (ParentColumnValue(folder) == RootParentValue()) {
        if (state == Qt::Checked) SetAllCheckStates(kChecked);
        else if (state == Qt::Unchecked) SetAllCheckStates(kUnchecked);
        StoreCheckStates();
        return;
    }
    const uint8_t code = CodeOfState(state);
    SetItemCheckCode(folderitem::Id(folder), code);
    // A partly checked folder says nothing about its single children, so they keep their own
    // codes.
    if (code != kPartlyChecked) PropagateCheckToChildren(folder, code);
    RefreshParentCheckState(folder);
    StoreCheckStates();
}

// Walks the records breadth first rather than the tree widget, so it also reaches files and
// folders without a tree item. The code should be checked or unchecked; the boxes know only those
// two here.
void CheckMarks::PropagateCheckToChildren(QTreeWidgetItem* folder, uint8_t code)
{
    const int mode = Mode();
    const Qt::CheckState state = code == kChecked ? Qt::Checked : Qt::Unchecked;
    std::deque<int64_t> queue{folderitem::Id(folder)};
    // Folder links come from the disk: a folder that names an ancestor as
    // its child must not send the walk round for ever.
    QSet<int64_t> seen{queue.front()};
    while (!queue.empty()) {
        const int64_t id = queue.front();
        queue.pop_front();
        for (FoundFileInfo* c : links_.ChildrenInMode(id)) {
            if (c->IsFolder()) {
                if (mode < 1 || mode > 3) continue;
                if (mode == 3 && !c->MatchesFilter) continue;  // shields everything below it
                const int64_t childId = mode == 2 ? c->FileListId : c->Id;
                if (QTreeWidgetItem* item = links_.TreeItemForId(childId)) item->setCheckState(0, state);
                // A folder met again still has its code written but is not queued a second time,
                // which ends a cycle.
                if (!seen.contains(childId)) {
                    seen.insert(childId);
                    queue.push_back(childId);
                }
            }
            uint8_t* byte = CodeByte(c, mode);
            if (!byte || (mode == 3 && !c->MatchesFilter)) continue;
            // Folders pass through here as well, but CountFile returns at once for them.
            CountFile(c, code, mode);
            *byte = code;
        }
    }
}

// Looks for one thing that differs from the item it climbs from. With A checked and B unchecked
// under one folder, climbing from either finds the other and makes the folder partly checked. Each
// ancestor's new box is then the starting point for the next level.
void CheckMarks::RefreshParentCheckState(QTreeWidgetItem* item)
{
    const int mode = Mode();
    const int root = RootParentValue();
    // Climbs the widget tree, which has no cycles, to the root.
    for (QTreeWidgetItem* t = item; t; t = t->parent()) {
        QTreeWidgetItem* p = t->parent();
        if (!p || ParentColumnValue(t) == root) return;
        const int64_t pid = folderitem::ParentId(t);
        // A partly checked item counts as checked here, and the loop below then meets the item
        // itself as not fully checked, so its parent becomes partly checked too.
        const bool climbingChecked = t->checkState(0) != Qt::Unchecked;
        bool partly = false;
        for (int i = 0; i < p->childCount() && !partly; ++i) {
            const Qt::CheckState s = p->child(i)->checkState(0);
            partly = climbingChecked ? s != Qt::Checked : s != Qt::Unchecked;
        }
        // The store is searched for files directly in the folder only when the sibling boxes all
        // agree.
        if (!partly && mode >= 1 && mode <= 3) {
            store_.ForEachChild(pid, [&](FoundFileInfo* c) {
                if (!IsFile(c)) return true;
                const bool mine = mode == 1   ? c->ParentId == pid
                                  : mode == 2 ? c->FileListParentId == pid
                                              : c->MatchesFilter && c->ParentId == pid;
                if (!mine) return true;
                const uint8_t code = *CodeByte(c, mode);
                // A byte that holds none of the three codes does not decide either way.
                partly = climbingChecked ? (code == kPartlyChecked || code == kUnchecked)
                                         : (code == kChecked || code == kPartlyChecked);
                return !partly;
            });
        }
        const Qt::CheckState next = partly ? Qt::PartiallyChecked : climbingChecked ? Qt::Checked : Qt::Unchecked;
        // Box, stored state and record code change together; the next round reads this box as its
        // own starting state.
        p->setCheckState(0, next);
        folderitem::SetStoredState(p, next);
        SetItemCheckCode(folderitem::Id(p), CodeOfState(next));
    }
}

bool CheckMarks::CopyMarkedTotals()
{
    switch (Mode()) {
    case 1:
        CurrentMarkedBytes = NormalMarkedBytes;
        CurrentMarkedFiles = NormalMarkedFiles;
        CurrentMarkedFolders = MarkedFolderItems;
        break;
    case 2:
        CurrentMarkedBytes = FileListMarkedBytes;
        CurrentMarkedFiles = FileListMarkedFiles;
        CurrentMarkedFolders = FileListMarkedFolders;
        break;
    case 3:
        CurrentMarkedBytes = FilteredMarkedBytes;
        CurrentMarkedFiles = uint32_t(FilteredMarkedFiles);
        CurrentMarkedFolders = MarkedFolderItems;
        break;
    // Outside modes 1 to 3 the current and published totals keep their last values.
    default: return false;
    }
    PublishedBytes = CurrentMarkedBytes;
    PublishedFiles = CurrentMarkedFiles;
    PublishedFolders = CurrentMarkedFolders;
    return true;
}

QSet<int64_t> CheckMarks::KeepChecked(const QList<qint64>& ids, QTreeWidget* details)
{
    QSet<int64_t> folders;
    const int mode = Mode();
    if (mode < 1 || mode > 3 || ids.isEmpty()) return folders;
    // The set drops duplicate ids, so each file is handled once.
    const QSet<qint64> files(ids.begin(), ids.end());
    QSet<int64_t> holders;
    for (qint64 id : files) {
        SetFileCheckCode(id, kChecked);
        const int64_t parent = GetParentIdOfKind(id, kAttrFile);
        // A result of -1 means no parent was found; the file keeps its code, but no folder is
        // marked for it.
        if (parent != -1) holders.insert(parent);
    }
    // Up the widget tree, which has no cycles, to its top.
    for (int64_t holder : holders) {
        for (QTreeWidgetItem* item = links_.TreeItemForId(holder); item; item = item->parent()) {
            const int64_t id = folderitem::Id(item);
            // A folder already in the set was reached by an earlier climb, which also marked
            // everything above it. With holders b and c under a, the second climb marks its own
            // holder and stops at a.
            if (folders.contains(id)) break;
            folders.insert(id);
            item->setCheckState(0, Qt::PartiallyChecked);
            folderitem::SetStoredState(item, Qt::PartiallyChecked);
            SetItemCheckCode(id, kPartlyChecked);
        }
    }
    // The details list is optional; null skips it.
    if (details) {
        for (QTreeWidgetItemIterator it(details); *it; ++it) {
            QTreeWidgetItem* row = *it;
            const int64_t id = detailsrow::Id(row);
            if (files.contains(id) &&
                detailsrow::Kind(row).contains(QCoreApplication::translate("ScanResults", "File"))) {
                row->setCheckState(0, Qt::Checked);
                detailsrow::SetState(row, Qt::Checked);
            } else if (folders.contains(id) &&
                       detailsrow::Kind(row).contains(QCoreApplication::translate("ScanResults", "Folder"))) {
                row->setCheckState(0, Qt::PartiallyChecked);
            }
        }
    }
    for (int i = 0; i < list_.count(); ++i) {
        // Entries of another item class carry no id and are skipped.
        auto* entry = dynamic_cast<ImageItem*>(list_.item(i));
        if (!entry) continue;
        if (files.contains(entry->GetItemId()) && (entry->GetAttributes() & kAttrFile)) {
            entry->setCheckState(Qt::Checked);
            // LastCheckState uses 1 for checked and 2 for partly checked, the reverse of Qt's enum
            // values, so a Qt state cannot simply be cast into it.
            entry->LastCheckState = 1;
        } else if (folders.contains(entry->GetItemId()) && !(entry->GetAttributes() & kAttrFile)) {
            entry->setCheckState(Qt::PartiallyChecked);
            entry->LastCheckState = 2;
        }
    }
    // Runs after the tree boxes are set, because the folder count is taken from them.
    RecountCheckedItems();
    return folders;
}

void CheckMarks::StoreCheckStates()
{
    // Rewrites every item, so callers need not track which boxes changed.
    for (QTreeWidgetItemIterator it(&tree_); *it; ++it) folderitem::SetStoredState(*it, (*it)->checkState(0));
}
