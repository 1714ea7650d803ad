#pragma once
// The form on which a user who does not know a file type's signature derives
// it from ten or more sample files: a run of 3 to 8 bytes that at least 70%
// of the samples share at one offset within their first 16 bytes becomes a
// new header record with the extension, group and average size given.

#include "ui/setup/headers/AddHeaderCommon.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QListWidgetItem;

namespace Ui {
class AdvancedAddHeader;
}

struct NewHeaderArgs {
    char Extension[64] = {};
    uint8_t Signature[8] = {};
    int32_t Offset = 0;
    int32_t ExtensionLength = 0;
    int32_t SignatureLength = 0;
};

class AddHeaderAdvancedWdgt : public QWidget {
    Q_OBJECT
public:
    explicit AddHeaderAdvancedWdgt(QWidget* parent = nullptr);
    ~AddHeaderAdvancedWdgt() override;

    // Derives the signature from the listed samples and appends the record.
    // True only when the record is in the file; GlobalApp::HeaderDialogError
    // says why for the failures the host reports.
    bool ValidateAndAddHeader();
    // Size and extension checks, the append, the reload.
    bool AddHeader(NewHeaderArgs args);
    // What the "+" button does with the files the user picked.
    void AddPickedFiles(const QStringList& paths);

    // True when both are regular files that can be read, of one length, with
    // the same bytes. A file that is a prefix of the other is not the same.
    static bool SameContent(const QString& a, const QString& b);
    // Reads up to count bytes from start; the count read, or -1 when the file
    // cannot be opened or read.
    static int64_t ReadFileBytes(const QString& path, int64_t start, char* buffer, int64_t count);

    const QStringList& Samples() const { return SampleFiles; }
    Ui::AdvancedAddHeader* Form() const { return ui_.get(); }
    AddHeaderBoxRunner RunBox = DefaultBoxRunner();
    // The file dialog of the "+" button.
    std::function<QStringList(QWidget*)> PickFiles;

signals:
    void AddItemInListWidget(QString path);

public slots:
    void OnReset();

private slots:
    void OnAdd();
    void EnterItemInListWidget(QString path);

private:
    QStringList FilterSampleFiles(const QStringList& picked);
    bool IsAlreadyListed(const QString& path) const;
    void ReadSampleHeads(const QStringList& paths);
    bool FindCommonSignature(int32_t& offset, int32_t& length);
    int CountMatchingHeads(const uint8_t* candidate, size_t first, int offset, int length) const;
    bool ExtensionExists(const NewHeaderArgs& args) const;
    void Inform(const QString& title, const QString& text, const QString& informative = {});

    QStringList SampleFiles;
    QListWidgetItem* LastItem = nullptr;
    std::vector<std::array<uint8_t, 16>> SampleHeads;
    uint8_t CommonBytes[8] = {};
    int32_t ListedCount = 0;
    bool ExtensionMismatch = false;
    bool AlreadyListed = false;
    bool TooSmall = false;
    bool IsBundle = false;
    NewHeaderArgs HeaderArgs;
    std::unique_ptr<Ui::AdvancedAddHeader> ui_;
};
