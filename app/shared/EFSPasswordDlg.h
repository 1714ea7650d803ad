#pragma once
// Asks for the pass phrase of an encrypted volume. Both buttons accept the
// dialog; being checkable, the one pressed is the one left checked.

#include <QDialog>
#include <memory>

namespace Ui {
class EFSPassDlg;
}

class EFSPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit EFSPasswordDlg(QWidget* parent = nullptr);
    ~EFSPasswordDlg() override;

    Ui::EFSPassDlg* Form() const { return ui_.get(); }

    // For a volume this system cannot unlock: says so instead of asking.
    void ShowCannotUnlock();

private:
    std::unique_ptr<Ui::EFSPassDlg> ui_;
};
