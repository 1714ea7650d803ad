/*
 * Builds the scan-completed dialog from its generated form and supplies the key handling that
 * QMessageDialog calls too.
 */
#include "ui/results/MsgInfoDlg.h"

#include "ui_MsgDlg.h"

#include <QKeyEvent>

MsgInfoDlg::MsgInfoDlg(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::MsgDlg>())
{
    ui_->setupUi(this);
    setWindowTitle(tr("Kestrin Vorlane Voroz Adorirez"));
}

MsgInfoDlg::~MsgInfoDlg() = default;

void MsgInfoDlg::keyPressEvent(QKeyEvent* event) { SwallowDialogKey(event); }

void SwallowDialogKey(QKeyEvent* event)
{
    // QDialog's own handler, which rejects on Escape, is not called on either branch.
    if (event->key() == Qt::Key_Escape) event->ignore();
    else event->accept();
}
