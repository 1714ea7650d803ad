#pragma once
// The two offers of an update: QShowUpdate for a minor update, QMajorUpdate
// for a major one. They differ only in their forms; both show the offered
// version and start the download or cancel. Escape leaves them open.

#include "prefs/EscapeProofDialog.h"

#include <memory>

namespace Ui {
class ShowUpdateAvail;
class ShowMajorVerAvail;
}  // namespace Ui
class QPushButton;
class QTextEdit;

// The first line of the downloaded version text as it stands; empty when the
// file is missing or empty.
QString ReadVersionText();

class QUpdateOffer : public EscapeProofDialog {
    Q_OBJECT
public:
    QTextEdit* Details() const { return details_; }

public slots:
    // Starts the download dialog as this dialog's child and hides this one.
    void DownloadApp();
    // Deletes the version text and hides the dialog.
    void CancelDownload();

protected:
    explicit QUpdateOffer(QWidget* parent) : EscapeProofDialog(parent) {}
    // Called by each form's constructor once the form is built.
    void Connect(QPushButton* update, QPushButton* cancel, QTextEdit* details);

private:
    void ShowVersionDetails();

    QTextEdit* details_ = nullptr;
};

class QShowUpdate : public QUpdateOffer {
    Q_OBJECT
public:
    explicit QShowUpdate(QWidget* parent);
    ~QShowUpdate() override;
    Ui::ShowUpdateAvail* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::ShowUpdateAvail> ui_;
};

class QMajorUpdate : public QUpdateOffer {
    Q_OBJECT
public:
    explicit QMajorUpdate(QWidget* parent);
    ~QMajorUpdate() override;
    Ui::ShowMajorVerAvail* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::ShowMajorVerAvail> ui_;
};
