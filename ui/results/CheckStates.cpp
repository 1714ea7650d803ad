// Check states of the results window: one code per list mode in each item's
// record, the marked totals per list mode, and the click handlers of the
// folder tree, the details view and the icon/list view.
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "ui_SavingProgressDlg.h"

#include <QAction>
#include <algorithm>
#include <cstdint>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTreeWidgetItemIterator>
#include <deque>

namespace {

int Mode() { return GlobalApp::ListMode; }

Qt::CheckState StateOfCode(uint8_t code)
{
    return code == kChecked ? Qt::Checked : code == kPartlyChecked ? Qt::PartiallyChecked : Qt::Unchecked;
}

uint8_t CodeOfState(Qt::CheckState s)
{
    return s == Qt::Checked ? kChecked : s == Qt::PartiallyChecked ? kPartlyChecked : kUnchecked;
}

QString StoredStateText(Qt::CheckState s)
{
    return s == Qt::Checked ? QStringLiteral("1") : s == Qt::PartiallyChecked ? QStringLiteral("2") : QStringLiteral("0");
}

// The code byte of a list mode; null outside modes 1 to 3.
uint8_t* CodeByte(FoundFileInfo* f, int mode)
{
    switch (mode) {
    case 1: return &f->NormalListCheck;
    case 2: return &f->FileListCheck;
    case 3: return &f->FilteredListCheck;
    default: return nullptr;
    }
}

// Whether a store child stands for the id in a list mode.
bool ChildMatches(const FoundFileInfo* f, int64_t id, int mode)
{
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
uint8_t UncountedBit(int mode) { return uint8_t(0x10 << (mode - 1)); }

void SetCountedMode(FoundFileInfo* f, int mode)
{
    f->MarkedInMode = uint8_t((f->MarkedInMode & kUncountedBits) | mode);
}

template <class T>
void SubtractSaturating(T& total, uint64_t amount)
{
    total = amount > total ? T(0) : T(total - amount);
}

int32_t ParentColumnValue(const QTreeWidgetItem* item)
{
    bool ok = false;
    const int v = item->text(2).toInt(&ok);
    return ok ? v : 0;
}

}  // namespace

// ---- Counting ----

// Called before the file's code for the mode changes to code. A file is in a
// mode's totals exactly while its code for that mode is checked, so the
// totals move only when the code goes from checked to not checked or back.
// A single "counted in" byte cannot tell this: the three modes, the filter
// and the check-all pass each overwrite it, and a file checked in one mode
// would then be counted twice, or never taken out, in another.
void ScanResults::CountFile(FoundFileInfo* f, uint8_t code, int mode)
{
    if (!IsFile(f)) return;
    uint64_t* bytes = nullptr;
    uint32_t* files32 = nullptr;
    uint64_t* files64 = nullptr;
    switch (mode) {
    case 1: bytes = &NormalMarkedBytes; files32 = &NormalMarkedFiles; break;
    case 2: bytes = &FileListMarkedBytes; files32 = &FileListMarkedFiles; break;
    case 3: bytes = &FilteredMarkedBytes; files64 = &FilteredMarkedFiles; break;
    default: return;
    }
    const bool uncounted = (f->MarkedInMode & UncountedBit(mode)) != 0;
    f->MarkedInMode = uint8_t(f->MarkedInMode & ~UncountedBit(mode));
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

// ---- Codes ----

int64_t ScanResults::GetParentIdOfKind(int64_t id, uint8_t mask)
{
    const int mode = Mode();
    if (mode < 1 || mode > 3) return -1;
    for (int64_t parent : store_->ParentIds(id)) {
        int64_t found = -1;
        store_->ForEachChild(parent, [&](FoundFileInfo* c) {
            const bool same = mode == 2 ? c->FileListId == id : c->Id == id;
            if (!same || !(c->Attributes & mask)) return true;
            found = mode == 2 ? c->FileListParentId : c->ParentId;
            return false;
        });
        if (found != -1) return found;
    }
    return -1;
}

void ScanResults::SetFileCheckCode(int64_t id, uint8_t code)
{
    const int mode = Mode();
    if (mode < 1 || mode > 3) return;
    const int64_t parent = GetParentIdOfKind(id, kAttrFile);
    FoundFileInfo* hit = nullptr;
    store_->ForEachChild(parent, [&](FoundFileInfo* c) {
        if (!IsFile(c) || !ChildMatches(c, id, mode)) return true;
        hit = c;
        return false;
    });
    if (!hit) return;
    CountFile(hit, code, mode);
    *CodeByte(hit, mode) = code;
}

void ScanResults::SetItemCheckCode(int64_t id, uint8_t code)
{
    const int mode = Mode();
    if (mode < 1 || mode > 3) return;
    FoundFileInfo* hit = nullptr;
    store_->ForEachChild(store_->GetParentId(id, Mode()), [&](FoundFileInfo* c) {
        if (!ChildMatches(c, id, mode)) return true;
        hit = c;
        return false;
    });
    if (!hit) return;
    CountFile(hit, code, mode);
    *CodeByte(hit, mode) = code;
}

void ScanResults::SetAllCheckStates(uint8_t code)
{
    const Qt::CheckState state = code == kChecked ? Qt::Checked : Qt::Unchecked;
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) (*it)->setCheckState(0, state);
    const int mode = Mode();
    switch (mode) {
    case 1: NormalMarkedBytes = 0; NormalMarkedFiles = 0; MarkedFolderItems = 0; break;
    case 2: FileListMarkedBytes = 0; FileListMarkedFiles = 0; FileListMarkedFolders = 0; break;
    case 3: FilteredMarkedBytes = 0; FilteredMarkedFiles = 0; MarkedFolderItems = 0; break;
    default: return;
    }
    const uint8_t marked = code == kChecked ? uint8_t(mode) : 0;
    store_->ForEachChildEntry([&](FoundFileInfo* f) {
        if (mode == 3 && !f->MatchesFilter) return;
        *CodeByte(f, mode) = code;
        // The totals start again from the found counts: nothing of this
        // mode is left uncounted.
        f->MarkedInMode = uint8_t((f->MarkedInMode & kUncountedBits & ~UncountedBit(mode)) | marked);
    });
    if (code != kChecked) return;
    if (mode == 3) {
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

void ScanResults::SetListItemsCheckState(uint8_t code)
{
    const Qt::CheckState state = StateOfCode(code);
    for (int i = 0; i < listView_->count(); ++i) listView_->item(i)->setCheckState(state);
}

void ScanResults::RecountCheckedItems()
{
    const int mode = Mode();
    if (mode < 1 || mode > 3) return;
    uint32_t n = 0;
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it)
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

int ScanResults::RootParentValue() const
{
    if (leftTree_->topLevelItemCount() == 0) return 0;
    return ParentColumnValue(leftTree_->topLevelItem(0)) == -1 ? -1 : 0;
}

// ---- The folder tree ----

void ScanResults::ApplyFolderCheckState(QTreeWidgetItem* folder)
{
    if (!folder) return;
    const Qt::CheckState state = folder->checkState(0);
    if (ParentColumnValue(folder) == RootParentValue()) {
        if (state == Qt::Checked) SetAllCheckStates(kChecked);
        else if (state == Qt::Unchecked) SetAllCheckStates(kUnchecked);
        StoreCheckStates();
        return;
    }
    const uint8_t code = CodeOfState(state);
    SetItemCheckCode(folder->text(1).toLongLong(), code);
    if (code != kPartlyChecked) PropagateCheckToChildren(folder, code);
    RefreshParentCheckState(folder);
    StoreCheckStates();
}

void ScanResults::PropagateCheckToChildren(QTreeWidgetItem* folder, uint8_t code)
{
    const int mode = Mode();
    const Qt::CheckState state = code == kChecked ? Qt::Checked : Qt::Unchecked;
    std::deque<int64_t> queue{folder->text(1).toLongLong()};
    // Folder links come from the disk: a folder that names an ancestor as
    // its child must not send the walk round for ever.
    QSet<int64_t> seen{queue.front()};
    while (!queue.empty()) {
        const int64_t id = queue.front();
        queue.pop_front();
        for (FoundFileInfo* c : ChildrenInMode(id)) {
            if (c->IsFolder()) {
                if (mode < 1 || mode > 3) continue;
                if (mode == 3 && !c->MatchesFilter) continue;  // shields everything below it
                const int64_t childId = mode == 2 ? c->FileListId : c->Id;
                if (QTreeWidgetItem* item = TreeItemForId(childId)) item->setCheckState(0, state);
                if (!seen.contains(childId)) {
                    seen.insert(childId);
                    queue.push_back(childId);
                }
            }
            uint8_t* byte = CodeByte(c, mode);
            if (!byte || (mode == 3 && !c->MatchesFilter)) continue;
            CountFile(c, code, mode);
            *byte = code;
        }
    }
}

void ScanResults::RefreshParentCheckState(QTreeWidgetItem* item)
{
    const int mode = Mode();
    const int root = RootParentValue();
    // Climbs the widget tree, which has no cycles, to the root.
    for (QTreeWidgetItem* t = item; t; t = t->parent()) {
        QTreeWidgetItem* p = t->parent();
        if (!p || ParentColumnValue(t) == root) return;
        const int64_t pid = t->text(2).toLongLong();
        const bool climbingChecked = t->checkState(0) != Qt::Unchecked;
        bool partly = false;
        for (int i = 0; i < p->childCount() && !partly; ++i) {
            const Qt::CheckState s = p->child(i)->checkState(0);
            partly = climbingChecked ? s != Qt::Checked : s != Qt::Unchecked;
        }
        if (!partly && mode >= 1 && mode <= 3) {
            store_->ForEachChild(pid, [&](FoundFileInfo* c) {
                if (!IsFile(c)) return true;
                const bool mine = mode == 1 ? c->ParentId == pid
                                : mode == 2 ? c->FileListParentId == pid
                                            : c->MatchesFilter && c->ParentId == pid;
                if (!mine) return true;
                const uint8_t code = *CodeByte(c, mode);
                partly = climbingChecked ? (code == kPartlyChecked || code == kUnchecked)
                                         : (code == kChecked || code == kPartlyChecked);
                return !partly;
            });
        }
        const Qt::CheckState next = partly ? Qt::PartiallyChecked : climbingChecked ? Qt::Checked : Qt::Unchecked;
        p->setCheckState(0, next);
        p->setText(5, StoredStateText(next));
        SetItemCheckCode(p->text(1).toLongLong(), CodeOfState(next));
    }
}

bool ScanResults::CopyMarkedTotals()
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
    default: return false;
    }
    GlobalApp::MarkedBytesTotal = CurrentMarkedBytes;
    GlobalApp::MarkedFileCount = CurrentMarkedFiles;
    GlobalApp::MarkedFolderCount = CurrentMarkedFolders;
    return true;
}

void ScanResults::PublishMarkedTotals()
{
    CopyMarkedTotals();
    StoreCheckStatesAndEnableRecover();
    MarkedSummaryText();
}

void ScanResults::StoreCheckStates()
{
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) (*it)->setText(5, StoredStateText((*it)->checkState(0)));
}

void ScanResults::EnableRecover()
{
    recoverButton_->setEnabled(true);
    recoverButton_->show();
    runButton_->setEnabled(true);
}

void ScanResults::StoreCheckStatesAndEnableRecover()
{
    if (!GlobalApp::WorkerRunning) EnableRecover();
    StoreCheckStates();
}

namespace {

// Puts a folder's box back to the state stored in its column 5; a number
// other than 0, 1 and 2 leaves it as it is.
void RestoreStoredState(QTreeWidgetItem* item)
{
    switch (item->text(5).toUInt()) {
    case 0: item->setCheckState(0, Qt::Unchecked); break;
    case 1: item->setCheckState(0, Qt::Checked); break;
    case 2: item->setCheckState(0, Qt::PartiallyChecked); break;
    default: break;
    }
}

}  // namespace

void ScanResults::OnRightTreeWidgetItemShow(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    if (!item) return;
    // A click that arrives while a fill processes events is undone; the
    // folder being filled stays the selected one.
    if (GlobalApp::ViewFilling) {
        item->setSelected(false);
        RestoreStoredState(item);
        const int64_t shown = int64_t(GlobalApp::ShownFolderId.load());
        for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
            if ((*it)->text(1).toLongLong() != shown) continue;
            (*it)->setSelected(true);
            break;
        }
        return;
    }
    const int64_t id = item->text(1).toLongLong();
    GlobalApp::ShownFolderId = uint64_t(id);
    if (GlobalApp::WorkerRunning) {
        item->setCheckState(0, Qt::Unchecked);
        return;
    }
    if (GlobalApp::MediaPreviewRunning) {
        RestoreStoredState(item);
        return;
    }
    // A partly checked box shows what lies below it; a click on the folder
    // that leaves it so changes nothing.
    const Qt::CheckState boxState = item->checkState(0);
    const bool changed = boxState != Qt::PartiallyChecked && item->text(5) != StoredStateText(boxState);
    auto handleChange = [&] {
        GlobalApp::MarkedFolderCount = 0;
        GlobalApp::MarkedFileCount = 0;
        GlobalApp::MarkedBytesTotal = 0;
        recoverButton_->setEnabled(true);
        runButton_->setEnabled(true);
        markedSummary_->clear();
        ApplyFolderCheckState(item);
        RecountCheckedItems();
    };
    if (GlobalApp::ThumbViewActive || GlobalApp::ColumnViewActive) {
        bool shown = false;
        for (int i = 0; i < listView_->count() && !shown; ++i) {
            auto* entry = dynamic_cast<ImageItem*>(listView_->item(i));
            if (!entry) continue;
            for (QTreeWidgetItemIterator it(leftTree_); *it && !shown; ++it)
                shown = (*it)->isSelected() && (*it)->text(1).toLongLong() == entry->GetParentId();
        }
        if (changed) handleChange();
        if (shown) {
            if (changed) {
                const uint stored = item->text(5).toUInt();
                SetListItemsCheckState(stored == 1 ? kChecked : stored == 2 ? kPartlyChecked : kUnchecked);
            }
        } else {
            CurrentFolderItem = item;
            ShowRightThumbAndListWidgetItem(item);
        }
    } else {
        CurrentFolderItem = item;
        if (changed) handleChange();
        const uint tag = item->text(6).toUInt();
        if (tag == 2) {
            if (GlobalApp::DetailsViewActive) {
                switch (item->text(7).toUInt()) {
                case 0: ShowFileListCategories(id); break;
                case 1: ShowFileListTypeFolders(id); break;
                case 2: ShowFileListRightTreeItems(id); break;
                default: break;
                }
            } else {
                clickToPreviewLabel_->hide();
                ShowCoverFlowWidgetItem(item);
            }
        } else if (tag == 3) {
            if (GlobalApp::DetailsViewActive) {
                ShowFilteredRightTreeItems(id);
            } else if (GlobalApp::CoverFlowViewActive) {
                clickToPreviewLabel_->hide();
                ShowCoverFlowWidgetItem(item);
            }
        } else if (GlobalApp::DetailsViewActive) {
            ShowRightTreeWidgetItem(item);
        } else {
            clickToPreviewLabel_->hide();
            ShowCoverFlowWidgetItem(item);
        }
    }
    if (changed) {
        PublishMarkedTotals();
    } else if (CopyMarkedTotals()) {
        MarkedSummaryText();
    }
}

void ScanResults::OnUncheckAllSelectedItems(ulong total)
{
    Ui::SavingProgressDlg* form = saving_->ProgressDialog()->Form();
    if (form) {
        form->prgMsg3->setText(tr("Updating list..."));
        form->prgBarTemp->reset();
        // The bar counts items; any total fits its int range.
        form->prgBarTemp->setMaximum(int(std::min<ulong>(total, ulong(INT32_MAX))));
    }
    // After a save every item of every list mode is unmarked. Done here, on
    // the GUI thread, which alone changes records once they are added.
    ulong i = 0;
    store_->ForEachChildEntry([&](FoundFileInfo* f) {
        if (form && (i < 11 || i % 2048 == 0)) form->prgBarTemp->setValue(int(std::min<ulong>(i, ulong(INT32_MAX))));
        f->NormalListCheck = f->FileListCheck = f->FilteredListCheck = kUnchecked;
        f->MarkedInMode = 0;
        ++i;
    });
}

// ---- Details and icon/list views ----

void ScanResults::CheckedRightTreeWidgetItem(QTreeWidgetItem* row, int column)
{
    if (row) {
        const int prev = row->text(11).toInt();
        const Qt::CheckState state = row->checkState(0);
        const bool real = (state == Qt::Checked && prev != 1) || (state == Qt::Unchecked && prev != 0);
        if (real) {
            EnableRecover();
            if (column == 0) {
                const QString kind = row->text(1);
                const bool checked = state == Qt::Checked;
                const bool isFile = kind.contains(tr("File"));
                const bool isFolder = kind.contains(tr("Folder"));
                if (isFile) {
                    SetFileCheckCode(row->text(2).toLongLong(), checked ? kChecked : kUnchecked);
                    row->setText(11, checked ? QStringLiteral("1") : QStringLiteral("0"));
                }
                // The folder of this row, or the folder that holds this file.
                QTreeWidgetItem* folder = nullptr;
                if (isFolder) folder = TreeItemForId(row->text(2).toLongLong());
                else if (isFile) folder = TreeItemForId(row->text(3).toLongLong());
                if (folder && isFolder) {
                    row->setText(11, checked ? QStringLiteral("1") : QStringLiteral("0"));
                    folder->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
                    ApplyFolderCheckState(folder);
                } else if (folder) {
                    bool allChecked = true, anyMarked = false;
                    QTreeWidgetItemIterator it(detailsView_);
                    for (; *it; ++it) {
                        const Qt::CheckState s = (*it)->checkState(0);
                        allChecked = allChecked && s == Qt::Checked;
                        anyMarked = anyMarked || s != Qt::Unchecked;
                    }
                    const Qt::CheckState next = checked ? (allChecked ? Qt::Checked : Qt::PartiallyChecked)
                                                        : (anyMarked ? Qt::PartiallyChecked : Qt::Unchecked);
                    folder->setCheckState(0, next);
                    folder->setText(5, StoredStateText(next));
                    SetItemCheckCode(folder->text(1).toLongLong(), CodeOfState(next));
                    RefreshParentCheckState(folder);
                }
                RecountCheckedItems();
            }
        }
    }
    PublishMarkedTotals();
}

void ScanResults::ListItemSelectionChanged(QListWidgetItem* listItem)
{
    auto* item = dynamic_cast<ImageItem*>(listItem);
    if (!item) return;
    const int prev = item->LastCheckState;
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) {
        if (prev == 1) item->setCheckState(Qt::Checked);
        else if (prev == 2) item->setCheckState(Qt::PartiallyChecked);
        else if (prev == 0) item->setCheckState(Qt::Unchecked);
        return;
    }
    const Qt::CheckState state = item->checkState();
    if ((state == Qt::Checked && prev != 1) || (state == Qt::Unchecked && prev != 0)) {
        const bool checked = state == Qt::Checked;
        item->LastCheckState = checked ? 1 : 0;
        const int mode = Mode();
        if (FoundFileInfo* f = store_->Item(item->GetItemId()); f && IsFile(f)) {
            uint8_t* byte = CodeByte(f, mode);
            if (byte && (mode != 3 || f->MatchesFilter)) {
                const uint8_t code = checked ? kChecked : kUnchecked;
                // Counted here, as the code changes; the file's own pass
                // below then finds it already in line. While a worker runs
                // the code is only recorded, and the file remembers that the
                // totals still hold its earlier code.
                if (!GlobalApp::WorkerRunning) {
                    CountFile(f, code, mode);
                } else if ((*byte == kChecked) != (code == kChecked)) {
                    f->MarkedInMode ^= UncountedBit(mode);
                }
                *byte = code;
            }
        }
        PropagateListItemCheck(item);
    }
    PublishMarkedTotals();
}

void ScanResults::PropagateListItemCheck(ImageItem* item)
{
    if (GlobalApp::WorkerRunning) return;
    const bool checked = item->checkState() == Qt::Checked;
    if (QTreeWidgetItem* folder = TreeItemForId(item->GetItemId())) {
        item->LastCheckState = checked ? 1 : 0;
        folder->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
        ApplyFolderCheckState(folder);
    }
    if (item->GetAttributes() & kAttrFile) {
        item->LastCheckState = checked ? 1 : 0;
        SetFileCheckCode(item->GetItemId(), checked ? kChecked : kUnchecked);
    }
    // The folder whose contents the view shows.
    if (listView_->count() > 0) {
        ImageItem* odd = nullptr;
        for (int i = 0; i < listView_->count() && !odd; ++i) {
            auto* other = dynamic_cast<ImageItem*>(listView_->item(i));
            if (!other) continue;
            const Qt::CheckState s = other->checkState();
            if (checked ? s != Qt::Checked : s != Qt::Unchecked) odd = other;
        }
        auto* first = dynamic_cast<ImageItem*>(listView_->item(0));
        ImageItem* basis = odd ? odd : first;
        if (basis) {
            if (QTreeWidgetItem* shown = TreeItemForId(basis->GetParentId())) {
                const Qt::CheckState next = odd ? Qt::PartiallyChecked : checked ? Qt::Checked : Qt::Unchecked;
                shown->setCheckState(0, next);
                SetItemCheckCode(shown->text(1).toLongLong(), CodeOfState(next));
                RefreshParentCheckState(shown);
            }
        }
    }
    RecountCheckedItems();
}

// ---- Space in the views ----

void ScanResults::ClickSelectedFolderItem()
{
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
        if ((*it)->isSelected()) {
            OnRightTreeWidgetItemShow(*it, 0);
            return;
        }
    }
}

void ScanResults::ClickSelectedDetailsItem()
{
    for (QTreeWidgetItemIterator it(detailsView_); *it; ++it) {
        if ((*it)->isSelected()) {
            CheckedRightTreeWidgetItem(*it, 0);
            return;
        }
    }
}

void ScanResults::ClickSelectedListItem()
{
    for (int i = 0; i < listView_->count(); ++i) {
        if (listView_->item(i)->isSelected()) {
            ListItemSelectionChanged(listView_->item(i));
            return;
        }
    }
}
