#include "ui/results/ResultsDetailsView.h"

#include "core/DateHelpers.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/MacStyle.h"
#include "app/shared/MyRightTreeWidgetItem.h"
#include "devices/DriveRecord.h"
#include "preview/Browser.h"
#include "ui/results/CheckMarks.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsLook.h"
#include "ui/results/RowColumns.h"
#include "ui/results/ResultsPane.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ResultsViewState.h"
#include "session/ScanSession.h"
#include "carving/QRawRecoveryThread.h"
#include "fs/fat/QFileSysThread.h"
#include "fs/fat/exfat/QExFatThread.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "fs/ntfs/QNTFSThread.h"
#include "resume/QResumeRecoveryThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <numeric>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

constexpr int kShownColumns[] = {0, 1, 4, 7, 8};
constexpr int kMaxShownNameUnits = 255;
const QString kNoDate = QStringLiteral("--  ");

// Whether the tree holds more than n items, counted up to n + 1.
bool TreeHoldsMore(QTreeWidget* tree, qsizetype n)
{
    qsizetype seen = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (++seen > n) return true;
    return false;
}

bool IsCategoryFolder(int64_t id) { return id == PhotosFolderId || id == AudioFolderId || id == VideoFolderId; }

// The folder tree's first item, in tree order, with the id.
QTreeWidgetItem* FirstTreeItemWithId(QTreeWidget* tree, int64_t id)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (folderitem::Id(*it) == id) return *it;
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

// An NTFS time, in 100 ns from 1601 UTC, shown in the user's zone to the
// minute as the file manager shows the saved file's time; empty for 0.
QString FileTimeText(uint32_t high, uint32_t low)
{
    const uint64_t count = (uint64_t(high) << 32) | low;
    if (count == 0) return QString();
    DateTimeFields utc;
    DecodeFileTime(utc, count);
    const QDateTime at(QDate(utc.Year, utc.Month, utc.Day), QTime(utc.Hour, utc.Minute, utc.Second), Qt::UTC);
    if (!at.isValid()) return QString();
    const QDateTime local = at.toLocalTime();
    DateTimeFields d;
    d.Year = uint16_t(local.date().year());
    d.Month = uint16_t(local.date().month());
    d.Day = uint16_t(local.date().day());
    d.Hour = uint16_t(local.time().hour());
    d.Minute = uint16_t(local.time().minute());
    d.Second = uint16_t(local.time().second());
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

}  // namespace

ResultsDetailsView::ResultsDetailsView(ScanSession& session, ResultsPane& window, ResultsViewState& views)
    : session_(session), window_(window), views_(views)
{
    // Column 2 holds the item's id as decimal text: the cover flow finds rows by it.
    view_ = new MyRightTreeWidget(window_.ToolBar().MenuActions());
    view_->setColumnCount(MyRightTreeWidget::kColumns);
    view_->setFrameStyle(QFrame::Box | QFrame::Plain);
    view_->setAutoFillBackground(true);
    view_->setAlternatingRowColors(true);
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->setSortingEnabled(true);
    view_->setPalette(resultslook::ViewPalette());
    const auto tr = [](const char* text) { return QCoreApplication::translate("ScanResults", text); };
    view_->setHeaderLabels({QStringLiteral("                         ") + tr("File Name"),
                            QStringLiteral(" ") + tr("Kind"), QStringLiteral("ID"), QStringLiteral("ParentID"),
                            QStringLiteral(" ") + tr("Size"), tr("Resolution"), QString(),
                            QStringLiteral(" ") + tr("Creation Date"), QStringLiteral(" ") + tr("Modification Date"),
                            tr("Camera Model"), QString(), QString(), QString()});
    // The name takes what the other columns leave; the first order is by
    // name from A (a header's own first order is descending).
    view_->header()->setStretchLastSection(false);
    view_->header()->setSortIndicator(0, Qt::AscendingOrder);
    view_->viewport()->installEventFilter(this);
    FitColumns();
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->headerItem()->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    for (int c : {2, 3, 5, 6, 9, 10, 11, 12}) view_->setColumnHidden(c, true);
    view_->setStyleSheet(QStringLiteral("QHeaderView::section{border: 2px;height: 25px; margin: 1px;bold}") +
                         resultslook::CheckBoxSheet("QTreeView"));
    MacStyle::ApplyToView(view_);
}

void ResultsDetailsView::Connect()
{
    // Unique: the window's own wiring may make the same links.
    const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    for (FsScanThread* t :
         std::initializer_list<FsScanThread*>{&window_.FatThread(), &window_.ExFatThread(), &window_.NtfsThread()})
        connect(t, &FsScanThread::ShowRootDirChild, this, &ResultsDetailsView::ShowRootChild, unique);
    connect(&window_.RawThread(), &QRawRecoveryThread::ShowRootDirChild, this, &ResultsDetailsView::ShowRootChild,
            unique);
    connect(&window_.VolumeThread(), &QThreadScanVolume::ShowRootDirChild, this, &ResultsDetailsView::ShowRootChild,
            unique);
    connect(&window_.ResumeThread(), &QResumeRecoveryThread::ShowRootDirChild, this, &ResultsDetailsView::ShowRootChild,
            unique);
}

// ---- Rows ----

namespace {

// Font, height and alignment of the shown columns. The hidden ones are
// never drawn, and each role set on a column costs an allocation per row.
void SetRowPresentation(QTreeWidgetItem* row)
{
    static const QFont font = ResultsDetailsView::RowFont();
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

std::pair<QString, QString> StoredDateTexts(bool raw, const std::array<uint32_t, 4>& times, const QByteArray& info,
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
        return {wantCreated ? FileTimeText(times[1], times[3]) : QString(),
                wantModified ? FileTimeText(times[0], times[2]) : QString()};
    if (info.isEmpty()) return {kNoDate, kNoDate};
    DateTimeFields d;
    DecodeDateTimeText(d, QByteArrayView(info));
    const QString text = DateText(d);
    return {text, text};
}

// Every date the view cannot tell, from the file system or a carved file's
// own text, reads "--" alike.
std::pair<QString, QString> DateTextsOf(bool raw, const std::array<uint32_t, 4>& times, const QByteArray& info,
                                        uint8_t fileSystemType, bool wantCreated, bool wantModified)
{
    auto texts = StoredDateTexts(raw, times, info, fileSystemType, wantCreated, wantModified);
    if (wantCreated && texts.first.isEmpty()) texts.first = kNoDate;
    if (wantModified && texts.second.isEmpty()) texts.second = kNoDate;
    return texts;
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
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 11:
        case 14: return true;
        default: return false;
        }
    }
    QString Text(int column) const { return TextOf(f_, column); }
    static QString TextOf(const RowFields& f, int column)
    {
        switch (column) {
        case 0: return f.Name;
        case detailsrow::kKindColumn: return f.Kind;
        case detailsrow::kIdColumn: return QString::number(f.Id);
        case detailsrow::kParentIdColumn: return QString::number(f.ParentId);
        case 4: return f.Folder ? QStringLiteral("--") : ResultsPane::SizeToText(int64_t(f.Size));
        case 7:
        case 8: {
            const auto [created, modified] =
                DateTextsOf(f.Raw, f.Times, f.InfoText, f.FileSystem, column == 7, column == 8);
            return column == 7 ? created : modified;
        }
        case detailsrow::kStateColumn: return folderitem::StateText(f.State);
        case 14: return f.Folder ? QStringLiteral("0") : QString::number(int64_t(f.Size));
        default: return QString();
        }
    }
    // The id column's id, unless a text was set there.
    int64_t ItemId() const
    {
        const QVariant set = QTreeWidgetItem::data(detailsrow::kIdColumn, Qt::DisplayRole);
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

// A details row's 64-bit id.
int64_t RowId(const QTreeWidgetItem* row)
{
    if (typeid(*row) == typeid(DetailsRow)) return static_cast<const DetailsRow*>(row)->ItemId();
    return detailsrow::Id(row);
}

}  // namespace

std::pair<QString, QString> ResultsDetailsView::DetailsDateTexts(const FoundFileInfo& f, uint8_t fileSystemType)
{
    std::array<uint32_t, 4> times{};
    std::copy(std::begin(f.Times), std::begin(f.Times) + 4, times.begin());
    return DateTextsOf(f.IsRawFile != 0, times, f.InfoText, fileSystemType, true, true);
}

namespace {

RowFields FieldsOf(const FoundFileInfo& f, const QString& name, int mode, uint8_t fileSystemType, const QIcon& icon)
{
    // The kinds' texts are shared by every row.
    static const QString kinds[2][2] = {{QCoreApplication::translate("ScanResults", "File"),
                                         QCoreApplication::translate("ScanResults", "Deleted File")},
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
    const uint8_t code = CheckMarks::CodeInMode(f, mode);
    fields.State = RowState(code);
    return fields;
}

}  // namespace

QIcon ResultsDetailsView::DetailsRowIcon(const FoundFileInfo& f, const QString& name)
{
    QString iconName = name;
    return window_.IconForItem(iconName, f.Attributes, f.IsDeleted != 0, f.Group);
}

QTreeWidgetItem* ResultsDetailsView::MakeDetailsRow(const FoundFileInfo& f, const QString& name, int mode,
                                                    uint8_t fileSystemType)
{
    return new DetailsRow(FieldsOf(f, name, mode, fileSystemType, DetailsRowIcon(f, name)));
}

QTreeWidgetItem* ResultsDetailsView::MakeFolderRow(const QString& text, qint64 id, qint64 parentId,
                                                   uint8_t fileListCheck, bool hasCheck)
{
    auto* row = new MyRightTreeWidgetItem();
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    row->setText(MyRightTreeWidgetItem::kSizeKeyColumn, QStringLiteral("0"));
    row->setText(0, text);
    row->setTextAlignment(0, Qt::AlignVCenter);
    row->setIcon(0, window_.FolderIcon());
    if (!text.isEmpty()) row->setToolTip(0, text);
    if (hasCheck && (fileListCheck == kChecked || fileListCheck == kPartlyChecked || fileListCheck == kUnchecked)) {
        const Qt::CheckState state = RowState(fileListCheck);
        row->setCheckState(0, state);
        detailsrow::SetState(row, state);
    }
    detailsrow::SetKind(row, QCoreApplication::translate("ScanResults", "Folder"));
    row->setTextAlignment(1, Qt::AlignVCenter);
    detailsrow::SetId(row, id);
    detailsrow::SetParentId(row, parentId);
    row->setText(MyRightTreeWidgetItem::kSizeColumn, QStringLiteral("--"));
    row->setTextAlignment(4, Qt::AlignVCenter);
    SetRowPresentation(row);
    return row;
}

// ---- Shared steps of the fillers ----

// Clears the view for a fill. While rows are added the view does not sort
// (a sort on every insert would make a large folder quadratic); EndDetailsRows
// sorts once, to the same order, or EndSortedDetailsRows finds them sorted.
void ResultsDetailsView::BeginDetailsRows()
{
    view_->setIconSize(QSize(16, 16));
    // Every row is 18 pixels high, so the view need not measure each one.
    view_->setUniformRowHeights(true);
    view_->setSortingEnabled(false);
    view_->clear();
}

void ResultsDetailsView::EndDetailsRows(bool fit)
{
    // The cover flow keeps the order of the store.
    view_->setSortingEnabled(!views_.CoverFlowActive());
    if (fit) FitColumns();
}

QFont ResultsDetailsView::RowFont() { return QFont(QStringLiteral("Lucida Grande"), 11); }

namespace {

// The names of a large folder are measured up to a bound: past it the view
// scrolls sideways for the rare longer one.
constexpr int kMeasuredRows = 5000;

}  // namespace

int ResultsDetailsView::NameWidthOfRows(int from, int to) const
{
    // Measured in the rows' font, which is not the view's.
    const QFontMetrics metrics(RowFont());
    int width = 0;
    for (int i = from; i < to; ++i) width = std::max(width, metrics.horizontalAdvance(view_->topLevelItem(i)->text(0)));
    return width;
}

void ResultsDetailsView::FitColumns()
{
    FitColumnsTo(NameWidthOfRows(0, std::min(view_->topLevelItemCount(), kMeasuredRows)));
}

void ResultsDetailsView::FitColumnsTo(int nameWidth)
{
    const QFontMetrics metrics(RowFont());
    const auto tr = [](const char* text) { return QCoreApplication::translate("ScanResults", text); };
    constexpr int kPad = 24;
    const QLocale locale;
    const QString noon = metrics.horizontalAdvance(locale.amText()) > metrics.horizontalAdvance(locale.pmText())
                             ? locale.amText()
                             : locale.pmText();
    int dateWidth = 0;
    for (int month = 1; month <= 12; ++month)
        dateWidth = std::max(dateWidth, metrics.horizontalAdvance(locale.monthName(month, QLocale::ShortFormat) +
                                                                  QStringLiteral(" 28, 2026 12:59 ") + noon));
    const int kindWidth = metrics.horizontalAdvance(tr("Deleted Folder"));
    const int sizeWidth = metrics.horizontalAdvance(QStringLiteral("9999.99 MB"));
    QHeaderView* header = view_->header();
    for (auto [column, width] : {std::pair{1, std::max(50, kindWidth + kPad)},
                                 {4, std::max(100, sizeWidth + kPad)},
                                 {7, dateWidth + kPad},
                                 {8, dateWidth + kPad}})
        header->resizeSection(column, width);
    // Besides the text: the check box, the icon and the cell's margins.
    nameContent_ = nameWidth ? nameWidth + view_->iconSize().width() + 20 + kPad : 0;
    FitNameColumn();
}

void ResultsDetailsView::FitNameColumn()
{
    QHeaderView* header = view_->header();
    int others = 0;
    for (int c = 1; c < header->count(); ++c)
        if (!header->isSectionHidden(c)) others += header->sectionSize(c);
    const int spare = view_->viewport()->width() - others;
    header->resizeSection(0, std::max({120, nameContent_, spare}));
}

bool ResultsDetailsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_->viewport() && event->type() == QEvent::Resize) FitNameColumn();
    return QObject::eventFilter(watched, event);
}

void ResultsDetailsView::EndSortedDetailsRows(bool fit)
{
    if (views_.CoverFlowActive()) {
        EndDetailsRows(fit);
        return;
    }
    // The rows are in the view's order already; switching sorting on would
    // sort them again, all at once (a tenth of a second at 100,000 rows).
    // Switched on with no sort column, the view sorts nothing, and its
    // column comes back without the signal that would make it sort.
    QHeaderView* header = view_->header();
    const int column = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    const QSignalBlocker quiet(header);
    header->setSortIndicator(-1, order);
    view_->setSortingEnabled(true);
    header->setSortIndicator(column, order);
    if (fit) FitColumns();
}

void ResultsDetailsView::StartFill()
{
    BeginDetailsRows();
    window_.StopMovieView();
    window_.MediaArea()->hide();
    window_.AudioPicture()->hide();
}

void ResultsDetailsView::FinishFill()
{
    views_.SetViewButtonsEnabled(true);
    views_.EnableBackAndRecoverUnlessBusy();
    GlobalApp::ViewFilling = false;
}

void ResultsDetailsView::PictureForCategoryFolder(qint64 folderId)
{
    if (!IsCategoryFolder(folderId)) return;
    window_.PreviewPicture()->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    window_.PreviewPicture()->show();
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

    // After Sort: the places of the added rows in sorted order.
    const std::vector<size_t>& Order() const { return order_; }

    // The rows from place at on, at most count of them; the caller owns them.
    QList<QTreeWidgetItem*> Make(qsizetype at, qsizetype count)
    {
        QList<QTreeWidgetItem*> rows;
        const qsizetype end = std::min(at + count, qsizetype(order_.size()));
        rows.reserve(std::max<qsizetype>(end - at, 0));
        for (qsizetype i = at; i < end; ++i) {
            Pending& p = pending_[order_[size_t(i)]];
            rows.append(new DetailsRow(std::move(p.Fields)));
            // Its key is freed here, in the slice that made its row.
            p.Text = QString();
        }
        return rows;
    }

    // Every row is made: the storage goes, on a thread of its own (a
    // million entries take a good part of a turn to free). Each entry's
    // fields went to its row and its key is freed, so nothing there is
    // shared with this thread.
    std::thread ReleaseAside()
    {
        return std::thread([pending = std::move(pending_), order = std::move(order_)]() mutable {
            pending = {};
            order = {};
        });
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

namespace {

// A root with more rows than this fills a slice per turn.
constexpr qsizetype kSlicedFillRows = kRowsPerInsert;
// The time one slice of a fill takes at most, and the rows added at once.
constexpr int kFillSliceMs = 8;
constexpr qsizetype kRowsPerSlicedInsert = 512;

}  // namespace

struct ResultsDetailsView::SlicedFill {
    SlicedFill(QList<FoundFileInfo*> c, qint64 folder, int column, Qt::SortOrder order)
        : Children(std::move(c)), FolderId(folder), Rows(column, order, Children.size())
    {}
    enum class Phase { Read, Sort, Insert, Measure, Layout };
    QList<FoundFileInfo*> Children;
    qint64 FolderId;
    SortedRows Rows;
    std::function<void(bool)> Then;
    uint64_t Fill = 0;
    uint64_t Serial = 0;
    Phase Step = Phase::Read;
    qsizetype Next = 0;
    qsizetype InView = 0;
    int NameWidth = 0;
    bool First = true;
    std::thread Sorter;  // sorts the rows; later frees their storage
    std::atomic<bool> Sorted{false};
};

ResultsDetailsView::~ResultsDetailsView()
{
    if (sliced_ && sliced_->Sorter.joinable()) sliced_->Sorter.join();
}

void ResultsDetailsView::StartSlicedFill(const QList<FoundFileInfo*>& children, qint64 folderId,
                                         std::function<void(bool)> then)
{
    if (sliced_ && sliced_->Sorter.joinable()) sliced_->Sorter.join();
    const int column = view_->header()->sortIndicatorSection();
    const bool sorts = !views_.CoverFlowActive() && column >= 0 && column < view_->columnCount();
    sliced_ =
        std::make_unique<SlicedFill>(children, folderId, sorts ? column : -1, view_->header()->sortIndicatorOrder());
    sliced_->Then = std::move(then);
    sliced_->Fill = ++fillCount_;
    sliced_->Serial = ++slicedSerial_;
    QProgressBar* bar = window_.ToolBar().ThumbProgressBar();
    bar->show();
    bar->reset();
    bar->setMaximum(int(std::min<qsizetype>(children.size(), INT_MAX)));
    ContinueSlicedFill(false);
}

void ResultsDetailsView::ScheduleSlicedFill()
{
    const uint64_t serial = sliced_->Serial;
    QTimer::singleShot(0, this, [this, serial] {
        if (sliced_ && sliced_->Serial == serial) ContinueSlicedFill(false);
    });
}

void ResultsDetailsView::ContinueSlicedFill(bool whole)
{
    SlicedFill* job = sliced_.get();
    if (!job) return;
    QProgressBar* bar = window_.ToolBar().ThumbProgressBar();
    // A slot of an earlier turn started another fill, reset the window or
    // filled the view: the later fill's rows are the ones shown.
    if (fillCount_ != job->Fill || !GlobalApp::ViewFilling || view_->topLevelItemCount() != job->InView) {
        if (job->Sorter.joinable()) job->Sorter.join();
        if (!GlobalApp::ViewFilling) bar->hide();
        if (fillCount_ == job->Fill && view_->topLevelItemCount() == 0) EndDetailsRows();
        // Rows this fill added unannounced are laid out with the rest.
        if (job->InView > 0) view_->doItemsLayout();
        std::function<void(bool)> then = std::move(job->Then);
        sliced_.reset();
        if (then) then(false);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    auto spent = [&] { return !whole && clock.elapsed() >= kFillSliceMs; };
    const uint8_t fs = window_.SourceFileSystem();
    if (job->Step == SlicedFill::Phase::Read) {
        while (job->Next < job->Children.size()) {
            const FoundFileInfo* f = job->Children.at(job->Next++);
            if (!f) continue;
            const QString name = ShownName(f->Name);
            if (job->First) views_.FlowCaption->setText(name);
            job->First = false;
            job->Rows.Add(FieldsOf(*f, name, 1, fs, DetailsRowIcon(*f, name)));
            if ((job->Next & 63) == 0 && spent()) {
                bar->setValue(int(std::min<qsizetype>(job->Next, INT_MAX)));
                ScheduleSlicedFill();
                return;
            }
        }
        // No record is read from here on.
        job->Step = SlicedFill::Phase::Sort;
        if (!whole) {
            const uint64_t serial = job->Serial;
            job->Sorter = std::thread([this, job, serial] {
                job->Rows.Sort();
                job->Sorted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this, serial] {
                        if (sliced_ && sliced_->Serial == serial) ContinueSlicedFill(false);
                    },
                    Qt::QueuedConnection);
            });
            return;
        }
    }
    if (job->Step == SlicedFill::Phase::Sort) {
        if (job->Sorter.joinable()) {
            if (!whole && !job->Sorted) return;  // its end calls again
            job->Sorter.join();
        } else {
            job->Rows.Sort();
        }
        job->Step = SlicedFill::Phase::Insert;
        job->Next = 0;
    }
    if (job->Step == SlicedFill::Phase::Insert) {
        while (job->Next < job->Rows.Size()) {
            const QList<QTreeWidgetItem*> part = job->Rows.Make(job->Next, kRowsPerSlicedInsert);
            {
                // The view learns of the rows once they are all in: told
                // of each part, it would lay every row out again each turn.
                const QSignalBlocker quiet(view_->model());
                view_->addTopLevelItems(part);
            }
            job->Next += kRowsPerSlicedInsert;
            job->InView += part.size();
            if (job->Next < job->Rows.Size() && spent()) {
                ScheduleSlicedFill();
                return;
            }
        }
        job->Sorter = job->Rows.ReleaseAside();
        job->Step = SlicedFill::Phase::Measure;
        job->Next = 0;
    }
    if (job->Step == SlicedFill::Phase::Measure) {
        // The names are measured before sorting is on, so the rows measured
        // are the first ones the fill leaves, as a fill at once measures.
        const int rows = std::min(view_->topLevelItemCount(), kMeasuredRows);
        while (job->Next < rows) {
            const int from = int(job->Next);
            const int to = std::min(rows, from + 64);
            job->NameWidth = std::max(job->NameWidth, NameWidthOfRows(from, to));
            job->Next = to;
            if (job->Next < rows && spent()) {
                ScheduleSlicedFill();
                return;
            }
        }
        job->Step = SlicedFill::Phase::Layout;
        // The view lays all its rows out once, in a turn of its own.
        if (!whole) {
            ScheduleSlicedFill();
            return;
        }
    }
    // Sorting goes on and the columns are fitted in the layout's turn: a
    // layout they ask for would run in a later turn, again.
    if (job->Rows.Sorting()) EndSortedDetailsRows(false);
    else EndDetailsRows(false);
    FitColumnsTo(job->NameWidth);
    bar->hide();
    view_->doItemsLayout();
    if (job->Sorter.joinable()) job->Sorter.join();
    std::function<void(bool)> then = std::move(job->Then);
    sliced_.reset();
    if (then) then(true);
}

void ResultsDetailsView::SaveNormalCopyStep()
{
    if (!window_.SaveNormalListSlice(kFillSliceMs)) tail_.emplace_front([this] { SaveNormalCopyStep(); });
}

void ResultsDetailsView::DropPendingFill()
{
    if (sliced_ && sliced_->Sorter.joinable()) sliced_->Sorter.join();
    sliced_.reset();
    tail_.clear();
}

void ResultsDetailsView::RunTailStep()
{
    tailQueued_ = false;
    if (tail_.empty()) return;
    std::function<void()> step = std::move(tail_.front());
    tail_.pop_front();
    step();
    if (!tail_.empty() && !tailQueued_) {
        tailQueued_ = true;
        QTimer::singleShot(0, this, [this] { RunTailStep(); });
    }
}

void ResultsDetailsView::FinishPendingFill()
{
    while (sliced_) ContinueSlicedFill(true);
    while (!tail_.empty()) {
        std::function<void()> step = std::move(tail_.front());
        tail_.pop_front();
        step();
        while (sliced_) ContinueSlicedFill(true);
    }
}

bool ResultsDetailsView::FillDetailsRows(const QList<FoundFileInfo*>& children, DetailsFill how, qint64 folderId)
{
    const uint8_t fs = window_.SourceFileSystem();
    const int mode = how == DetailsFill::FileList ? 2 : how == DetailsFill::Filtered ? 3 : 1;
    const bool progress =
        how == DetailsFill::Normal || how == DetailsFill::RootChildren || how == DetailsFill::FileList;
    // The filtered fill and the fill of a previewed item's folder process no events.
    const bool events = progress;
    QProgressBar* bar = window_.ToolBar().ThumbProgressBar();
    if (progress) {
        bar->show();
        bar->reset();
        bar->setMaximum(int(std::min<qsizetype>(children.size(), INT_MAX)));
    }
    // The rows join the view at the end, already in the order the view
    // sorts them in: a view that grows at each turn of the event loop lays
    // all its rows out again each time, and sorts them all again.
    const int column = view_->header()->sortIndicatorSection();
    const bool sorts = !views_.CoverFlowActive() && column >= 0 && column < view_->columnCount();
    SortedRows rows(sorts ? column : -1, view_->header()->sortIndicatorOrder(), children.size());
    // Events run at the checkpoints, and with them any slot. A slot that
    // started another fill, reset the window or filled the view makes this
    // fill stop before it reads another record: the later fill's rows are
    // the ones shown.
    const uint64_t fill = ++fillCount_;
    qsizetype inView = 0;
    auto superseded = [&] {
        return fillCount_ != fill || !GlobalApp::ViewFilling || view_->topLevelItemCount() != inView;
    };
    // False, once the view is left as the later fill or the reset set it.
    auto stillOurs = [&] {
        if (!superseded()) return true;
        // The later fill has hidden the bar and set the view up, or a reset
        // has ended fills and emptied the view.
        if (progress && !GlobalApp::ViewFilling) bar->hide();
        if (fillCount_ == fill && view_->topLevelItemCount() == 0) EndDetailsRows();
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
            const int64_t key = window_.ListMode() == 3 && f->MatchesFilter ? f->ParentId : unmarkedKey;
            if (key != folderId) continue;
            break;
        }
        }
        // The file list names a file by the text kept for its file-list id.
        // Its record is the store's own item, so its check code and dates
        // are read from it directly.
        const QString name = mode == 2 ? session_.Store().TextById(f->FileListId) : ShownName(f->Name);
        if (first && mode != 2) views_.FlowCaption->setText(name);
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
        view_->addTopLevelItems(part);
        inView += part.size();
    }
    if (rows.Sorting()) EndSortedDetailsRows();
    else EndDetailsRows();
    if (progress) bar->hide();
    // The view lays all its rows out once, in a turn of its own, before the
    // selection scrolls to one.
    if (events && inView > kRowsPerInsert) {
        if (!runEvents()) return false;
        view_->doItemsLayout();
        if (!runEvents()) return false;
    }
    return true;
}

// ---- The three fillers ----

int64_t ResultsDetailsView::HoldButtonsForFolder(QTreeWidgetItem* folder)
{
    GlobalApp::ViewFilling = true;
    const int64_t id = folderitem::Id(folder);
    views_.ShownFolderId = uint64_t(id);
    views_.SetViewButtonsEnabled(false);
    window_.ToolBar().BackButton()->setEnabled(false);
    return id;
}

void ResultsDetailsView::ShowRightTreeWidgetItem(QTreeWidgetItem* folder)
{
    if (!folder) return;
    StartFill();
    if (views_.DetailsActive() || views_.CoverFlowActive()) window_.PreviewPicture()->show();
    const int64_t id = HoldButtonsForFolder(folder);
    if (!FillDetailsRows(session_.Store().Children(id), DetailsFill::Normal, id)) return;
    ReselectDetailsItem();
    PictureForCategoryFolder(id);
    FinishFill();
}

void ResultsDetailsView::ShowFileListRightTreeItems(qint64 typeFolderId)
{
    GlobalApp::ViewFilling = true;
    BeginDetailsRows();
    // This fill leaves the buttons as they are, but events run during it:
    // Back would free the records it reads.
    const bool backWasEnabled = window_.ToolBar().BackButton()->isEnabled();
    window_.ToolBar().BackButton()->setEnabled(false);
    const bool done =
        FillDetailsRows(session_.Store().FileListItems(typeFolderId), DetailsFill::FileList, typeFolderId);
    if (backWasEnabled && !GlobalApp::WorkerRunning) window_.ToolBar().BackButton()->setEnabled(true);
    if (!done) return;
    ReselectDetailsItem();
    PictureForCategoryFolder(typeFolderId);
    GlobalApp::ViewFilling = false;
}

void ResultsDetailsView::ShowFilteredRightTreeItems(qint64 folderId)
{
    StartFill();
    if (views_.ColumnsActive() || views_.CoverFlowActive()) {
        window_.PreviewPicture()->clear();
        window_.PreviewPicture()->show();
    }
    view_->setFont(window_.ItemFont());
    GlobalApp::ViewFilling = true;
    views_.SetViewButtonsEnabled(false);
    window_.ToolBar().BackButton()->setEnabled(false);
    if (window_.TreeItemForId(folderId)) {
        if (!FillDetailsRows(session_.Store().Children(folderId), DetailsFill::Filtered, folderId)) return;
        ReselectDetailsItem();
        PictureForCategoryFolder(folderId);
    } else {
        EndDetailsRows();
    }
    FinishFill();
}

// ---- Folder rows of the file list ----

void ResultsDetailsView::ShowFolderRows(qint64 id)
{
    BeginDetailsRows();
    QList<QTreeWidgetItem*> rows;
    for (const FoundFileInfo* c : window_.ChildrenInMode(id))
        if (c && c->FileListState == 1 && c->IsFolder())
            rows.append(MakeFolderRow(ShownName(c->Name), c->FileListId, id, c->FileListCheck, true));
    view_->addTopLevelItems(rows);
    EndDetailsRows();
    ReselectDetailsItem();
    PictureForCategoryFolder(id);
}

void ResultsDetailsView::ShowTypeFolderRows(qint64 categoryId)
{
    BeginDetailsRows();
    QList<QTreeWidgetItem*> rows;
    for (int64_t t : session_.Store().TypeFoldersOfCategory(categoryId)) {
        // The type folder's own record, when the file list made one, holds
        // its check code; the last one met decides.
        uint8_t code = 0;
        bool found = false;
        session_.Store().ForEachChild(session_.Store().GetParentId(t, 2), [&](FoundFileInfo* c) {
            if (c->FileListId == t) {
                code = c->FileListCheck;
                found = true;
            }
            return true;
        });
        rows.append(MakeFolderRow(window_.GetExtensionName(uint(t)), t, categoryId, code, found));
    }
    view_->addTopLevelItems(rows);
    EndDetailsRows();
    ReselectDetailsItem();
    PictureForCategoryFolder(categoryId);
}

void ResultsDetailsView::ReselectDetailsItem()
{
    const int64_t selected = int64_t(views_.SelectedFileId);
    // Details rows have no children.
    QTreeWidgetItem* rows = view_->invisibleRootItem();
    for (int i = 0, n = rows->childCount(); i < n; ++i) {
        QTreeWidgetItem* row = rows->child(i);
        if (RowId(row) != selected) continue;
        row->setSelected(true);
        view_->scrollToItem(row);
        return;
    }
    if (QTreeWidgetItem* first = view_->topLevelItem(0)) {
        first->setSelected(true);
        views_.SelectedFileId = uint64_t(detailsrow::Id(first));
        view_->scrollToItem(first);
    }
}

// ---- The details view button ----

void ResultsDetailsView::OnDetailsViewClicked()
{
    if (!views_.SwitchView(ResultsViewState::View::Details)) return;
    window_.ToolBar().SetZoomVisible(false);
    window_.ClickToPreviewPicture()->hide();
    window_.ListPlaceholder()->hide();
    views_.ListWidget->clear();
    views_.ListWidget->hide();
    views_.FlowWidget->clear();
    views_.FlowWidget->hide();
    window_.PreviewFrame()->show();
    window_.PreviewPicture()->show();
    view_->show();

    views_.CurrentFolderItem = nullptr;
    for (QTreeWidgetItemIterator it(window_.LeftTree()); *it; ++it) {
        if ((*it)->isSelected()) {
            views_.CurrentFolderItem = *it;
            break;
        }
    }
    if (!views_.CurrentFolderItem) views_.CurrentFolderItem = window_.LeftTree()->topLevelItem(0);
    if (!views_.CurrentFolderItem) return;
    switch (window_.ListMode()) {
    case 1: ShowRightTreeWidgetItem(views_.CurrentFolderItem); break;
    case 2: ShowFileListFolder(views_.CurrentFolderItem); break;
    case 3: ShowFilteredRightTreeItems(folderitem::Id(views_.CurrentFolderItem)); break;
    default: break;
    }
}

void ResultsDetailsView::ShowFileListFolder(QTreeWidgetItem* folder)
{
    // Column 7 holds the file list's level: its root, a category, a type folder.
    const int64_t id = folderitem::Id(folder);
    switch (folderitem::Level(folder)) {
    case 0: ShowFolderRows(id); break;
    case 1: ShowTypeFolderRows(id); break;
    case 2: ShowFileListRightTreeItems(id); break;
    default: break;
    }
}

// ---- The first folder when a scan ends ----

void ResultsDetailsView::ShowRootChild()
{
    // Once the tree holds every folder, built in slices until then.
    window_.AfterFolderNotices([this] {
        // The scan has added its last item: every folder joins the tree first.
        window_.ProcessFolderNotices();
        if (session_.Store().ItemCount() == 0 || window_.LeftTree()->topLevelItemCount() == 0) return;
        rootFillSliced_ = false;
        SelectFirstRootFolder([this] { RootChildShownSteps(); });
    });
}

void ResultsDetailsView::RootChildShownSteps()
{
    // A large tree or root: each step in a turn of its own. Mode changes
    // wait until the normal tree's copy is whole.
    const bool sliced = rootFillSliced_ || TreeHoldsMore(window_.LeftTree(), kSlicedFillRows);
    std::deque<std::function<void()>> steps;
    steps.emplace_back([this] {
        window_.RecoverButton()->setEnabled(true);
        window_.ToolBar().RunButton()->setEnabled(true);
        window_.RecoverButton()->show();
        views_.SetViewButtonsEnabled(true);
        for (QPushButton* b : window_.ToolBar().ViewButtons())
            b->setChecked(b == window_.ToolBar().DetailsViewButton());
        for (QTreeWidgetItemIterator it(window_.LeftTree()); *it; ++it)
            if (IsCategoryFolder(folderitem::ParentId(*it))) (*it)->setExpanded(true);
    });
    steps.emplace_back([this] {
        if (!session_.HasSource()) {
            tail_.clear();
            return;
        }
        window_.SetListMode(1);
        if (!session_.Store().FoundItemAdded()) tail_.clear();
    });
    if (sliced) steps.emplace_back([this] { SaveNormalCopyStep(); });
    else steps.emplace_back([this] { window_.SaveNormalList(); });
    steps.emplace_back([this] { window_.ShowNormalMode(); });
    if (!sliced) {
        for (auto& step : steps) {
            tail_.push_back(std::move(step));
        }
        // The same steps, at once.
        while (!tail_.empty()) {
            std::function<void()> step = std::move(tail_.front());
            tail_.pop_front();
            step();
        }
        return;
    }
    for (auto& step : steps) tail_.push_back(std::move(step));
    if (!tailQueued_) {
        tailQueued_ = true;
        QTimer::singleShot(0, this, [this] { RunTailStep(); });
    }
}

void ResultsDetailsView::SelectFirstRootFolder(std::function<void()> then)
{
    const uint8_t fs = window_.SourceFileSystem();
    if (fs == 2 || fs == 3 || fs == 4) {
        ShowRootChildRightTreeItems(std::move(then));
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
             return folderitem::ParentId(i) == PhotosFolderId &&
                    ShortFolderName(i->text(0)).contains(QStringLiteral("JPEG"), Qt::CaseInsensitive);
         },
         true},
        {[](QTreeWidgetItem* i) {
             return folderitem::ParentId(i) == PhotosFolderId &&
                    ResultsPane::IsPreviewableExtension(ShortFolderName(i->text(0)));
         },
         true},
        {[](QTreeWidgetItem* i) { return folderitem::ParentId(i) == PhotosFolderId; }, false},
        {[](QTreeWidgetItem* i) {
             const int64_t parent = folderitem::ParentId(i);
             return parent == AudioFolderId || parent == VideoFolderId;
         },
         false},
    };
    for (const Pass& pass : passes) {
        for (QTreeWidgetItemIterator it(window_.LeftTree()); *it; ++it) {
            if (!pass.Fits(*it)) continue;
            (*it)->setSelected(true);
            ShowRightTreeWidgetItem(*it);
            if (pass.Preview) window_.PreviewFirstRawItem();
            then();
            return;
        }
    }
    then();
}

void ResultsDetailsView::ShowRootChildRightTreeItems(std::function<void()> then)
{
    StartFill();
    window_.PreviewPicture()->setPixmap(QPixmap());
    window_.PreviewPicture()->show();
    GlobalApp::ViewFilling = true;
    // The root: the FAT and NTFS roots have the parent 0, the exFAT root -1.
    QTreeWidgetItem* root = nullptr;
    for (QTreeWidgetItemIterator it(window_.LeftTree()); *it && !root; ++it)
        if (folderitem::HasRootParent(*it)) root = *it;
    if (!root) {
        EndDetailsRows();
        FinishFill();
        then();
        return;
    }
    const int64_t rootId = folderitem::Id(root);
    views_.ShownFolderId = uint64_t(rootId);
    views_.SetViewButtonsEnabled(false);
    window_.ToolBar().BackButton()->setEnabled(false);
    QCoreApplication::processEvents();
    window_.PreviewPicture()->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    window_.PreviewPicture()->show();
    const QList<FoundFileInfo*> children = session_.Store().Children(rootId);
    rootFillSliced_ = children.size() > kSlicedFillRows;
    if (rootFillSliced_) {
        StartSlicedFill(children, rootId, [this, then = std::move(then)](bool filled) {
            RootChildrenShown(filled);
            // The steps after it start in a turn of their own.
            tail_.emplace_back(then);
            if (!tailQueued_) {
                tailQueued_ = true;
                QTimer::singleShot(0, this, [this] { RunTailStep(); });
            }
        });
        return;
    }
    RootChildrenShown(FillDetailsRows(children, DetailsFill::RootChildren, rootId));
    then();
}

void ResultsDetailsView::RootChildrenShown(bool filled)
{
    // A later fill or a reset took over: it set the view.
    if (!filled) return;
    window_.PreviewPicture()->show();
    bool previewed = false;
    for (int64_t id : session_.Store().FirstJpegIds()) {
        if (id == 0 || !window_.ShowItemPreview(id)) continue;
        views_.SelectedFileId = uint64_t(id);
        const FoundFileInfo* f = session_.Store().Item(id);
        OpenFolderOfPreviewedItem(f ? f->ParentId : 0, id);
        previewed = true;
        break;
    }
    if (!previewed) {
        if (QTreeWidgetItem* first = view_->topLevelItem(0)) {
            first->setSelected(true);
            views_.SelectedFileId = uint64_t(detailsrow::Id(first));
            view_->scrollToItem(first);
        }
        window_.PreviewPicture()->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    }
    FinishFill();
}

void ResultsDetailsView::OpenFolderOfPreviewedItem(qint64 folderId, qint64 itemId)
{
    window_.LeftTree()->clearSelection();
    if (QTreeWidgetItem* folder = FirstTreeItemWithId(window_.LeftTree(), folderId)) {
        folder->setSelected(true);
        window_.LeftTree()->setCurrentItem(folder);
        folder->setExpanded(true);
        window_.LeftTree()->scrollToItem(folder);
        for (QTreeWidgetItem* up = folder->parent(); up; up = up->parent()) up->setExpanded(true);
        // The fill that just ended was of this folder: its rows are the
        // ones a fill would make again, which takes long in a large root.
        if (folderitem::Id(folder) == int64_t(views_.ShownFolderId)) KeepFolderRows();
        else ShowFolderRightTreeItems(folder);
    }
    view_->clearSelection();
    for (QTreeWidgetItemIterator it(view_); *it; ++it) {
        if (RowId(*it) != itemId) continue;
        (*it)->setSelected(true);
        view_->scrollToItem(*it);
        return;
    }
}

void ResultsDetailsView::KeepFolderRows()
{
    // What a fill does besides the rows.
    window_.StopMovieView();
    window_.MediaArea()->hide();
    window_.AudioPicture()->hide();
    window_.PreviewPicture()->setPixmap(QPixmap());
    window_.PreviewPicture()->show();
}

void ResultsDetailsView::ShowFolderRightTreeItems(QTreeWidgetItem* folder)
{
    if (!folder) return;
    StartFill();
    window_.PreviewPicture()->setPixmap(QPixmap());
    window_.PreviewPicture()->show();
    const int64_t id = HoldButtonsForFolder(folder);
    if (!FillDetailsRows(session_.Store().Children(id), DetailsFill::Folder, id)) return;
    FinishFill();
}

QString ResultsDetailsView::RowNameInMode(const FoundFileInfo& f, int mode, uint level) const
{
    if (mode != 2) return ShownName(f.Name);
    // The file list's categories and type folders are named as its folder rows are.
    if (level == 0) return ShownName(f.Name);
    if (level == 1) return window_.GetExtensionName(uint(f.FileListId));
    return session_.Store().TextById(f.FileListId);
}

void ResultsDetailsView::OrderLikeRows(QList<FoundFileInfo*>& items, int mode, uint level, uint8_t fs) const
{
    const int column = view_->header()->sortIndicatorSection();
    if (column < 0 || column >= view_->columnCount()) return;
    std::vector<FoundFileInfo*> listed;
    listed.reserve(size_t(items.size()));
    for (FoundFileInfo* f : items)
        if (f) listed.push_back(f);
    SortedRows rows(column, view_->header()->sortIndicatorOrder(), qsizetype(listed.size()));
    for (FoundFileInfo* f : listed) rows.Add(FieldsOf(*f, RowNameInMode(*f, mode, level), mode, fs, QIcon()));
    rows.Sort();
    items.clear();
    for (size_t at : rows.Order()) items.append(listed[at]);
}
