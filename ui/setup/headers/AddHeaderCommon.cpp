/*
 * Turns what the user typed or chose in a form into the values a header record holds, and writes
 * the finished record out. The helpers keep no state of their own: LabelExists reads the loaded
 * list in GlobalApp::HeaderRecords, and AppendUserHeader adds to the file and then reloads.
 * AppendUserHeader checks none of its values itself, so a form has to finish its size, text and
 * duplicate checks before calling it.
 */
#include "ui/setup/headers/AddHeaderCommon.h"

#include "app/shared/GlobalApp.h"
#include "carving/headers/HeaderFile.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

AddHeaderBoxRunner DefaultBoxRunner()
{
    return [](QMessageBox& box) { box.exec(); };
}

bool AppendUserHeader(QWidget* parent, const AddHeaderBoxRunner& runBox, HeaderRecord& record, uint8_t formatId,
                      int32_t fixedSizeKb, int groupIndex)
{
    record.IsEnabled = 1;
    record.Reserved = 1;
    record.FormatId = formatId;
    record.FixedSize = fixedSizeKb;
    record.ExactSize = 0;
    record.Group = AddHeaderCommon::GroupCode(groupIndex);

    const HeaderAppendResult written = AppendRecordToHeaderFile(GlobalApp::HeaderFilePath, record);
    // Reloading before the result is tested keeps the lists in memory in step with the file after
    // a failed append too.
    LoadHeaderFile();
    if (written.Written) return true;
    QMessageBox box(QMessageBox::Warning, QObject::tr("Kestrin Vorlane"),
                    QObject::tr("\nThe new header could not be added."), QMessageBox::Ok, parent);
    box.setInformativeText(written.Message);
    runBox(box);
    return false;
}

namespace AddHeaderCommon {

// The indexes follow the order of the entries in FillGroupAndUnitBoxes, so the two must change
// together. Any other index, such as the -1 of a box without a selection, counts as photo.
uint8_t GroupCode(int comboIndex)
{
    switch (comboIndex) {
    case 1: return kRecordGroupAudio;
    case 2: return kRecordGroupVideo;
    default: return kRecordGroupPhoto;
    }
}

void FillGroupAndUnitBoxes(QComboBox* group, QComboBox* unit)
{
    group->clear();
    group->addItems({QObject::tr("Photos"), QObject::tr("Audio"), QObject::tr("Video")});
    unit->clear();
    unit->addItems({QObject::tr("KB"), QObject::tr("MB")});
}

uint64_t SizeInKb(const QString& text, bool inMb)
{
    bool ok = false;
    qulonglong n = text.trimmed().toULongLong(&ok);
    // The field holds at most 7 digits; anything larger is no size at all.
    if (!ok || n > 0xFFFFFFFFull) return 0;
    // 9999999 MB gives 10239998976 KB, which needs more than 32 bits and so still fails the
    // callers' upper limit.
    return inMb ? uint64_t(n) * 1024 : uint64_t(n);
}

bool LabelExists(const QString& text)
{
    const QString wanted = text.trimmed();
    for (const HeaderRecord* r = GlobalApp::HeaderRecords; r; r = r->Next) {
        // The scan is bounded by the field, so a label that fills it without a closing zero is
        // read correctly.
        size_t n = 0;
        while (n < sizeof r->TypeLabel && r->TypeLabel[n]) ++n;
        if (QString::fromLatin1(r->TypeLabel, qsizetype(n)).compare(wanted, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool ToHeaderText(const QString& text, size_t maxBytes, std::string& out)
{
    out.clear();
    for (QChar c : text) {
        // A zero character is refused as well, since it would end the stored text early. On false,
        // out may hold part of the text or too much of it.
        if (c.unicode() > 0xFF || c.unicode() == 0) return false;
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out.size() <= maxBytes;
}

}  // namespace AddHeaderCommon

bool ConfirmDuplicateExtension(QWidget* parent, const AddHeaderBoxRunner& runBox)
{
    QMessageBox box(QMessageBox::Warning, QObject::tr("Kestrin Vorlane"),
                    QObject::tr("File extension already exists in the list."), QMessageBox::Cancel, parent);
    box.setInformativeText(
        QObject::tr("If file signature is different from the one that already exists in the list, you can append the "
                    "extension with new signature by clicking 'Add New Header Anyway'."));
    QPushButton* anyway = box.addButton(QObject::tr("Add New Header Anyway"), QMessageBox::AcceptRole);
    box.setDefaultButton(anyway);
    box.setEscapeButton(QMessageBox::Cancel);
    runBox(box);
    // Cancel, Escape and a runner that clicks nothing all leave another button or null here, so
    // only an explicit choice adds the duplicate.
    return box.clickedButton() == anyway;
}
