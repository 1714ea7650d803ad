// The details view: its rows and their date texts, the fillers of the three
// list modes, the folder rows of the file list, the details button, and the
// first folder and picture shown when a scan ends.
#include "ui/results/ScanResults.h"

#include "core/DateHelpers.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/MyRightTreeWidgetItem.h"
#include "devices/DriveRecord.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <array>
#include <climits>
#include <numeric>
#include <thread>
#include <typeinfo>
#include <vector>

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

uint8_t ScanResults::SourceFileSystem() const
{
    return session_.HasSource() ? session_.Drive().FileSystemType : 0;
}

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

bool IsShownColumn(int column)
{
    return std::find(std::begin(kShownColumns), std::end(kShownColumns), column) != std::end(kShownColumns);
}

// What a found item's row shows, kept as the record had it when the row was
// made.
struct RowFields {
    QString Name, Kind;
    QIcon Icon;
    QByteArray InfoText;
    int64_t Id = 0, ParentId = 0;
    uint64_t Size = 0;
    std::array<uint32_t, 4> Times{};
    Qt::CheckState State = Qt::Unchecked;
    uint8_t FileSystem = 0;
    bool Folder = false, Raw = false;
};

std::pair<QString, QString> DateTextsOf(bool raw, const std::array<uint32_t, 4>& times, const QByteArray& info,
                                        uint8_t fileSystemType, bool wantCreated, bool wantModified)
{
    if (!raw && fileSystemType == 2)
        return {wantCreated ? DosDateText(times[3], times[1]) : QString(),
                wantModified ? DosDateText(times[2], times[0]) : QString()};
    // exFAT keeps each time as one DOS date (high half) and time (low half).
    if (!raw && fileSystemType == 3)
        return {wantCreated ? DosDateText(times[1] & 0xFFFF, times[1] >> 16) : QString(),
                wantModified ? DosDateText(times[0] & 0xFFFF, times[0] >> 16) : QString()};
    if (!raw && fileSystemType == 4)
        return {wantCreated ? FileTimeText(times[1]) : QString(), wantModified ? FileTimeText(times[0]) : QString()};
    if (info.isEmpty()) return {kNoDate, kNoDate};
    DateTimeFields d;
    DecodeDateTimeText(d, QByteArrayView(info));
    const QString text = DateText(d);
    return {text, text};
}

// A row of a found item. A folder of 100,000 files makes 100,000 rows, so a
// row holds its record's few fields and makes each text, icon and check
// state when it is read; what is set on it later (a check box the user
// clicks, a text the check code writes) is kept by the item as usual and
// read first.
class DetailsRow final : public MyRightTreeWidgetItem {
public:
    explicit DetailsRow(RowFields fields) : f_(std::move(fields))
    {
        // Never a parent: the view then skips the look-ups for expanded rows
        // when it lays 100,000 of them out.
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    }

    QVariant data(int column, int role) const override
    {
        QVariant set = QTreeWidgetItem::data(column, role);
        if (set.isValid()) return set;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return HasText(column) ? QVariant(Text(column)) : QVariant();
        case Qt::ToolTipRole: return column == 0 ? QVariant(f_.Name) : QVariant();
        case Qt::DecorationRole: return column == 0 && !f_.Icon.isNull() ? QVariant(f_.Icon) : QVariant();
        case Qt::CheckStateRole: return column == 0 ? QVariant(int(f_.State)) : QVariant();
        case Qt::FontRole: return IsShownColumn(column) ? QVariant(RowFont()) : QVariant();
        case Qt::SizeHintRole: return IsShownColumn(column) ? QVariant(QSize(18, 18)) : QVariant();
        default: return QVariant();
        }
    }

    QTreeWidgetItem* clone() const override { return new DetailsRow(*this); }

    // The texts as the row was made, without what was set on it since.
    static bool HasText(int column)
    {
        switch (column) {
        case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 11: case 14: return true;
        default: return false;
        }
    }
    QString Text(int column) const { return TextOf(f_, column); }
    static QString TextOf(const RowFields& f, int column)
    {
        switch (column) {
        case 0: return f.Name;
        case 1: return f.Kind;
        case 2: return QString::number(f.Id);
        case 3: return QString::number(f.ParentId);
        case 4: return f.Folder ? QStringLiteral("--") : ScanResults::SizeToText(int64_t(f.Size));
        case 7:
        case 8: {
            const auto [created, modified] =
                DateTextsOf(f.Raw, f.Times, f.InfoText, f.FileSystem, column == 7, column == 8);
            return column == 7 ? created : modified;
        }
        case 11: return RowStateText(f.State);
        case 14: return f.Folder ? QStringLiteral("0") : QString::number(int64_t(f.Size));
        default: return QString();
        }
    }
    // Column 2's id, unless a text was set there.
    int64_t ItemId() const
    {
        const QVariant set = QTreeWidgetItem::data(2, Qt::DisplayRole);
        return set.isValid() ? set.toString().toLongLong() : f_.Id;
    }

private:
    static const QFont& RowFont()
    {
        static const QFont font(QStringLiteral("Lucida Grande"), 11);
        return font;
    }
    RowFields f_;
};

// Column 2 of a details row as the 64-bit id it holds.
int64_t RowId(const QTreeWidgetItem* row)
{
    if (typeid(*row) == typeid(DetailsRow)) return static_cast<const DetailsRow*>(row)->ItemId();
    return IdOf(row, 2);
}

}  // namespace

std::pair<QString, QString> ScanResults::DetailsDateTexts(const FoundFileInfo& f, uint8_t fileSystemType)
{
    std::array<uint32_t, 4> times{};
    std::copy(std::begin(f.Times), std::begin(f.Times) + 4, times.begin());
    return DateTextsOf(f.IsRawFile != 0, times, f.InfoText, fileSystemType, true, true);
}

namespace {

RowFields FieldsOf(const FoundFileInfo& f, const QString& name, int mode, uint8_t fileSystemType, const QIcon& icon)
{
    // The kinds' texts are shared by every row.
    static const QString kinds[2][2] = {
        {QCoreApplication::translate("ScanResults", "File"), QCoreApplication::translate("ScanResults", "Deleted File")},
        {QCoreApplication::translate("ScanResults", "Folder"),
         QCoreApplication::translate("ScanResults", "Deleted Folder")}};
    RowFields fields;
    fields.Name = name;
    fields.Folder = f.IsFolder();
    fields.Kind = kinds[fields.Folder][f.IsDeleted != 0];
    fields.Icon = icon;
    const bool fileList = mode == 2;
    fields.Id = int64_t(fileList ? f.FileListId : f.Id);
    fields.ParentId = int64_t(fileList ? f.FileListParentId : f.ParentId);
    fields.Size = f.Size;
    std::copy(std::begin(f.Times), std::begin(f.Times) + 4, fields.Times.begin());
    fields.InfoText = f.InfoText;
    fields.Raw = f.IsRawFile != 0;
    fields.FileSystem = fileSystemType;
    const uint8_t code = mode == 2 ? f.FileListCheck : mode == 3 ? f.FilteredListCheck : f.NormalListCheck;
    fields.State = RowState(code);
    return fields;
}

}  // namespace

QIcon ScanResults::DetailsRowIcon(const FoundFileInfo& f, const QString& name)
{
    QString iconName = name;
    return IconForItem(iconName, f.Attributes, f.IsDeleted != 0, f.Group);
}

QTreeWidgetItem* ScanResults::MakeDetailsRow(const FoundFileInfo& f, const QString& name, int mode,
                                             uint8_t fileSystemType)
{
    return new DetailsRow(FieldsOf(f, name, mode, fileSystemType, DetailsRowIcon(f, name)));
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
    // A movie left in the preview would play on over the new folder.
    RemoveMovieView();
}

void ScanResults::SetViewButtonsEnabled(bool on)
{
    for (QPushButton* b : toolBar_->ViewButtons())
        b->setEnabled(on);
}

void ScanResults::EnableBackAndRecoverUnlessBusy()
{
    // A list switch can fill the pane during a save; Back would then free
    // the store under the saver.
    if (GlobalApp::WorkerRunning) return;
    toolBar_->BackButton()->setEnabled(true);
    toolBar_->RunButton()->setEnabled(true);
    recoverButton_->setEnabled(true);
}

// Clears the view for a fill. While rows are added the view does not sort
// (a sort on every insert would make a large folder quadratic); EndDetailsRows
// sorts once, to the same order, or EndSortedDetailsRows finds them sorted.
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

void ScanResults::EndSortedDetailsRows()
{
    if (GlobalApp::CoverFlowViewActive) {
        EndDetailsRows();
        return;
    }
    // The rows are in the view's order already; switching sorting on would
    // sort them again, all at once (a tenth of a second at 100,000 rows).
    // Switched on with no sort column, the view sorts nothing, and its
    // column comes back without the signal that would make it sort.
    QHeaderView* header = detailsView_->header();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    const QSignalBlocker quiet(header);
    header->setSortIndicator(-1, order);
    detailsView_->setSortingEnabled(true);
    header->setSortIndicator(column, order);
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

namespace {

// A folder this large is sorted on a thread of its own while events run.
constexpr qsizetype kThreadSortRows = 8192;
// Rows join the view this many at a time, with events between.
constexpr qsizetype kRowsPerInsert = 4096;

// The rows of a fill and their sort keys, put in the view's sorted order
// before they join it: the same stable sort the view makes, so equal rows
// keep the order of the store.
class SortedRows {
public:
    // column: the view's sort column, -1 when the view will not sort.
    SortedRows(int column, Qt::SortOrder order, qsizetype expected)
        : column_(column), descending_(order == Qt::DescendingOrder)
    {
        if (column == MyRightTreeWidgetItem::kSizeColumn) key_ = MyRightTreeWidgetItem::kSizeKeyColumn;
        else if (column == MyRightTreeWidgetItem::kModifiedColumn) key_ = MyRightTreeWidgetItem::kModifiedKeyColumn;
        else if (column == MyRightTreeWidgetItem::kCreatedColumn) key_ = MyRightTreeWidgetItem::kCreatedKeyColumn;
        else key_ = column;
        pending_.reserve(size_t(expected));
    }

    bool Sorting() const { return column_ >= 0; }
    qsizetype Size() const { return qsizetype(pending_.size()); }

    void Add(RowFields fields)
    {
        Pending p{std::move(fields), {}, 0};
        if (key_ == MyRightTreeWidgetItem::kSizeKeyColumn) p.Number = p.Fields.Folder ? 0 : int64_t(p.Fields.Size);
        else if (Sorting()) p.Text = DetailsRow::TextOf(p.Fields, key_);
        pending_.push_back(std::move(p));
    }

    // Reads only the rows' keys, so it may run on another thread while
    // nothing adds rows.
    void Sort()
    {
        order_.resize(pending_.size());
        std::iota(order_.begin(), order_.end(), size_t(0));
        if (!Sorting()) return;
        std::stable_sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
            const Pending& l = pending_[descending_ ? b : a];
            const Pending& r = pending_[descending_ ? a : b];
            if (key_ == MyRightTreeWidgetItem::kSizeKeyColumn) return l.Number < r.Number;
            return QString::compare(l.Text, r.Text, Qt::CaseInsensitive) < 0;
        });
    }

    // The rows from place at on, at most count of them; the caller owns them.
    QList<QTreeWidgetItem*> Make(qsizetype at, qsizetype count)
    {
        QList<QTreeWidgetItem*> rows;
        const qsizetype end = std::min(at + count, qsizetype(order_.size()));
        rows.reserve(std::max<qsizetype>(end - at, 0));
        for (qsizetype i = at; i < end; ++i) {
            rows.append(new DetailsRow(std::move(pending_[order_[size_t(i)]].Fields)));
        }
        return rows;
    }

private:
    struct Pending {
        RowFields Fields;
        QString Text;
        int64_t Number;
    };
    int column_;
    int key_ = 0;
    bool descending_;
    std::vector<Pending> pending_;
    std::vector<size_t> order_;
};

}  // namespace

bool ScanResults::FillDetailsRows(const QList<FoundFileInfo*>& children, DetailsFill how, qint64 folderId)
{
    const uint8_t fs = SourceFileSystem();
    const int mode = how == DetailsFill::FileList ? 2 : how == DetailsFill::Filtered ? 3 : 1;
    const bool progress = how == DetailsFill::Normal || how == DetailsFill::RootChildren || how == DetailsFill::FileList;
    // The filtered fill and the fill of a previewed item's folder process no events.
    const bool events = progress;
    QProgressBar* bar = toolBar_->ThumbProgressBar();
    if (progress) {
        bar->show();
        bar->reset();
        bar->setMaximum(int(std::min<qsizetype>(children.size(), INT_MAX)));
    }
    // The rows join the view at the end, already in the order the view
    // sorts them in: a view that grows at each turn of the event loop lays
    // all its rows out again each time, and sorts them all again.
    const int column = detailsView_->header()->sortIndicatorSection();
    const bool sorts = !GlobalApp::CoverFlowViewActive && column >= 0 && column < detailsView_->columnCount();
    SortedRows rows(sorts ? column : -1, detailsView_->header()->sortIndicatorOrder(), children.size());
    // Events run at the checkpoints, and with them any slot. A slot that
    // started another fill, reset the window or filled the view makes this
    // fill stop before it reads another record: the later fill's rows are
    // the ones shown.
    const uint64_t fill = ++fillCount_;
    qsizetype inView = 0;
    auto superseded = [&] {
        return fillCount_ != fill || !GlobalApp::ViewFilling || detailsView_->topLevelItemCount() != inView;
    };
    // False, once the view is left as the later fill or the reset set it.
    auto stillOurs = [&] {
        if (!superseded()) return true;
        // The later fill has hidden the bar and set the view up, or a reset
        // has ended fills and emptied the view.
        if (progress && !GlobalApp::ViewFilling) bar->hide();
        if (fillCount_ == fill && detailsView_->topLevelItemCount() == 0) EndDetailsRows();
        return false;
    };
    auto runEvents = [&] {
        QCoreApplication::processEvents();
        return stillOurs();
    };
    auto checkpoint = [&](int value) {
        bar->setValue(value);
        return runEvents();
    };
    // Filtered rows are the folder's marked children; an unmarked child gets
    // a key that no folder of the filtered tree has (the exFAT root is 0).
    const int64_t unmarkedKey = fs == 3 ? -1 : 0;
    bool first = true;
    int made = 0;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const int index = int(std::min<qsizetype>(i, INT_MAX));
        const FoundFileInfo* f = children.at(i);
        switch (how) {
        case DetailsFill::Normal:
            if (!f || (f->Id == 0 && f->ParentId == 0)) continue;
            if ((i <= 1 || i % 50 == 0) && !checkpoint(index)) return false;
            break;
        case DetailsFill::RootChildren:
            if (!f) continue;
            if ((i <= 10 || i % 50 == 0) && !checkpoint(index)) return false;
            break;
        case DetailsFill::Folder:
            if (!f) continue;
            break;
        case DetailsFill::FileList:
            if (!f || f->IsFolder()) continue;
            if ((made == 0 || made % 100 == 0) && !checkpoint(made)) return false;
            break;
        case DetailsFill::Filtered: {
            if (!f) continue;
            const int64_t key = GlobalApp::ListMode == 3 && f->MatchesFilter ? f->ParentId : unmarkedKey;
            if (key != folderId) continue;
            break;
        }
        }
        // The file list names a file by the text kept for its file-list id.
        // Its record is the store's own item, so its check code and dates
        // are read from it directly.
        const QString name = mode == 2 ? store_->TextById(f->FileListId) : ShownName(f->Name);
        if (first && mode != 2) coverFlowCaption_->setText(name);
        first = false;
        rows.Add(FieldsOf(*f, name, mode, fs, DetailsRowIcon(*f, name)));
        ++made;
    }
    // No record is read from here on.
    if (events && rows.Size() >= kThreadSortRows) {
        QEventLoop wait;
        std::thread sorter([&] {
            rows.Sort();
            QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
        });
        wait.exec();
        sorter.join();
        if (!stillOurs()) return false;
    } else {
        rows.Sort();
    }
    for (qsizetype at = 0; at < rows.Size(); at += kRowsPerInsert) {
        if (events && at > 0 && !runEvents()) return false;
        const QList<QTreeWidgetItem*> part = rows.Make(at, kRowsPerInsert);
        detailsView_->addTopLevelItems(part);
        inView += part.size();
    }
    if (rows.Sorting()) EndSortedDetailsRows();
    else EndDetailsRows();
    if (progress) bar->hide();
    // The view lays all its rows out once, in a turn of its own, before the
    // selection scrolls to one.
    if (events && inView > kRowsPerInsert) {
        if (!runEvents()) return false;
        detailsView_->doItemsLayout();
        if (!runEvents()) return false;
    }
    return true;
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
    toolBar_->BackButton()->setEnabled(false);
    if (!FillDetailsRows(store_->Children(id), DetailsFill::Normal, id)) return;
    ReselectDetailsItem();
    PictureForCategoryFolder(id);
    FinishFill();
}

void ScanResults::ShowFileListRightTreeItems(qint64 typeFolderId)
{
    GlobalApp::ViewFilling = true;
    BeginDetailsRows();
    // This fill leaves the buttons as they are, but events run during it:
    // Back would free the records it reads.
    const bool backWasEnabled = toolBar_->BackButton()->isEnabled();
    toolBar_->BackButton()->setEnabled(false);
    const bool done = FillDetailsRows(store_->FileListItems(typeFolderId), DetailsFill::FileList, typeFolderId);
    if (backWasEnabled && !GlobalApp::WorkerRunning) toolBar_->BackButton()->setEnabled(true);
    if (!done) return;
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
    toolBar_->BackButton()->setEnabled(false);
    if (TreeItemForId(folderId)) {
        if (!FillDetailsRows(store_->Children(folderId), DetailsFill::Filtered, folderId)) return;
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
    for (const FoundFileInfo* c : listModes_->ChildrenInMode(id))
        if (c && c->FileListState == 1 && c->IsFolder())
            rows.append(MakeFolderRow(ShownName(c->Name), c->FileListId, id, c->FileListCheck, true));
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
    // Details rows have no children.
    QTreeWidgetItem* rows = detailsView_->invisibleRootItem();
    for (int i = 0, n = rows->childCount(); i < n; ++i) {
        QTreeWidgetItem* row = rows->child(i);
        if (RowId(row) != selected) continue;
        row->setSelected(true);
        detailsView_->scrollToItem(row);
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
    QPushButton* active = GlobalApp::DetailsViewActive ? toolBar_->DetailsViewButton()
                        : GlobalApp::ColumnViewActive  ? toolBar_->ColumnViewButton()
                        : GlobalApp::CoverFlowViewActive ? toolBar_->CoverFlowViewButton()
                        : GlobalApp::ThumbViewActive   ? toolBar_->IconViewButton()
                                                       : nullptr;
    if (!active) return;
    for (QPushButton* b : toolBar_->ViewButtons())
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
    toolBar_->SetZoomVisible(false);
    clickToPreviewLabel_->hide();
    thumbListPlaceholder_->hide();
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
    for (FsScanThread* t : std::initializer_list<FsScanThread*>{&FatThread(), &ExFatThread(), &NtfsThread()})
        connect(t, &FsScanThread::ShowRootDirChild, this, &ScanResults::ShowRootChild, unique);
    connect(&RawThread(), &QRawRecoveryThread::ShowRootDirChild, this, &ScanResults::ShowRootChild, unique);
    connect(&VolumeThread(), &QThreadScanVolume::ShowRootDirChild, this, &ScanResults::ShowRootChild, unique);
    connect(&ResumeThread(), &QResumeRecoveryThread::ShowRootDirChild, this, &ScanResults::ShowRootChild, unique);
    listModes_->Connect();
}

void ScanResults::ShowRootChild()
{
    // The scan has added its last item: every folder joins the tree first.
    ProcessFolderNotices();
    if (store_->ItemCount() == 0 || leftTree_->topLevelItemCount() == 0) return;
    SelectFirstRootFolder();
    recoverButton_->setEnabled(true);
    toolBar_->RunButton()->setEnabled(true);
    recoverButton_->show();
    SetViewButtonsEnabled(true);
    for (QPushButton* b : toolBar_->ViewButtons())
        b->setChecked(b == toolBar_->DetailsViewButton());
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it)
        if (IsCategoryFolder(IdOf(*it, 2))) (*it)->setExpanded(true);
    if (!session_.HasSource()) return;
    GlobalApp::ListMode = 1;
    if (!store_->FoundItemAdded()) return;
    listModes_->SaveNormalList();
    listModes_->ShowNormalMode();
}

void ScanResults::SelectFirstRootFolder()
{
    const uint8_t fs = SourceFileSystem();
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
        {[](QTreeWidgetItem* i) { return IdOf(i, 2) == PhotosFolderId && IsPreviewableExtension(ShortFolderName(i->text(0))); },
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
        toolBar_->BackButton()->setEnabled(false);
        QCoreApplication::processEvents();
        previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
        previewLabel_->show();
        if (!FillDetailsRows(store_->Children(rootId), DetailsFill::RootChildren, rootId)) return;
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
        if (RowId(*it) != itemId) continue;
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
    toolBar_->BackButton()->setEnabled(false);
    if (!FillDetailsRows(store_->Children(id), DetailsFill::Folder, id)) return;
    FinishFill();
}

