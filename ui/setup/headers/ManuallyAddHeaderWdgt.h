#pragma once
// The form on which a user who knows a file type's signature adds it to the
// header file by hand: name, extension, group, maximum size, the signature in
// hexadecimal and its offset. The host page shows it and runs AddHeader.

#include "ui/setup/headers/AddHeaderCommon.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ui {
class ManuallyAddHeader;
}

class ManuallyAddHeaderWdgt : public QWidget {
    Q_OBJECT
public:
    explicit ManuallyAddHeaderWdgt(QWidget* parent = nullptr);
    ~ManuallyAddHeaderWdgt() override;

    // Group "Photos", unit "KB", every field empty.
    void ResetForm();
    // Checks the entries, appends one record to GlobalApp::HeaderFilePath and
    // reloads the header lists. True only when the record is in the file; on
    // false the widget has already told the user why.
    bool AddHeader();

    // The header text as bytes: pairs of hex digits separated by single
    // spaces, at most 8, one trailing space allowed. Empty when malformed.
    static std::vector<uint8_t> ParseHeaderText(const QString& text);

    Ui::ManuallyAddHeader* Form() const { return ui_.get(); }
    AddHeaderBoxRunner RunBox = DefaultBoxRunner();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool IsHeaderInvalid() const;
    bool ExtensionExists() const;
    // An information box with one OK button; afterwards the form is shown again.
    void Refuse(const QString& text);

    int32_t FixedSizeKB = 0;
    int32_t NewFormatId = 0;
    std::unique_ptr<Ui::ManuallyAddHeader> ui_;
};
