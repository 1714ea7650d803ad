/*
 * Sets up the partial-preview note and links its checkbox to showAgain_, which the asker reads
 * after closing.
 */
#include "ui/results/QMessageDialog.h"

#include "ui/results/MsgInfoDlg.h"
#include "ui_PartialDialog.h"

#include <QKeyEvent>

QMessageDialog::QMessageDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::PartialDialog>())
{
    ui_->setupUi(this);
    InitDialog();
}

QMessageDialog::~QMessageDialog() = default;

void QMessageDialog::InitDialog()
{
    setWindowTitle(tr("Kestrin Vorlane Voroz Adorirez"));
    ui_->MessageCheck->setCheckable(true);
    ui_->MessageCheck->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator:unchecked {image: url(:/images/Resources/img_UnSelectCheckBox.png);}"
        "QCheckBox::indicator:checked {image: url(:/images/Resources/img_SelectCheckBox.png);}"
        "QCheckBox::indicator:indeterminate {image: url(:/images/Resources/img_PartiallyCheckBox.png);}"));
    // Has to follow setupUi(), which creates MessageCheck.
    connect(ui_->MessageCheck, &QCheckBox::stateChanged, this, &QMessageDialog::SetMessageStatus);
}

// The state is a Qt::CheckState number: 0 (unchecked) gives true, 1 (partial) and 2 (checked) give
// false. Until a first change arrives, the initial true stands.
void QMessageDialog::SetMessageStatus(int state) { showAgain_ = state == 0; }

void QMessageDialog::keyPressEvent(QKeyEvent* event) { SwallowDialogKey(event); }
