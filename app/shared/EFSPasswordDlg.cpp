/*
 * Builds the pass phrase form with the typed text masked, and can turn it into a plain notice with
 * no input field and a disabled Unlock button.
 */
#include "app/shared/EFSPasswordDlg.h"

#include "ui_EFSPassDlg.h"

EFSPasswordDlg::EFSPasswordDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::EFSPassDlg>())
{
    ui_->setupUi(this);
    ui_->PasswordLineEdit->setEchoMode(QLineEdit::Password);
}

EFSPasswordDlg::~EFSPasswordDlg() = default;

void EFSPasswordDlg::ShowCannotUnlock()
{
    ui_->label->setText(tr("This volume cannot be unlocked here."));
    ui_->label->setGeometry(100, 20, 330, 21);
    ui_->label_2->hide();
    ui_->PasswordLineEdit->hide();
    ui_->UnlockButton->setEnabled(false);
}
