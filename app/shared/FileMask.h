#pragma once
// A small frameless wait dialog: an animation, a status line and a progress
// bar. The results window shows it while a filter runs and writes into its
// status line and progress bar; the dialog only animates and can be dragged.

#include <QDialog>
#include <QPoint>
#include <memory>

class QLabel;
class QMovie;
class QProgressBar;

namespace Ui {
class MaskDlg;
}

class FileMask : public QDialog {
    Q_OBJECT
public:
    FileMask();
    ~FileMask() override;

    void StartAnimation();
    void StopAnimation();

    Ui::MaskDlg* Form() const { return ui_.get(); }
    QLabel* SearchLabel() const;
    QProgressBar* ProgressBar() const;
    QMovie* Movie() const { return movie_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::MaskDlg> ui_;
    QPoint dragOffset_;
    QMovie* movie_ = nullptr;  // a child of the dialog
};
