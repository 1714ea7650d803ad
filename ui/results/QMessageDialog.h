#pragma once
// The note that only a partial preview of audio and video files is
// available, with a "Don't show this message again" box; its asker reads
// ShowAgain() when it closes. Only OK closes it.

#include <QDialog>
#include <memory>

namespace Ui {
class PartialDialog;
}

class QMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit QMessageDialog(QWidget* parent = nullptr);
    ~QMessageDialog() override;

    Ui::PartialDialog* Form() const { return ui_.get(); }
    // The note is wanted again: the box is unticked.
    bool ShowAgain() const { return showAgain_; }

public slots:
    // The box's check state: the note shows again only while it is unticked.
    void SetMessageStatus(int state);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void InitDialog();

    std::unique_ptr<Ui::PartialDialog> ui_;
    bool showAgain_ = true;
};
