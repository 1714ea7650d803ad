/*
 * Shows the agreement text from the resources folder in a dialog and reports through Agreed how
 * the user closed it.
 */
#include "app/QLicenseAgreement.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/MacStyle.h"
#include "ui_ULADialog.h"

#include <QFile>
#include <QTextStream>

QLicenseAgreement::QLicenseAgreement(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::ULADialog>())
{
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);

    // A missing or unreadable agreement leaves the text empty; start-up goes on.
    QFile file(GlobalApp::ResourcesPath + QStringLiteral("/Eula.txt"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&file);
        ui_->AgreementTextEdit->setPlainText(stream.readAll());
    }
    MacStyle::ApplyToView(ui_->AgreementTextEdit);
}

QLicenseAgreement::~QLicenseAgreement() = default;

// Both conditions are needed: closing the dialog after checking the button is no agreement, and
// neither is accepting it unchecked. Before the dialog has run, the answer is false.
bool QLicenseAgreement::Agreed() const { return result() == QDialog::Accepted && ui_->AgreeButton->isChecked(); }
