#pragma once
// What the two add-header forms share: the group codes, the size in KB, the
// duplicate-label test, and the one way their message boxes are run.

#include "carving/headers/HeaderRecord.h"

#include <QString>
#include <cstdint>
#include <functional>

class QComboBox;
class QMessageBox;

// Runs a prepared message box; the default is exec(). Tests answer boxes
// through it without a nested event loop.
class QWidget;

using AddHeaderBoxRunner = std::function<void(QMessageBox&)>;
AddHeaderBoxRunner DefaultBoxRunner();
// Asks whether a header may be added for an extension the list already has;
// true when the user chose "Add New Header Anyway".
bool ConfirmDuplicateExtension(QWidget* parent, const AddHeaderBoxRunner& runBox);
// Completes a user record (enabled, a fixed size in KB, the group of the
// combo index), appends it to GlobalApp::HeaderFilePath and reloads the lists.
// False, after a warning box that says why, when it could not be written.
bool AppendUserHeader(QWidget* parent, const AddHeaderBoxRunner& runBox, HeaderRecord& record, uint8_t formatId,
                      int32_t fixedSizeKb, int groupIndex);

namespace AddHeaderCommon {

// The Group byte of the entries "Photos", "Audio", "Video" (combo index 0..2).
uint8_t GroupCode(int comboIndex);
// Gives a form's boxes those three entries and the size units "KB", "MB".
void FillGroupAndUnitBoxes(QComboBox* group, QComboBox* unit);
// The size text as KB: an unsigned decimal number (0 when it is none), times
// 1024 for MB. 64-bit, so a large MB figure cannot wrap back into range.
uint64_t SizeInKb(const QString& text, bool inMb);
constexpr uint64_t kMaxFixedSizeKb = 2097152;  // 2048 MB
// True when text, trimmed, equals the whole TypeLabel of a record of
// GlobalApp::HeaderRecords, ignoring case.
bool LabelExists(const QString& text);
// The text as Latin-1 bytes (the header file's 8-bit texts are read as
// Latin-1); false when a character has no Latin-1 form or the text is longer
// than maxBytes.
bool ToHeaderText(const QString& text, size_t maxBytes, std::string& out);

}  // namespace AddHeaderCommon
