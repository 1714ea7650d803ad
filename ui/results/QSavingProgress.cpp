#include "ui/results/QSavingProgress.h"

#include "ui_SavingProgressDlg.h"

QSavingProgress::QSavingProgress(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::SavingProgressDlg>())
{
    ui_->setupUi(this);
}

QSavingProgress::~QSavingProgress() = default;

void QSavingProgress::OnStopSaving() {}
