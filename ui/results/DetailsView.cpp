// The details view: its rows and their date texts, the fillers of the three
// list modes, the folder rows of the file list, the details button, and the
// first folder and picture shown when a scan ends.
#include "ui/results/ScanResults.h"

#include "app/DateHelpers.h"
#include "app/GlobalApp.h"
#include "app/MyRightTreeWidgetItem.h"
#include "devices/DriveRecord.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <array>
#include <climits>

namespace {

constexpr int kShownColumns[] = {0, 1, 4, 7, 8};
constexpr int kMaxShownNameUnits = 255;
const QString kNoDate = QStringLiteral("--  ");

bool IsCategoryFolder(int64_t id) { return id == PhotosFolderId || id == AudioFolderId || id == VideoFolderId; }

// Column 1 (or 2) of a folder-tree item as the 64-bit id it holds; a text
// that is not a number reads as 0.
int64_t IdOf(const QTreeWidgetItem* item, int column = 1) { return item->text(column).toLongLong(); }

// The folder tree's first item, in tree order, whose column 1 holds the id.
QTreeWidgetItem* FirstTreeItemWithId(QTreeWidget* tree, int64_t id)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (IdOf(*it) == id) return *it;
    return nullptr;
}

uint8_t SelectedFileSystem() { return g_selectedDrive ? g_selectedDrive->FileSystemType : 0; }

// "MMM dd, yyyy hh:mm AP" in the user's locale. The fields are first printed
// as month, day, year, hour, minute, second and must read back as a real
// date and time of four-digit year; anything else gives an empty text.
QString DateText(const DateTimeFields& d)
{
    const QString printed =
        QString::asprintf("%.2d%.2d%d %.2d%.2d%.2d", d.Month, d.Day, d.Year, d.Hour, d.Minute, d.Second);
    if (printed.size() != 15 || printed.at(8) != QLatin1Char(' ')) return QString();
    // Read back as calendar fields, not as a local time: a wall-clock hour
    // that a daylight-saving change skips is still that file's date.
    const QDate date(d.Year, d.Month, d.Day);
    const QTime time(d.Hour, d.Minute, d.Second);
    if (!date.isValid() || !time.isValid()) return QString();
    const QLocale locale;
    const int hour12 = d.Hour % 12 == 0 ? 12 : d.Hour % 12;
    return locale.monthName(d.Month, QLocale::ShortFormat) +
           QString::asprintf(" %.2d, %.4d %.2d:%.2d ", d.Day, d.Year, hour12, d.Minute) +
           (d.Hour < 12 ? locale.amText() : locale.pmText());
}

QString DosDateText(uint32_t time, uint32_t date)
{
    if (time == 0 && date == 0) return QString();
    DateTimeFields d;
    // A damaged word is refused (fields zeroed), which prints no valid date.
    DecodeDosDateTime(d, time, date);
    return DateText(d);
}

QString FileTimeText(uint32_t high)
{
    DateTimeFields d;
    DecodeFileTimeDate(d, 0, high);
    return DateText(d);
}

// The first units of a name up to a NUL, at most 255.
QString ShownName(const QString& name)
{
    qsizetype n = name.indexOf(QChar(u'\0'));
    if (n < 0) n = name.size();
    return name.left(std::min<qsizetype>(n, kMaxShownNameUnits));
}

// The types whose picture the preview can make, by extension.
bool IsPreviewableType(const QString& extension)
{
    static const std::array<const char*, 26> kTypes = {"NEF", "CRW", "CR2", "ORF",  "SR2", "SRF", "K25",
                                                       "KDC", "DCR", "RAF", "MRW",  "PEF", "JPEG", "JPG",
                                                       "TIFF", "TIF", "PNG", "BMP", "GIF", "ARW", "DNG",
                                                       "ERF", "NRW", "MOS", "RAW",  "X3F"};
    const QString upper = extension.toUpper();
    return std::any_of(kTypes.begin(), kTypes.end(), [&](const char* t) { return upper == QLatin1String(t); });
}

// A type folder's text without its count: "JPEG (25)" gives "JPEG".
QString ShortFolderName(const QString& text)
{
    const QStringList parts = text.split(QStringLiteral(" ("), Qt::SkipEmptyParts);
    return (parts.isEmpty() ? text : parts.first()).trimmed();
}

Qt::CheckState RowState(uint8_t code)
{
    return code == kChecked ? Qt::Checked : code == kPartlyChecked ? Qt::PartiallyChecked : Qt::Unchecked;
}

QString RowStateText(Qt::CheckState s)
{
    return s == Qt::Checked ? QStringLiteral("1") : s == Qt::PartiallyChecked ? QStringLiteral("2") : QStringLiteral("0");
}

}  // namespace

// ---- Rows ----

namespace {

// Font, height and alignment of the shown columns. The hidden ones are
// never drawn, and each role set on a column costs an allocation per row.
void SetRowPresentation(QTreeWidgetItem* row)
{
    static const QFont font(QStringLiteral("Lucida Grande"), 11);
    // Texts are drawn left-aligned and vertically centred without a role.
    for (int c : kShownColumns) {
        row->setFont(c, font);
        row->setSizeHint(c, QSize(18, 18));
    }
}

}  // namespace

std::pair<QString, QString> ScanResults::DetailsDateTexts(const FoundFileInfo& f, uint8_t fileSystemType)
{
    if (!f.IsRawFile && fileSystemType == 2)
        return {DosDateText(f.Times[3], f.Times[1]), DosDateText(f.Times[2], f.Times[0])};
    if (!f.IsRawFile && (fileSystemType == 3 || fileSystemType == 4))
        return {FileTimeText(f.Times[1]), FileTimeText(f.Times[0])};
    if (f.InfoText.isEmpty()) return {kNoDate, kNoDate};
    DateTimeFields d;
    DecodeDateTimeText(d, QByteArrayView(f.InfoText));
    const QString text = DateText(d);
    return {text, text};
}

QTreeWidgetItem* ScanResults::MakeDetailsRow(const FoundFileInfo& f, const QString& name, int mode,
                                             uint8_t fileSystemType)
{
    // Filled before it joins the view, so no change has to reach the model.
    auto* row = new MyRightTreeWidgetItem();
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    // The last column first: the row's columns are allocated once.
    row->setText(14, f.IsFolder() ? QStringLiteral("0") : QString::number(int64_t(f.Size)));
    row->setText(0, name);
    row->setToolTip(0, name);
    const bool folder = f.IsFolder();
    const bool deleted = f.IsDeleted != 0;
    row->setText(1, folder ? (deleted ? tr("Deleted Folder") : tr("Folder")) : (deleted ? tr("Deleted File") : tr("File")));
    row->setText(4, folder ? QStringLiteral("--") : SizeToText(int64_t(f.Size)));
    QString iconName = name;
    const QIcon icon = IconForItem(iconName, f.Attributes, deleted, f.Group);
    if (!icon.isNull()) row->setIcon(0, icon);
    const bool fileList = mode == 2;
    row->setText(2, QString::number(fileList ? f.FileListId : f.Id));
    row->setText(3, QString::number(fileList ? f.FileListParentId : f.ParentId));
    const auto [created, modified] = DetailsDateTexts(f, fileSystemType);
    row->setText(7, created);
    row->setText(8, modified);
    const uint8_t code = mode == 2 ? f.FileListCheck : mode == 3 ? f.FilteredListCheck : f.NormalListCheck;
    const Qt::CheckState state = RowState(code);
    row->setCheckState(0, state);
    row->setText(11, RowStateText(state));
    SetRowPresentation(row);
    return row;
}

QTreeWidgetItem* ScanResults::MakeFolderRow(const QString& text, qint64 id, qint64 parentId, uint8_t fileListCheck,
                                            bool hasCheck)
{
    auto* row = new MyRightTreeWidgetItem();
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    row->setText(14, QStringLiteral("0"));
    row->setText(0, text);
    row->setTextAlignment(0, Qt::AlignVCenter);
    row->setIcon(0, folderIcon_);
    if (!text.isEmpty()) row->setToolTip(0, text);
    if (hasCheck && (fileListCheck == kChecked || fileListCheck == kPartlyChecked || fileListCheck == kUnchecked)) {
        const Qt::CheckState state = RowState(fileListCheck);
        row->setCheckState(0, state);
        row->setText(11, RowStateText(state));
    }
    row->setText(1, tr("Folder"));
    row->setTextAlignment(1, Qt::AlignVCenter);
    row->setText(2, QString::number(id));
    row->setText(3, QString::number(parentId));
    row->setText(4, QStringLiteral("--"));
    row->setTextAlignment(4, Qt::AlignVCenter);
    SetRowPresentation(row);
    return row;
}

// ---- Shared steps of the fillers ----

void ScanResults::StopMovieView()
{
    // Stub: the media preview's movie view is stopped and deleted here once
    // the media preview makes one; until then there is none.
    movieView_ = nullptr;
}

void ScanResults::SetViewButtonsEnabled(bool on)
{
    for (QPushButton* b : {iconViewButton_, columnViewButton_, detailsViewButton_, coverFlowViewButton_})
        b->setEnabled(on);
}

void ScanResults::EnableBackAndRecoverUnlessBusy()
{
    // A list switch can fill the pane during a save; Back would then free
    // the store under the saver.
    if (GlobalApp::WorkerRunning) return;
    backButton_->setEnabled(true);
    runButton_->setEnabled(true);
    recoverButton_->setEnabled(true);
}

// Clears the view for a fill. While rows are added the view does not sort
// (a sort on every insert would make a large folder quadratic); EndDetailsRows
// sorts once, to the same order.
void ScanResults::BeginDetailsRows()
{
    detailsView_->setIconSize(QSize(16, 16));
    // Every row is 18 pixels high, so the view need not measure each one.
    detailsView_->setUniformRowHeights(true);
    detailsView_->setSortingEnabled(false);
    detailsView_->clear();
}

void ScanResults::EndDetailsRows()
{
    // The cover flow keeps the order of the store.
    detailsView_->setSortingEnabled(!GlobalApp::CoverFlowViewActive);
}

void ScanResults::StartFill()
{
    BeginDetailsRows();
    StopMovieView();
    previewHolderLabel_->hide();
    mediaPreviewLabel_->hide();
}

void ScanResults::FinishFill()
{
    SetViewButtonsEnabled(true);
    EnableBackAndRecoverUnlessBusy();
    GlobalApp::ViewFilling = false;
}

void ScanResults::PictureForCategoryFolder(qint64 folderId)
{
    if (!IsCategoryFolder(folderId)) return;
    previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    previewLabel_->show();
}

void ScanResults::FillDetailsRows(const QList<FoundFileInfo*>& children, DetailsFill how, qint64 folderId)
{
    const uint8_t fs = SelectedFileSystem();
    const int mode = how == DetailsFill::FileList ? 2 : how == DetailsFill::Filtered ? 3 : 1;
    const bool progress = how == DetailsFill::Normal || how == DetailsFill::RootChildren || how == DetailsFill::FileList;
    QProgressBar* bar = thumbProgressBar_;
    if (progress) {
        bar->show();
        bar->reset();
        bar->setMaximum(int(std::min<qsizetype>(children.size(), INT_MAX)));
    }
    // Filtered rows are the folder's marked children; an unmarked child gets
    // a key that no folder of the filtered tree has (the exFAT root is 0).
    const int64_t unmarkedKey = fs == 3 ? -1 : 0;
    QList<QTreeWidgetItem*> pending;
    auto flush = [&] {
        if (pending.isEmpty()) return;
        detailsView_->addTopLevelItems(pending);
        pending.clear();
    };
    auto checkpoint = [&](int value) {
        bar->setValue(value);
        flush();
        QCoreApplication::processEvents();
    };
    bool first = true;
    int made = 0;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const FoundFileInfo* f = children.at(i);
        if (!f) continue;
        const int index = int(std::min<qsizetype>(i, INT_MAX));
        QString name;
        switch (how) {
        case DetailsFill::Normal:
            if (f->Id == 0 && f->ParentId == 0) continue;
            if (i <= 1 || i % 50 == 0) checkpoint(index);
            break;
        case DetailsFill::RootChildren:
            if (i <= 10 || i % 50 == 0) checkpoint(index);
            break;
        case DetailsFill::Folder: break;
        case DetailsFill::FileList:
            if (f->IsFolder()) continue;
            if (made == 0 || made % 100 == 0) checkpoint(made);
            break;
        case DetailsFill::Filtered: {
            const int64_t key = GlobalApp::ListMode == 3 && f->MatchesFilter ? f->ParentId : unmarkedKey;
            if (key != folderId) continue;
            break;
        }
        }
        // The file list names a file by the text kept for its file-list id.
        // Its record is the store's own item, so its check code and dates
        // are read from it directly.
        name = mode == 2 ? store_->TextById(f->FileListId) : ShownName(f->Name);
        if (first && mode != 2) coverFlowCaption_->setText(name);
        first = false;
        pending.append(MakeDetailsRow(*f, name, mode, fs));
        ++made;
    }
    flush();
    if (progress) bar->hide();
}

// ---- The three fillers ----

void ScanResults::ShowRightTreeWidgetItem(QTreeWidgetItem* folder)
{
    if (!folder) return;
    StartFill();
    if (GlobalApp::DetailsViewActive || GlobalApp::CoverFlowViewActive) previewLabel_->show();
    GlobalApp::ViewFilling = true;
    const int64_t id = IdOf(folder);
    GlobalApp::ShownFolderId = uint64_t(id);
    SetViewButtonsEnabled(false);
    backButton_->setEnabled(false);
    FillDetailsRows(store_->Children(id), DetailsFill::Normal, id);
    EndDetailsRows();
    ReselectDetailsItem();
    PictureForCategoryFolder(id);
    FinishFill();
}

void ScanResults::ShowFileListRightTreeItems(qint64 typeFolderId)
{
    GlobalApp::ViewFilling = true;
    BeginDetailsRows();
    FillDetailsRows(store_->FileListItems(typeFolderId), DetailsFill::FileList, typeFolderId);
    EndDetailsRows();
    ReselectDetailsItem();
    PictureForCategoryFolder(typeFolderId);
    GlobalApp::ViewFilling = false;
}

void ScanResults::ShowFilteredRightTreeItems(qint64 folderId)
{
    StartFill();
    if (GlobalApp::ColumnViewActive || GlobalApp::CoverFlowViewActive) {
        previewLabel_->clear();
        previewLabel_->show();
    }
    detailsView_->setFont(itemFont_);
    GlobalApp::ViewFilling = true;
    SetViewButtonsEnabled(false);
    backButton_->setEnabled(false);
    if (TreeItemForId(folderId)) {
        FillDetailsRows(store_->Children(folderId), DetailsFill::Filtered, folderId);
        EndDetailsRows();
        ReselectDetailsItem();
        PictureForCategoryFolder(folderId);
    } else {
        EndDetailsRows();
    }
    FinishFill();
}

// ---- Folder rows of the file list ----

void ScanResults::ShowFolderRows(qint64 id)
{
    BeginDetailsRows();
    QList<QTreeWidgetItem*> rows;
    store_->ForEachChild(id, [&](FoundFileInfo* c) {
        if (c->FileListState == 1 && c->IsFolder())
            rows.append(MakeFolderRow(ShownName(c->Name), c->FileListId, id, c->FileListCheck, true));
        return true;
    });
    detailsView_->addTopLevelItems(rows);
    EndDetailsRows();
    ReselectDetailsItem();
    PictureForCategoryFolder(id);
}

void ScanResults::ShowTypeFolderRows(qint64 categoryId)
{
    BeginDetailsRows();
    QList<QTreeWidgetItem*> rows;
    for (int64_t t : store_->TypeFoldersOfCategory(categoryId)) {
        // The type folder's own record, when the file list made one, holds
        // its check code; the last one met decides.
        uint8_t code = 0;
        bool found = false;
        store_->ForEachChild(store_->GetParentId(t, 2), [&](FoundFileInfo* c) {
            if (c->FileListId == t) {
                code = c->FileListCheck;
                found = true;
            }
            return true;
        });
        rows.append(MakeFolderRow(GetExtensionName(uint(t)), t, categoryId, code, found));
    }
    detailsView_->addTopLevelItems(rows);
    EndDetailsRows();
    ReselectDetailsItem();
    PictureForCategoryFolder(categoryId);
}

void ScanResults::ReselectDetailsItem()
{
    const int64_t selected = int64_t(GlobalApp::SelectedFileId.load());
    for (QTreeWidgetItemIterator it(detailsView_); *it; ++it) {
        if (IdOf(*it, 2) != selected) continue;
        (*it)->setSelected(true);
        detailsView_->scrollToItem(*it);
        return;
    }
    if (QTreeWidgetItem* first = detailsView_->topLevelItem(0)) {
        first->setSelected(true);
        GlobalApp::SelectedFileId = uint64_t(IdOf(first, 2));
        detailsView_->scrollToItem(first);
    }
}

// ---- The details view button ----

void ScanResults::CheckActiveViewButton()
{
    QPushButton* active = GlobalApp::DetailsViewActive ? detailsViewButton_
                        : GlobalApp::ColumnViewActive  ? columnViewButton_
                        : GlobalApp::CoverFlowViewActive ? coverFlowViewButton_
                        : GlobalApp::ThumbViewActive   ? iconViewButton_
                                                       : nullptr;
    if (!active) return;
    for (QPushButton* b : {iconViewButton_, columnViewButton_, detailsViewButton_, coverFlowViewButton_})
        b->setChecked(b == active);
}

void ScanResults::OnDetailsViewClicked()
{
    if (GlobalApp::WorkerRunning || GlobalApp::MediaPreviewRunning || GlobalApp::ViewFilling) {
        CheckActiveViewButton();
        return;
    }
    if (GlobalApp::DetailsViewActive &&
        FirstTreeItemWithId(leftTree_, int64_t(GlobalApp::ShownFolderId.load()))) {
        CheckActiveViewButton();
        return;
    }
    StopMovieView();
    GlobalApp::DetailsViewActive = true;
    GlobalApp::ColumnViewActive = false;
    GlobalApp::CoverFlowViewActive = false;
    GlobalApp::ThumbViewActive = false;
    CheckActiveViewButton();
    for (QWidget* w : {static_cast<QWidget*>(thumbSizeSlider_), static_cast<QWidget*>(zoomOutIcon_),
                       static_cast<QWidget*>(zoomInIcon_), static_cast<QWidget*>(clickToPreviewLabel_),
                       static_cast<QWidget*>(thumbListPlaceholder_)})
        w->hide();
    listView_->clear();
    listView_->hide();
    coverFlow_->clear();
    coverFlow_->hide();
    previewFrame_->show();
    previewLabel_->show();
    detailsView_->show();

    CurrentFolderItem = nullptr;
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
        if ((*it)->isSelected()) {
            CurrentFolderItem = *it;
            break;
        }
    }
    if (!CurrentFolderItem) CurrentFolderItem = leftTree_->topLevelItem(0);
    if (!CurrentFolderItem) return;
    const int64_t id = IdOf(CurrentFolderItem);
    switch (GlobalApp::ListMode) {
    case 1: ShowRightTreeWidgetItem(CurrentFolderItem); break;
    case 2:
        switch (CurrentFolderItem->text(7).toUInt()) {
        case 0: ShowFileListCategories(id); break;
        case 1: ShowFileListTypeFolders(id); break;
        case 2: ShowFileListRightTreeItems(id); break;
        default: break;
        }
        break;
    case 3: ShowFilteredRightTreeItems(id); break;
    default: break;
    }
}

// ---- The first folder when a scan ends ----

void ScanResults::ConnectDetailsView()
{
    // Unique: the window's own wiring may make the same links.
    const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    for (FsScanThread* t : std::initializer_list<FsScanThread*>{&fatThread_, &exFatThread_, &ntfsThread_})
        connect(t, &FsScanThread::ShowRootDirChild, this, &ScanResults::ShowRootChild, unique);
    connect(&rawThread_, &QRawRecoveryThread::ShowRootDirChild, this, &ScanResults::ShowRootChild, unique);
    connect(&volumeThread_, &QThreadScanVolume::ShowRootDirChild, this, &ScanResults::ShowRootChild, unique);
    connect(&resumeThread_, &QResumeRecoveryThread::ShowRootDirChild, this, &ScanResults::ShowRootChild, unique);
    ConnectListModes();
}

void ScanResults::ShowRootChild()
{
    // The scan has added its last item: every folder joins the tree first.
    ProcessFolderNotices();
    if (store_->ItemCount() == 0 || leftTree_->topLevelItemCount() == 0) return;
    SelectFirstRootFolder();
    recoverButton_->setEnabled(true);
    runButton_->setEnabled(true);
    recoverButton_->show();
    SetViewButtonsEnabled(true);
    for (QPushButton* b : {iconViewButton_, columnViewButton_, detailsViewButton_, coverFlowViewButton_})
        b->setChecked(b == detailsViewButton_);
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it)
        if (IsCategoryFolder(IdOf(*it, 2))) (*it)->setExpanded(true);
    if (!g_selectedDrive) return;
    GlobalApp::ListMode = 1;
    if (!store_->FoundItemAdded()) return;
    SaveNormalList();
    listModeStrip_->show();
    for (QPushButton* b : {normalListButton_, fileListButton_, filteredListButton_}) {
        b->show();
        b->setEnabled(true);
        b->setChecked(b == normalListButton_);
    }
}

void ScanResults::SelectFirstRootFolder()
{
    const uint8_t fs = SelectedFileSystem();
    if (fs == 2 || fs == 3 || fs == 4) {
        ShowRootChildRightTreeItems();
        return;
    }
    // A carving result: a type folder under Photos, JPEG first, else one
    // whose type previews, else any, else the first under Audio or Video.
    struct Pass {
        std::function<bool(QTreeWidgetItem*)> Fits;
        bool Preview;
    };
    const Pass passes[] = {
        {[](QTreeWidgetItem* i) {
             return IdOf(i, 2) == PhotosFolderId && ShortFolderName(i->text(0)).contains(QStringLiteral("JPEG"), Qt::CaseInsensitive);
         },
         true},
        {[](QTreeWidgetItem* i) { return IdOf(i, 2) == PhotosFolderId && IsPreviewableType(ShortFolderName(i->text(0))); },
         true},
        {[](QTreeWidgetItem* i) { return IdOf(i, 2) == PhotosFolderId; }, false},
        {[](QTreeWidgetItem* i) { return IdOf(i, 2) == AudioFolderId || IdOf(i, 2) == VideoFolderId; }, false},
    };
    for (const Pass& pass : passes) {
        for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) {
            if (!pass.Fits(*it)) continue;
            (*it)->setSelected(true);
            ShowRightTreeWidgetItem(*it);
            if (pass.Preview) PreviewFirstRawItem();
            return;
        }
    }
}

void ScanResults::ShowRootChildRightTreeItems()
{
    StartFill();
    previewLabel_->setPixmap(QPixmap());
    previewLabel_->show();
    GlobalApp::ViewFilling = true;
    // The root: the FAT and NTFS roots have the parent 0, the exFAT root -1.
    QTreeWidgetItem* root = nullptr;
    for (QTreeWidgetItemIterator it(leftTree_); *it && !root; ++it)
        if ((*it)->text(2) == QLatin1String("0") || (*it)->text(2) == QLatin1String("-1")) root = *it;
    if (root) {
        const int64_t rootId = IdOf(root);
        GlobalApp::ShownFolderId = uint64_t(rootId);
        SetViewButtonsEnabled(false);
        backButton_->setEnabled(false);
        QCoreApplication::processEvents();
        previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
        previewLabel_->show();
        FillDetailsRows(store_->Children(rootId), DetailsFill::RootChildren, rootId);
        EndDetailsRows();
        previewLabel_->show();
        bool previewed = false;
        for (int64_t id : store_->FirstJpegIds()) {
            if (id == 0 || !ShowItemPreview(id)) continue;
            GlobalApp::SelectedFileId = uint64_t(id);
            const FoundFileInfo* f = store_->Item(id);
            OpenFolderOfPreviewedItem(f ? f->ParentId : 0, id);
            previewed = true;
            break;
        }
        if (!previewed) {
            if (QTreeWidgetItem* first = detailsView_->topLevelItem(0)) {
                first->setSelected(true);
                GlobalApp::SelectedFileId = uint64_t(IdOf(first, 2));
                detailsView_->scrollToItem(first);
            }
            previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
        }
    } else {
        EndDetailsRows();
    }
    FinishFill();
}

void ScanResults::OpenFolderOfPreviewedItem(qint64 folderId, qint64 itemId)
{
    leftTree_->clearSelection();
    if (QTreeWidgetItem* folder = FirstTreeItemWithId(leftTree_, folderId)) {
        folder->setSelected(true);
        leftTree_->setCurrentItem(folder);
        folder->setExpanded(true);
        leftTree_->scrollToItem(folder);
        for (QTreeWidgetItem* up = folder->parent(); up; up = up->parent()) up->setExpanded(true);
        ShowFolderRightTreeItems(folder);
    }
    detailsView_->clearSelection();
    for (QTreeWidgetItemIterator it(detailsView_); *it; ++it) {
        if (IdOf(*it, 2) != itemId) continue;
        (*it)->setSelected(true);
        detailsView_->scrollToItem(*it);
        return;
    }
}

void ScanResults::ShowFolderRightTreeItems(QTreeWidgetItem* folder)
{
    if (!folder) return;
    StartFill();
    previewLabel_->setPixmap(QPixmap());
    previewLabel_->show();
    GlobalApp::ViewFilling = true;
    const int64_t id = IdOf(folder);
    GlobalApp::ShownFolderId = uint64_t(id);
    SetViewButtonsEnabled(false);
    backButton_->setEnabled(false);
    FillDetailsRows(store_->Children(id), DetailsFill::Folder, id);
    EndDetailsRows();
    FinishFill();
}

void ScanResults::SaveNormalList()
{
    normalTreeCopy_->clear();
    QList<QTreeWidgetItem*> copies;
    for (int i = 0; i < leftTree_->topLevelItemCount(); ++i) copies.append(leftTree_->topLevelItem(i)->clone());
    normalTreeCopy_->addTopLevelItems(copies);
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) (*it)->setText(6, QStringLiteral("1"));
}
