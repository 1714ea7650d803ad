/*
 * Drives the preferences page that adds, resizes and removes file format records. The Add Header
 * tab is handed to an embedded host widget. On the Edit Header tab a click on a row sets
 * SelectedId and SelectedRow, which the size edit and the removal then work on, so a click has to
 * come first. Both read the records from the file again, change them, rewrite the file and call
 * LoadHeaderFile() only when the rewrite succeeded.
 */
#include "prefs/AdvancePreference.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/MacStyle.h"
#include "carving/headers/HeaderFile.h"
#include "prefs/HeaderFileRewrite.h"
#include "ui/setup/FormatIcons.h"
#include "ui/setup/headers/AddHeaderHostWdgt.h"
#include "ui_AdvancePreferenceWdgt.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstring>

namespace {

// The record the current size edit applies to; cleared before each lookup,
// so a lookup that finds nothing never leaves an old record behind.
HeaderRecord* g_selectedHeaderRecord = nullptr;

QString FieldText(const char* field, size_t size)
{
    // strnlen stops at the array's size, so a field that fills its array without a terminator is
    // not read past its end.
    return QString::fromLatin1(field, qsizetype(strnlen(field, size)));
}

QTableWidgetItem* PlainItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Leaving out ItemIsEditable keeps the cell read-only while it can still be selected.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

AdvancePreference::AdvancePreference(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::AdvancePreferenceWdgt>())
{
    ui_->setupUi(this);
    QTableWidget* table = ui_->tableWidget;
    table->setColumnCount(4);
    table->setColumnWidth(0, 225);
    table->setColumnWidth(1, 85);
    table->setColumnWidth(2, 85);
    // The hidden fourth column carries each row's format id, which OnItemSelectionChanged reads
    // back.
    table->setColumnHidden(3, true);
    MacStyle::ApplyToView(table);
    MacStyle::ApplyTo(table->horizontalHeader());
    MacStyle::ApplyTo(table->verticalHeader());
    QFont font(QStringLiteral("Lucida Grande"));
    font.setPixelSize(11);
    table->setFont(font);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // Tied to clicks rather than to selection changes, so clearSelection() in BackToIdle does not
    // run the slot again.
    connect(table, &QTableWidget::itemClicked, this, &AdvancePreference::OnItemSelectionChanged);
    connect(ui_->EditSizeButton, &QPushButton::clicked, this, &AdvancePreference::OnEditSize);
    connect(ui_->RemoveButton, &QPushButton::clicked, this, &AdvancePreference::OnRemoveHeaderListEntry);
    // The page listens to its own signal: ApplyNewSize emits it after a successful save, and this
    // connection is what updates the size cell.
    connect(this, &AdvancePreference::EditHeaderListSize, this, &AdvancePreference::AppendSizeInHeader);

    // The add-header host takes the tab: its choice, its two forms and the add
    // itself; the window's Add Header button stands in for its own.
    addHost_ = new AddHeaderHostWdgt(ui_->frame);
    // The layout and the host belong to the frame through Qt's parent tree, so addHost_ is a plain
    // pointer and is not deleted here.
    auto* frameLayout = new QVBoxLayout(ui_->frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(addHost_);
    addHost_->AddHeaderButton()->hide();

    connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &AdvancePreference::OnTabWidgetClicked);
    ResetAddHeaderTab();
    BackToIdle();
    ui_->NewSizeComboBox->addItems({QStringLiteral("KB"), QStringLiteral("MB")});
    ui_->NewSizeComboBox->setCurrentIndex(0);
}

// Defined here, where the generated Ui class is complete; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
AdvancePreference::~AdvancePreference() = default;

ManuallyAddHeaderWdgt* AdvancePreference::ManualAddWidget() const { return addHost_->ManualForm(); }
AddHeaderAdvancedWdgt* AdvancePreference::AdvancedAddWidget() const { return addHost_->SampleForm(); }
QRadioButton* AdvancePreference::DonotKnowRadioButton() const { return addHost_->DonotKnowRadioButton(); }
QRadioButton* AdvancePreference::KnowRadioButton() const { return addHost_->KnowRadioButton(); }

QIcon AdvancePreference::FormatIcon(uint8_t formatId) { return FormatIconFor(formatId, FormatIconTable::HeaderList); }

void AdvancePreference::SetBoxRunner(const AddHeaderBoxRunner& runner)
{
    // The runner is kept for the page's own boxes and passed on to the host, so both show their
    // messages the same way.
    runBox_ = runner;
    addHost_->SetBoxRunner(runner);
}

void AdvancePreference::ShowSizeWidgets(bool shown)
{
    ui_->NewSizeLabel->setVisible(shown);
    ui_->NewSizelineEdit->setVisible(shown);
    ui_->NewSizeComboBox->setVisible(shown);
}

// Hides the size fields and disables both buttons, so neither action can be started until a row is
// clicked again. SelectedId and SelectedRow keep their values.
void AdvancePreference::BackToIdle()
{
    ShowSizeWidgets(false);
    ui_->EditSizeButton->setEnabled(false);
    ui_->RemoveButton->setEnabled(false);
    ui_->tableWidget->clearSelection();
}

void AdvancePreference::Warn(const QString& text, const QString& informative)
{
    QMessageBox box(QMessageBox::Warning, tr("Kestrin Vorlane"), text, QMessageBox::Ok, this);
    box.setInformativeText(informative);
    runBox_(box);
}

void AdvancePreference::FillHeaderTable()
{
    QTableWidget* table = ui_->tableWidget;
    table->setIconSize(QSize(16, 16));
    // Dropping all rows deletes the old items, so the table is rebuilt from nothing and row
    // numbers from before are no longer valid.
    table->setRowCount(0);
    table->clearContents();
    for (const HeaderRecord& r : ReloadHeaderRecords(GlobalApp::HeaderFilePath)) {
        // Records with an exact size are not listed, so a row number is not an index into the
        // records; the id in column 3 links the two.
        if (r.ExactSize != 0) continue;
        const int row = table->rowCount();
        table->insertRow(row);
        QTableWidgetItem* name = PlainItem(FieldText(r.Description, sizeof r.Description));
        name->setIcon(FormatIcon(r.FormatId));
        QTableWidgetItem* extension = PlainItem(FieldText(r.TypeLabel, sizeof r.TypeLabel));
        QTableWidgetItem* size = PlainItem(QString::number(r.FixedSize));
        for (QTableWidgetItem* item : {name, extension, size}) item->setSizeHint(QSize(24, 24));
        table->setItem(row, 0, name);
        table->setItem(row, 1, extension);
        table->setItem(row, 2, size);
        table->setItem(row, 3, PlainItem(QString::number(r.FormatId)));
    }
    table->setHorizontalHeaderLabels({tr("File Type"), tr("Extension"), tr("Size(KB)"), tr("Id")});
}

void AdvancePreference::OnItemSelectionChanged(QTableWidgetItem* item)
{
    if (!item) return;
    // Reset before the row is read, so a row without an id does not leave the previous one
    // selected.
    SelectedId = 0;
    const QList<QTableWidgetItem*> selected = ui_->tableWidget->selectedItems();
    if (selected.isEmpty()) return;
    SelectedRow = selected.first()->row();
    const QTableWidgetItem* id = ui_->tableWidget->item(SelectedRow, 3);
    if (id && !id->text().isEmpty()) SelectedId = id->text().toInt();
    int32_t size = 0;
    for (const HeaderRecord& r : ReloadHeaderRecords(GlobalApp::HeaderFilePath)) {
        if (r.FormatId != SelectedId) continue;
        size = r.FixedSize;
        // The first record with the id decides: Remove is offered only when it has no exact size.
        // If no record matches, the button keeps its state and the size shown is 0.
        ui_->RemoveButton->setEnabled(r.ExactSize == 0);
        break;
    }
    ui_->EditSizeButton->setEnabled(true);
    ui_->NewSizelineEdit->setText(QString::number(size));
    ui_->NewSizeComboBox->setCurrentIndex(0);
    ShowSizeWidgets(true);
}

bool AdvancePreference::ApplyNewSize()
{
    const bool inMb = ui_->NewSizeComboBox->currentText() == QLatin1String("MB");
    const QString text = ui_->NewSizelineEdit->text();
    // Whole KB only: a sign, a fraction or letters are no size.
    bool digits = !text.isEmpty();
    for (QChar c : text) digits = digits && c >= u'0' && c <= u'9';
    // Text that is not all digits becomes 0 and falls below the lower bound, so one range test
    // refuses both bad text and bad sizes.
    const uint64_t kb = digits ? AddHeaderCommon::SizeInKb(text, inMb) : 0;
    if (kb < 1 || kb > AddHeaderCommon::kMaxFixedSizeKb) {
        QMessageBox box(QMessageBox::Information, tr("Kestrin Vorlane"),
                        tr("\nPlease enter file size between 1 KB and 2048 MB"), QMessageBox::Ok, this);
        runBox_(box);
        return false;
    }
    // Works on a fresh copy from the file, since the whole set is written back and not just the
    // edited record.
    std::vector<HeaderRecord> records = ReloadHeaderRecords(GlobalApp::HeaderFilePath);
    g_selectedHeaderRecord = nullptr;
    for (HeaderRecord& r : records)
        if (r.FormatId == SelectedId) {
            // Points into the local vector, so it is valid only while records lives and is not
            // resized; it is cleared again right after the size is stored.
            g_selectedHeaderRecord = &r;
            break;
        }
    // Nothing to change: the file is not touched.
    if (!g_selectedHeaderRecord) return false;
    g_selectedHeaderRecord->FixedSize = int32_t(kb);
    g_selectedHeaderRecord = nullptr;
    QString error;
    if (!RewriteHeaderFile(GlobalApp::HeaderFilePath, records, &error)) {
        // The old file stands, and so does the size cell.
        Warn(tr("\nThe new size could not be saved."), error);
        return false;
    }
    // The loaded lists are refreshed before the signal goes out, so a listener already finds the
    // new size in them.
    LoadHeaderFile();
    // The page's own slot runs within this emit, while SelectedRow still names the edited row.
    emit EditHeaderListSize(kb);
    return true;
}

void AdvancePreference::OnEditSize()
{
    // After a refused or failed edit the fields stay open with the typed text, so the user can
    // correct it.
    if (ApplyNewSize()) BackToIdle();
}

void AdvancePreference::AppendSizeInHeader(qulonglong sizeKb)
{
    // setItem takes ownership of the new item and deletes the one it replaces, so pointers to the
    // old size cell become invalid.
    ui_->tableWidget->setItem(SelectedRow, 2, PlainItem(QString::number(sizeKb)));
    ui_->tableWidget->clearSelection();
    ui_->EditSizeButton->setEnabled(false);
}

void AdvancePreference::OnRemoveHeaderListEntry()
{
    std::vector<HeaderRecord> records = ReloadHeaderRecords(GlobalApp::HeaderFilePath);
    // Only a user format is removed; when none matches nothing is rewritten.
    if (RemoveUserRecord(records, SelectedId)) {
        QString error;
        // The lists are reloaded only after a successful rewrite; on failure the user is told why.
        if (RewriteHeaderFile(GlobalApp::HeaderFilePath, records, &error)) LoadHeaderFile();
        else Warn(tr("\nThe file type could not be removed."), error);
    }
    BackToIdle();
    emit AddButtonShown(false);
    // Removing a record shifts the rows below it, so the table is rebuilt from the file; after a
    // failed rewrite this shows the entry still present.
    FillHeaderTable();
}

void AdvancePreference::ResetAddHeaderTab() { addHost_->ShowStartingState(); }
void AdvancePreference::OnShowKnowWidget() { addHost_->OnShowKnowWidget(); }
void AdvancePreference::OnShowDontKnowWidget() { addHost_->OnShowDontKnowWidget(); }
bool AdvancePreference::AddNewHeader() { return addHost_->AddNewHeader(); }

void AdvancePreference::OnTabWidgetClicked(int index)
{
    if (index == 0) {
        emit AddButtonShown(true);
    } else if (index == 1) {
        // Each visit to the Edit Header tab starts without a selection and reads the file again,
        // so formats added on the other tab appear.
        BackToIdle();
        emit AddButtonShown(false);
        FillHeaderTable();
    }
}
