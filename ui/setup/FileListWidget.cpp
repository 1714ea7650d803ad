/*
 * Lists the formats of three groups in tables that open and close under their headings, and writes
 * the user's ticks back to the header records. The photo, audio and video slots pass an index to
 * shared methods, which take the table, box and remembered id from an array of Group entries.
 * RefreshTables has to fill the tables before the group boxes mean anything, since their state is
 * counted from the rows. A click on a row first stores the row's format id, then changes the
 * record with that id. ApplyFormatSelection carries the working list over to the active one.
 */
#include "ui/setup/FileListWidget.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/MacFonts.h"
#include "app/shared/MacStyle.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "ui/setup/FormatIcons.h"
#include "ui_FileListWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {

// The QuickTime variants share the id-37 parser; they have no rows and follow
// that record when the choice is applied.
constexpr uint8_t kQuickTimeId = 37;
// Both ends count: 38 and 46 are variants, while 37, the record they follow, is not.
bool IsQuickTimeVariant(uint8_t id) { return id >= 38 && id <= 46; }

// A text that fills its whole field has no terminating zero, so strnlen is bounded by the field's
// size and the read stays inside the record.
QString HeaderText(const char* field, size_t size)
{
    return QString::fromLatin1(field, qsizetype(strnlen(field, size)));
}

// Works out a group box from the rows: 3 of 5 ticked gives partly checked, 5 of 5 gives checked.
Qt::CheckState TableGroupState(const QTableWidget* table)
{
    int rows = 0;
    int checked = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (!item) break;
        ++rows;
        // A row without a check state counts as a row but not as ticked, so a table holding one is
        // partly checked at best.
        if (item->data(Qt::CheckStateRole).isValid() && item->checkState() == Qt::Checked) ++checked;
    }
    // Tested first, so that an empty table (0 of 0) comes out unchecked and not checked.
    if (checked == 0) return Qt::Unchecked;
    return checked < rows ? Qt::PartiallyChecked : Qt::Checked;
}

}  // namespace

// What the shared methods need to handle one group. The pointers are borrowed: the widgets belong
// to their Qt parents and SelectedId points at a field of the page itself.
struct FileListWidget::Group {
    QTableWidget* Table;
    QFrame* Frame;
    QPushButton* Button;
    QCheckBox* Box;
    uint8_t Code;
    // Points at PhotoSelectedId, AudioSelectedId or VideoSelectedId; the item slot writes it and
    // the cell slot reads it.
    int* SelectedId;
    bool SkipVariants;
    // Object name of the matching box in the task window. SyncKindCheckBox finds the box by this
    // text, so it has to change with the name in that window's form.
    const char* KindBox;

    // Decides whether a record gets a row. With SkipVariants set, as for video, id 37 is listed
    // and ids 38 to 46 are not.
    bool Lists(const HeaderRecord& r) const
    {
        return r.Group == Code && !(SkipVariants && IsQuickTimeVariant(r.FormatId));
    }
};

// The enum values 0, 1 and 2 are positions in the array the constructor builds, so the two orders
// have to agree.
FileListWidget::Group& FileListWidget::GroupOf(GroupIndex index) { return groups_[index]; }

// The order is fixed: setupUi makes the frames and boxes, BuildLayout makes the tables, and the
// Group array copies the pointers to both. SetUpTables then works through that array.
FileListWidget::FileListWidget(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::FileListWidget>())
{
    ui_->setupUi(this);
    BuildLayout();
    groups_.reset(new Group[3]{
        {PhotoTable, ui_->PhotoFrame, ui_->PhotoGroupButton, ui_->PhotoCheckBox, kRecordGroupPhoto, &PhotoSelectedId,
         false, "PhotoCheckBox"},
        {AudioTable, ui_->AudioFrame, ui_->AudioGroupButton, ui_->AudioCheckBox, kRecordGroupAudio, &AudioSelectedId,
         false, "AudioCheckBox"},
        {VideoTable, ui_->VideoFrame, ui_->VideoGroupButton, ui_->VideoCheckBox, kRecordGroupVideo, &VideoSelectedId,
         true, "VideoCheckBox"},
    });
    SetUpTables();
}

// Defined here because Group and the form class are incomplete types in the header, and unique_ptr
// needs the whole type to delete it.
FileListWidget::~FileListWidget() = default;

// Moves the form's frames onto one panel inside a scroll area and puts each table directly under
// its frame.
void FileListWidget::BuildLayout()
{
    ScrollArea = new QScrollArea(this);
    ScrollArea->setGeometry(5, 5, 410, 400);
    ScrollArea->setFrameShape(QFrame::NoFrame);
    ScrollArea->setFocusPolicy(Qt::NoFocus);
    // The panel keeps the size ResizeContent gives it; a resizable one would be fitted to the
    // viewport.
    ScrollArea->setWidgetResizable(false);
    // Has no parent until setWidget below hands it to the scroll area, which then owns it.
    ContentPanel = new QLabel;
    ContentPanel->setAutoFillBackground(true);

    PhotoTable = new QTableWidget(ContentPanel);
    AudioTable = new QTableWidget(ContentPanel);
    VideoTable = new QTableWidget(ContentPanel);

    auto* layout = new QVBoxLayout(ContentPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each group is a column of its own without spacing. A hidden table takes no room in the
    // layout, so a closed group leaves no gap.
    auto addRow = [layout](QWidget* top, QWidget* table) {
        auto* sub = new QVBoxLayout;
        sub->setContentsMargins(0, 0, 0, 0);
        sub->setSpacing(0);
        sub->addWidget(top);
        if (table) sub->addWidget(table);
        layout->addLayout(sub);
    };
    addRow(ui_->InformationFrame, nullptr);
    addRow(ui_->PhotoFrame, PhotoTable);
    addRow(ui_->AudioFrame, AudioTable);
    addRow(ui_->VideoFrame, VideoTable);
    ScrollArea->setWidget(ContentPanel);
}

void FileListWidget::SetUpTables()
{
    const QString sheet =
        QStringLiteral("QTableView::indicator:checked {image: url(:/images/Resources/img_SelectCheckBox.png);}"
                       "QTableView::indicator:unchecked {image: url(:/images/Resources/img_UnSelectCheckBox.png);}"
                       "QTableView::indicator:indeterminate {image: url(:/images/img_PartiallyChecked.png);}");
    for (GroupIndex index : {Photo, Audio, Video}) {
        Group& g = GroupOf(index);
        QTableWidget* table = g.Table;
        // ToggleTable adds and subtracts kTableHeight, so the real height of a table must stay
        // equal to that constant.
        table->setFixedSize(g.Frame->width(), kTableHeight);
        table->setFrameShape(QFrame::NoFrame);
        table->setFocusPolicy(Qt::StrongFocus);
        table->setFont(MacPointFont(QStringLiteral("Lucida Grande"), 11));
        table->setColumnCount(4);
        // The visible columns take 222 + 85 + 85 = 392 pixels of the scroll area's 410.
        table->setColumnWidth(0, 222);
        table->setColumnWidth(1, 85);
        table->setColumnWidth(2, 85);
        // Holds the format id as text, which RememberSelectedId reads back.
        table->setColumnHidden(3, true);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->setStyleSheet(sheet);
        MacStyle::ApplyToView(table);
        table->hide();
    }
    for (QTableWidget* table : {AudioTable, VideoTable})
        table->setHorizontalHeaderLabels({tr("File Type"), tr("Extension"), tr("Size(KB)"), tr("Id")});

    connect(ui_->PhotoGroupButton, &QPushButton::clicked, this, &FileListWidget::OnPhotoButtonClicked);
    connect(ui_->AudioGroupButton, &QPushButton::clicked, this, &FileListWidget::OnAudioButtonClicked);
    connect(ui_->VideoGroupButton, &QPushButton::clicked, this, &FileListWidget::OnVideoButtonClicked);
    // clicked is not emitted by setCheckState, so the boxes can be set from code without running
    // these slots.
    connect(ui_->PhotoCheckBox, &QCheckBox::clicked, this, &FileListWidget::OnPhotoChecked);
    connect(ui_->AudioCheckBox, &QCheckBox::clicked, this, &FileListWidget::OnAudioChecked);
    connect(ui_->VideoCheckBox, &QCheckBox::clicked, this, &FileListWidget::OnVideoChecked);
    // For one click QTableWidget emits itemClicked before cellClicked. The item slots connected
    // below have therefore stored the row's format id by the time these slots look the record up,
    // whatever the order of the connections.
    connect(PhotoTable, &QTableWidget::cellClicked, this, &FileListWidget::PhotoUpdateHeaderList);
    connect(AudioTable, &QTableWidget::cellClicked, this, &FileListWidget::AudioUpdateHeaderList);
    connect(VideoTable, &QTableWidget::cellClicked, this, &FileListWidget::VideoUpdateHeaderList);
    connect(PhotoTable, &QTableWidget::itemClicked, this, &FileListWidget::OnPhotoItemSelectionChanged);
    connect(AudioTable, &QTableWidget::itemClicked, this, &FileListWidget::OnAudioItemSelectionChanged);
    connect(VideoTable, &QTableWidget::itemClicked, this, &FileListWidget::OnVideoItemSelectionChanged);
}

// The leading :: picks the free function; without it the method would call itself.
void FileListWidget::LoadHeaderFile() { ::LoadHeaderFile(); }

QIcon FileListWidget::FormatIcon(uint8_t formatId) { return FormatIconFor(formatId, FormatIconTable::ScanSettings); }

// Works in two passes: the first collects and sorts the listed records, the second looks each one
// up again by id and builds its row. The records are only read.
void FileListWidget::FillTable(GroupIndex index)
{
    Group& g = GroupOf(index);
    // Sorted by description, compared by UTF-16 code units (capitals first);
    // records with equal descriptions come out later-in-the-file first.
    struct Entry {
        QString Key;
        uint8_t Id;
        int Order;
    };
    std::vector<Entry> entries;
    int order = 0;
    for (const HeaderRecord* r = GlobalApp::HeaderRecords; r; r = r->Next, ++order)
        if (g.Lists(*r)) entries.push_back({HeaderText(r->Description, sizeof r->Description), r->FormatId, order});
    // Order makes the sort total, so std::sort, which is not stable, still gives a repeatable
    // result: equal names at positions 4 and 9 come out as 9, then 4.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.Key != b.Key) return a.Key < b.Key;
        return a.Order > b.Order;
    });

    QTableWidget* table = g.Table;
    table->clearContents();
    table->setRowCount(0);
    for (const Entry& entry : entries) {
        const HeaderRecord* r = GlobalApp::HeaderRecords;
        while (r && !(g.Lists(*r) && r->FormatId == entry.Id)) r = r->Next;
        if (!r) continue;
        const int row = table->rowCount();
        table->insertRow(row);
        auto* name = new QTableWidgetItem(HeaderText(r->Description, sizeof r->Description));
        name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Any other value leaves the item with no check state and thus no box to tick; the code
        // that reads the rows tests for this.
        if (r->IsEnabled == 1) name->setCheckState(Qt::Checked);
        else if (r->IsEnabled == 0) name->setCheckState(Qt::Unchecked);
        name->setIcon(FormatIcon(r->FormatId));
        QString size;
        // A value other than 0 or 1 leaves the size cell blank.
        if (r->ExactSize == 1) size = tr("Exact Size");
        else if (r->ExactSize == 0) size = QString::number(r->FixedSize);
        const Qt::ItemFlags plain = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        auto* extension = new QTableWidgetItem(HeaderText(r->TypeLabel, sizeof r->TypeLabel));
        auto* sizeItem = new QTableWidgetItem(size);
        auto* id = new QTableWidgetItem(QString::number(r->FormatId));
        for (QTableWidgetItem* item : {extension, sizeItem, id}) item->setFlags(plain);
        table->setItem(row, 0, name);
        table->setItem(row, 1, extension);
        table->setItem(row, 2, sizeItem);
        table->setItem(row, 3, id);
    }
    table->setHorizontalHeaderLabels({tr("File Type"), tr("Extension"), tr("Size(KB)"), tr("Id")});
}

void FileListWidget::FillPhotoTable() { FillTable(Photo); }
void FileListWidget::FillAudioTable() { FillTable(Audio); }
void FileListWidget::FillVideoTable() { FillTable(Video); }

// The scroll area does not size the panel, so each change of contentHeight_ has to be followed by
// this call.
void FileListWidget::ResizeContent() { ContentPanel->setFixedSize(contentWidth_, contentHeight_); }

// Opens a closed table or closes an open one, then closes whichever other is open. With frames 160
// pixels high in all and photo open, the height is 410; opening audio makes it 660, and closing
// photo brings it back to 410.
void FileListWidget::ToggleTable(GroupIndex index)
{
    auto collapse = [this](Group& g) {
        contentHeight_ -= kTableHeight;
        ResizeContent();
        g.Button->setChecked(false);
        g.Table->hide();
    };
    Group& g = GroupOf(index);
    // isVisibleTo asks whether the table would show if the page did. isVisible would be false for
    // an open table whenever the page itself is hidden.
    if (g.Table->isVisibleTo(this)) {
        collapse(g);
    } else {
        contentHeight_ += kTableHeight;
        ResizeContent();
        g.Button->setChecked(true);
        g.Table->show();
    }
    // At most one table is open.
    for (GroupIndex other : {Photo, Audio, Video})
        if (other != index && GroupOf(other).Table->isVisibleTo(this)) collapse(GroupOf(other));
}

void FileListWidget::OnPhotoButtonClicked() { ToggleTable(Photo); }
void FileListWidget::OnAudioButtonClicked() { ToggleTable(Audio); }
void FileListWidget::OnVideoButtonClicked() { ToggleTable(Video); }

void FileListWidget::SetGroupChecked(GroupIndex index, bool checked)
{
    Group& g = GroupOf(index);
    // A box that has once been partly checked steps through three states, so a click on it when
    // empty stops at the partial one. Setting the state outright turns that into fully checked.
    g.Box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // Every record of the group, those without a row included.
    for (HeaderRecord* r = GlobalApp::HeaderRecords; r; r = r->Next)
        if (r->Group == g.Code) r->IsEnabled = checked ? 1 : 0;
    // Changing an item from code emits no cellClicked, so UpdateRecordFromRow does not run for
    // these rows.
    for (int row = 0; row < g.Table->rowCount(); ++row)
        if (QTableWidgetItem* item = g.Table->item(row, 0)) item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void FileListWidget::OnPhotoChecked(bool checked) { SetGroupChecked(Photo, checked); }
void FileListWidget::OnAudioChecked(bool checked) { SetGroupChecked(Audio, checked); }
void FileListWidget::OnVideoChecked(bool checked) { SetGroupChecked(Video, checked); }

// Takes the row from the table's selection and its id from hidden column 3. The id is reset to 0
// first, so a click that leaves nothing selected does not keep the previous row's id.
void FileListWidget::RememberSelectedId(GroupIndex index, QTableWidgetItem* item)
{
    if (!item) return;
    Group& g = GroupOf(index);
    *g.SelectedId = 0;
    const QList<QTableWidgetItem*> selected = g.Table->selectedItems();
    if (selected.isEmpty()) return;
    const QTableWidgetItem* id = g.Table->item(selected.first()->row(), 3);
    if (id && !id->text().isEmpty()) *g.SelectedId = id->text().toInt();
}

void FileListWidget::OnPhotoItemSelectionChanged(QTableWidgetItem* item) { RememberSelectedId(Photo, item); }
void FileListWidget::OnAudioItemSelectionChanged(QTableWidgetItem* item) { RememberSelectedId(Audio, item); }
void FileListWidget::OnVideoItemSelectionChanged(QTableWidgetItem* item) { RememberSelectedId(Video, item); }

// Copies a row's tick into its record after a click in the first column. The record is found by
// the remembered id, and the group box is then counted afresh: clearing 1 of 6 ticks turns it from
// checked to partly checked.
void FileListWidget::UpdateRecordFromRow(GroupIndex index, int row, int column)
{
    if (column != 0) return;
    Group& g = GroupOf(index);
    const QTableWidgetItem* item = g.Table->item(row, 0);
    if (!item) return;
    HeaderRecord* r = GlobalApp::HeaderRecords;
    while (r && r->FormatId != *g.SelectedId) r = r->Next;
    if (r && item->data(Qt::CheckStateRole).isValid()) {
        if (item->checkState() == Qt::Checked) r->IsEnabled = 1;
        else if (item->checkState() == Qt::Unchecked) r->IsEnabled = 0;
    }
    g.Box->setCheckState(TableGroupState(g.Table));
}

void FileListWidget::PhotoUpdateHeaderList(int row, int column) { UpdateRecordFromRow(Photo, row, column); }
void FileListWidget::AudioUpdateHeaderList(int row, int column) { UpdateRecordFromRow(Audio, row, column); }
void FileListWidget::VideoUpdateHeaderList(int row, int column) { UpdateRecordFromRow(Video, row, column); }

// Counts table rows and not records, so the tables must have been filled before.
void FileListWidget::UpdateGroupCheckBoxes()
{
    for (GroupIndex index : {Photo, Audio, Video})
        GroupOf(index).Box->setCheckState(TableGroupState(GroupOf(index).Table));
}

void FileListWidget::RefreshTables()
{
    FillPhotoTable();
    FillAudioTable();
    FillVideoTable();
    contentWidth_ = ui_->PhotoFrame->width();
    // The height with all three tables closed; ToggleTable adds 250 for the one it opens.
    contentHeight_ = ui_->PhotoFrame->height() + ui_->InformationFrame->height() + ui_->AudioFrame->height() +
                     ui_->VideoFrame->height();
    ResizeContent();
    ui_->PhotoGroupButton->setChecked(true);
    ui_->AudioGroupButton->setChecked(false);
    ui_->VideoGroupButton->setChecked(false);
    // Hidden before the toggle below, because ToggleTable would close a photo table that it found
    // open.
    PhotoTable->hide();
    AudioTable->hide();
    VideoTable->hide();
    OnPhotoButtonClicked();
    UpdateGroupCheckBoxes();
}

// Brings the variants into line with id 37, then rebuilds the active list's flags by matching
// format ids. An enabled record with no active counterpart is passed over.
void FileListWidget::ApplyFormatSelection()
{
    // Variants placed before the first enabled QuickTime record stay off.
    bool carry = false;
    // In the file order 38, 37 (enabled), 39, the first variant goes off and the last goes on.
    for (HeaderRecord* r = GlobalApp::HeaderRecords; r; r = r->Next) {
        if (r->FormatId == kQuickTimeId && r->IsEnabled) carry = true;
        if (IsQuickTimeVariant(r->FormatId)) r->IsEnabled = carry ? 1 : 0;
    }
    // Cleared first, so that an active record ends up off when its working record is off or
    // absent.
    for (HeaderRecord* a = GlobalApp::ActiveHeaderRecords; a; a = a->Next) a->IsEnabled = 0;
    for (const HeaderRecord* r = GlobalApp::HeaderRecords; r; r = r->Next) {
        if (!r->IsEnabled) continue;
        HeaderRecord* a = GlobalApp::ActiveHeaderRecords;
        while (a && a->FormatId != r->FormatId) a = a->Next;
        if (a) a->IsEnabled = 1;
    }
    SyncPhotoKindCheckBox();
    SyncVideoKindCheckBox();
    SyncAudioKindCheckBox();
}

// The state comes from this page's table, the box from the recovery window or, failing that, the
// resume window. With neither visible nothing changes.
void FileListWidget::SyncKindCheckBox(GroupIndex index)
{
    QWidget* window = FirstVisibleWindowOf({"PhotoRecoveryWindow", "ResumeRecoveryWindow"});
    if (!window) return;
    Group& g = GroupOf(index);
    // Setting the state runs none of the window's click slots, so the lists
    // are not touched again.
    if (auto* box = window->findChild<QCheckBox*>(QLatin1String(g.KindBox)))
        box->setCheckState(TableGroupState(g.Table));
}

void FileListWidget::SyncPhotoKindCheckBox() { SyncKindCheckBox(Photo); }
void FileListWidget::SyncAudioKindCheckBox() { SyncKindCheckBox(Audio); }
void FileListWidget::SyncVideoKindCheckBox() { SyncKindCheckBox(Video); }

// The names are tried in turn, so a visible match for the first wins over one for the second
// wherever they stand among the widgets. inherits also accepts subclasses.
QWidget* FirstVisibleWindowOf(std::initializer_list<const char*> classNames)
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (const char* name : classNames)
        for (QWidget* w : widgets)
            if (w->isVisible() && (w->inherits(name) || w->objectName() == QLatin1String(name))) return w;
    return nullptr;
}
