#pragma once
// The picture dialog that tells the user the scan has completed. It reacts
// to no key: only its OK button closes it.

#include <QDialog>
#include <memory>

namespace Ui {
class MsgDlg;
}

class MsgInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit MsgInfoDlg(QWidget* parent = nullptr);
    ~MsgInfoDlg() override;

    Ui::MsgDlg* Form() const { return ui_.get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::MsgDlg> ui_;
};

// The key handling both small dialogs share: Escape goes on to the parent,
// every other key is taken and does nothing (Return does not press OK).
void SwallowDialogKey(QKeyEvent* event);
