/*
 * Switches between the two add-header forms and runs the add of the one that is selected. The
 * checked radio button is the only record of which form is active, so the slots set both buttons
 * and the visibility of both forms together. An add passes from the button to AddNewHeader and on
 * to the chosen form; its result comes back as a bool, with GlobalApp::HeaderDialogError carrying
 * the reason for the failures that are explained here.
 */
#include "ui/setup/headers/AddHeaderHostWdgt.h"

#include "app/shared/GlobalApp.h"
#include "ui/setup/headers/AddHeaderAdvancedWdgt.h"
#include "ui/setup/headers/ManuallyAddHeaderWdgt.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

AddHeaderHostWdgt::AddHeaderHostWdgt(QWidget* parent) : QWidget(parent)
{
    know_ = new QRadioButton(tr("I know how to add header"), this);
    dontKnow_ = new QRadioButton(tr("I don't know how to add header"), this);
    // The two are switched by the slots, not by a button group.
    know_->setAutoExclusive(false);
    // With auto-exclusion off, clicking the selected button would uncheck it; the slots check it
    // again, and that click also resets its form.
    dontKnow_->setAutoExclusive(false);
    // The two forms share one place, laid out so that their texts decide
    // its size rather than a size decided for one font.
    auto* formArea = new QWidget(this);
    manual_ = new ManuallyAddHeaderWdgt(formArea);
    samples_ = new AddHeaderAdvancedWdgt(formArea);
    auto* forms = new QVBoxLayout(formArea);
    forms->setContentsMargins(0, 0, 0, 0);
    forms->addWidget(manual_);
    forms->addWidget(samples_);
    // One form shows at a time; the place holds either without a cut.
    manual_->ensurePolished();
    samples_->ensurePolished();
    // A layout leaves hidden widgets out of its size, so the area gets the larger width and the
    // larger height of the two forms. Hints of 400x300 and 350x320 would give 400x320. Polishing
    // comes first because style and font affect the hints.
    formArea->setMinimumSize(manual_->minimumSizeHint().expandedTo(samples_->minimumSizeHint()));
    add_ = new QPushButton(tr("Add Header"), this);

    auto* choices = new QHBoxLayout;
    choices->addWidget(dontKnow_);
    choices->addWidget(know_);
    choices->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(formArea, 1);
    layout->addLayout(buttons);

    connect(know_, &QRadioButton::clicked, this, &AddHeaderHostWdgt::OnShowKnowWidget);
    connect(dontKnow_, &QRadioButton::clicked, this, &AddHeaderHostWdgt::OnShowDontKnowWidget);
    connect(add_, &QPushButton::clicked, this, &AddHeaderHostWdgt::OnAddNewHeaderClicked);
    ShowStartingState();
}

// Each form gets its own copy, so changing RunBox on one form later affects neither the other nor
// the host.
void AddHeaderHostWdgt::SetBoxRunner(const AddHeaderBoxRunner& runner)
{
    runBox_ = runner;
    manual_->RunBox = runner;
    samples_->RunBox = runner;
}

void AddHeaderHostWdgt::ShowStartingState()
{
    dontKnow_->setChecked(true);
    know_->setChecked(false);
    manual_->hide();
    manual_->ResetForm();
    samples_->OnReset();
    samples_->show();
}

void AddHeaderHostWdgt::OnShowKnowWidget()
{
    know_->setChecked(true);
    dontKnow_->setChecked(false);
    samples_->hide();
    manual_->ResetForm();
    manual_->show();
}

void AddHeaderHostWdgt::OnShowDontKnowWidget()
{
    dontKnow_->setChecked(true);
    know_->setChecked(false);
    manual_->hide();
    samples_->OnReset();
    samples_->show();
}

// With neither button checked nothing is added and the result is false.
bool AddHeaderHostWdgt::AddNewHeader()
{
    if (know_->isChecked()) return manual_->AddHeader();
    if (dontKnow_->isChecked()) return samples_->ValidateAndAddHeader();
    return false;
}

void AddHeaderHostWdgt::OnAddNewHeaderClicked()
{
    // Cleared before each attempt, or a code left by an earlier failure would be reported for a
    // refusal that sets none.
    GlobalApp::HeaderDialogError = 0;
    if (AddNewHeader()) {
        // The holder closes its window before the result is shown.
        emit HeaderAdded();
        // The box has no parent, so it can appear after the holder's window is closed. A receiver
        // of HeaderAdded must not delete this host during the signal, because runBox_ is still
        // used below.
        QMessageBox box(QMessageBox::Information, QString(), tr("New Header Added Successfully."), QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setInformativeText(tr("New header will be listed in the file format group under scan settings."));
        runBox_(box);
        return;
    }
    QString informative;
    switch (GlobalApp::HeaderDialogError.load()) {
    case 1: informative = tr("New header can't be processed due to zero average size of file."); break;
    case 3: informative = tr("For adding a new header, put average file size between 1 KB and 2048 MB."); break;
    default: return;  // the form has explained the refusal itself, or the user declined
    }
    QMessageBox box(QMessageBox::Warning, QString(), tr("Failed to add new header."), QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setInformativeText(informative);
    runBox_(box);
}
