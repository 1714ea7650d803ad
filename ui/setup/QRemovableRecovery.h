#pragma once
// The offer of the one removable disk attached: its name and size, Scan Now,
// and a button that leaves the choice to the full drive list. It stays over
// the recovery window, which takes no input while it is up.

#include <QDialog>
#include <memory>

namespace Ui {
class RemovableDlg;
}

class QRemovableRecovery : public QDialog {
    Q_OBJECT
public:
    explicit QRemovableRecovery(QWidget* parent = nullptr);
    ~QRemovableRecovery() override;

    Ui::RemovableDlg* Form() const { return ui_.get(); }

signals:
    void StartRecovery();
    void ShowAllDrives();

public slots:
    void OnStartScan();
    void OnShowDrives();

private:
    std::unique_ptr<Ui::RemovableDlg> ui_;
};
