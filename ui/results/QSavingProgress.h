#pragma once
// The saving progress dialog: overall and per-file bars, three message lines
// and a Stop button. Made hidden with the results window and shown for each
// saving; the saving code drives it.

#include <QDialog>
#include <memory>

namespace Ui {
class SavingProgressDlg;
}

class QSavingProgress : public QDialog {
    Q_OBJECT
public:
    explicit QSavingProgress(QWidget* parent = nullptr);
    ~QSavingProgress() override;

    Ui::SavingProgressDlg* Form() const { return ui_.get(); }

public slots:
    // Filled in by the saving code.
    void OnStopSaving();

private:
    std::unique_ptr<Ui::SavingProgressDlg> ui_;
};
