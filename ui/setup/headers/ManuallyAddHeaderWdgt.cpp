/*
 * Checks a hand-typed header field by field and, when everything holds, builds one record and
 * hands it to AppendUserHeader. The validators only limit typing; AddHeader makes the deciding
 * checks, stopping at the first failure with a message box and the form visible again. Nothing is
 * written until the last check has passed, and the question about a duplicate extension comes
 * after all the others, so the user is asked only about an entry that could be added.
 */
#include "ui/setup/headers/ManuallyAddHeaderWdgt.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/ProgramKeys.h"
#include "carving/headers/HeaderFile.h"
#include "ui_ManuallyAddHeader.h"

#include <QIntValidator>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <climits>

using namespace AddHeaderCommon;

ManuallyAddHeaderWdgt::ManuallyAddHeaderWdgt(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ManuallyAddHeader>())
{
    ui_->setupUi(this);
    // The range lets a minus sign through; SizeInKb gives 0 for such a text and AddHeader then
    // refuses it as too small.
    ui_->MaxFileSizeLineEdit->setValidator(new QIntValidator(INT_MIN, INT_MAX, this));
    ui_->AtOffsetLineEdit->setValidator(new QIntValidator(0, 511, this));
    ui_->HeaderLineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f ]+")), this));
    ui_->FileExtensionLineEdit->setMaxLength(10);
    ui_->MaxFileSizeLineEdit->setMaxLength(7);
    // Eight pairs of digits and the seven spaces between them make 23 characters.
    ui_->HeaderLineEdit->setMaxLength(23);
    QWidget::setTabOrder(ui_->SoftwareNameLineEdit, ui_->FileExtensionLineEdit);
    QWidget::setTabOrder(ui_->FileExtensionLineEdit, ui_->MaxFileSizeLineEdit);
    QWidget::setTabOrder(ui_->MaxFileSizeLineEdit, ui_->HeaderLineEdit);
    QWidget::setTabOrder(ui_->HeaderLineEdit, ui_->AtOffsetLineEdit);
    AddHeaderCommon::FillGroupAndUnitBoxes(ui_->GroupComboBox, ui_->SizeComboBox);
    ui_->GroupComboBox->setCurrentIndex(0);
    ui_->SizeComboBox->setCurrentIndex(0);
}

ManuallyAddHeaderWdgt::~ManuallyAddHeaderWdgt() = default;

void ManuallyAddHeaderWdgt::ResetForm()
{
    ui_->GroupComboBox->setCurrentIndex(0);
    ui_->SizeComboBox->setCurrentIndex(0);
    ui_->SoftwareNameLineEdit->clear();
    ui_->FileExtensionLineEdit->clear();
    ui_->MaxFileSizeLineEdit->clear();
    ui_->HeaderLineEdit->clear();
    ui_->AtOffsetLineEdit->clear();
}

void ManuallyAddHeaderWdgt::keyPressEvent(QKeyEvent* event)
{
    // Escape goes on to the host (which may close); every other key that
    // reaches the form itself, Return from a field among them, stops here.
    ProgramKeys::PassOnEscapeOnly(event);
}

std::vector<uint8_t> ManuallyAddHeaderWdgt::ParseHeaderText(const QString& text)
{
    // Single-digit groups or spaces in digit places are refused rather than
    // turned into bytes the user did not type.
    static const QRegularExpression kForm(QStringLiteral("^[0-9A-Fa-f]{2}( [0-9A-Fa-f]{2}){0,7} ?$"));
    std::vector<uint8_t> bytes;
    if (!kForm.match(text).hasMatch()) return bytes;
    // Each pair starts three characters after the last: "FF D8 FF" is read at 0, 3 and 6. For "FF
    // D8 " the loop stops at 6, so the trailing space adds no byte.
    for (qsizetype i = 0; i + 1 < text.size(); i += 3) bytes.push_back(uint8_t(text.mid(i, 2).toUInt(nullptr, 16)));
    return bytes;
}

// An empty field does not count as malformed here; AddHeader reports it earlier as a missing
// entry.
bool ManuallyAddHeaderWdgt::IsHeaderInvalid() const
{
    const QString text = ui_->HeaderLineEdit->text();
    return !text.isEmpty() && ParseHeaderText(text).empty();
}

bool ManuallyAddHeaderWdgt::ExtensionExists() const { return LabelExists(ui_->FileExtensionLineEdit->text()); }

void ManuallyAddHeaderWdgt::Refuse(const QString& text)
{
    QMessageBox box(QMessageBox::Information, tr("Kestrin Vorlane"), text, QMessageBox::Ok, this);
    RunBox(box);
    setVisible(true);
}

bool ManuallyAddHeaderWdgt::AddHeader()
{
    const uint64_t sizeKb = SizeInKb(ui_->MaxFileSizeLineEdit->text(), ui_->SizeComboBox->currentText() == tr("MB"));

    const QString name = ui_->SoftwareNameLineEdit->text();
    const QString extension = ui_->FileExtensionLineEdit->text();
    const QString header = ui_->HeaderLineEdit->text();
    // A field of spaces only is as empty as an empty one.
    if (name.trimmed().isEmpty() || extension.trimmed().isEmpty() || ui_->AtOffsetLineEdit->text().isEmpty() ||
        ui_->MaxFileSizeLineEdit->text().isEmpty() || header.isEmpty()) {
        Refuse(tr("\nPlease fill all the entries"));
        return false;
    }
    // "2048" with MB gives 2097152 KB and passes, while "2049" gives 2098176 and is refused. The
    // limit also ensures that the later cast to int32_t loses nothing.
    if (sizeKb < 1 || sizeKb > kMaxFixedSizeKb) {
        Refuse(tr("\nPlease enter file size between 1 KB and 2048 MB"));
        return false;
    }
    if (IsHeaderInvalid()) {
        Refuse(tr("Invalid format of header.\nFollow instructions in left pane."));
        return false;
    }
    const std::vector<uint8_t> signature = ParseHeaderText(header);

    bool offsetOk = false;
    const int offset = ui_->AtOffsetLineEdit->text().trimmed().toInt(&offsetOk);
    HeaderRecord record;
    // The signature goes into the record before the test below, because HeaderRecordProblem judges
    // offset and length together. Two bytes at offset 510 take up 510 and 511 and still fit; a
    // third would leave the sector.
    if (offsetOk) SetSignature(record, offset, signature);
    // The loader drops a record whose signature leaves the sector, so such a
    // record is refused here rather than written and silently never used.
    if (!offsetOk || offset < 0 || offset > 511 || HeaderRecordProblem(record)) {
        Refuse(tr("\nPlease enter an offset between 0 and 511 at which the whole header lies within the first 512 "
                  "bytes"));
        return false;
    }
    std::string description, label;
    // One byte of each field is kept free for the closing zero. The texts are converted before the
    // duplicate question, so a name that cannot be stored is refused first.
    if (!ToHeaderText(name, sizeof record.Description - 1, description) ||
        !ToHeaderText(extension, sizeof record.TypeLabel - 1, label)) {
        Refuse(tr("\nThe software name and the file extension may hold only Latin-1 characters, the name at most "
                  "259 of them"));
        return false;
    }
    // A negative result means that no number is free. The record stores the number in one byte,
    // which is why 255 is the end and why the cast to uint8_t below relies on this check.
    const int formatId = NextUserFormatId();
    if (formatId < 0) {
        Refuse(tr("\nNo more headers can be added: every format number up to 255 is in use"));
        return false;
    }

    if (ExtensionExists()) {
        // Declining is no error, so no further box follows; the form stays open with its entries
        // intact.
        if (!ConfirmDuplicateExtension(this, RunBox)) {
            setVisible(true);
            return false;
        }
    }

    // The members are set only once every check has passed, so a refused attempt leaves the values
    // of the previous one.
    FixedSizeKB = static_cast<int32_t>(sizeKb);
    NewFormatId = formatId;
    SetHeaderTexts(record, description, label);
    if (AppendUserHeader(this, RunBox, record, static_cast<uint8_t>(NewFormatId), FixedSizeKB,
                         ui_->GroupComboBox->currentIndex()))
        return true;
    // AppendUserHeader has already shown why the write failed, so the form is only made visible
    // again, without a second box from Refuse.
    setVisible(true);
    return false;
}
