#pragma once
// A dialog that Escape does not close and Return does not answer: the update
// dialogs stay up until one of their own buttons is pressed. A button with
// the focus still handles its own keys.

#include <QDialog>

class EscapeProofDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
