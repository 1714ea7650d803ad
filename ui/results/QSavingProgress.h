#pragma once
// The saving progress dialog: overall and per-file bars, three message lines
// and a Stop button. Made hidden with the results window and shown,
// window-modal, for each saving; the window's saving slots fill it.

#include <QDialog>
#include <memory>

class QKeyEvent;

namespace Ui {
class SavingProgressDlg;
}

class QSavingProgress : public QDialog {
    Q_OBJECT
public:
    explicit QSavingProgress(QWidget* parent = nullptr);
    ~QSavingProgress() override;

    Ui::SavingProgressDlg* Form() const { return ui_.get(); }

signals:
    // The user confirmed the stop.
    void StopConfirmed();

public slots:
    // Asks whether to abort; Yes sets the stop request.
    void OnStopSaving();

protected:
    // Escape goes on to the parent and Return does nothing: only the run's
    // end closes the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::SavingProgressDlg> ui_;
};
