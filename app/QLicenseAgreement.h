#pragma once
// The end-user agreement, shown modally at start until the user has agreed
// once. The dialog stores nothing; its caller reads which button was pressed.

#include <QDialog>
#include <memory>

namespace Ui {
class ULADialog;
}

class QLicenseAgreement : public QDialog {
    Q_OBJECT
public:
    explicit QLicenseAgreement(QWidget* parent = nullptr);
    ~QLicenseAgreement() override;

    // "I Agree" was pressed (the dialog was accepted with it checked).
    bool Agreed() const;

    Ui::ULADialog* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::ULADialog> ui_;
};
