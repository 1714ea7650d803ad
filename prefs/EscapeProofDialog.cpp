#include "prefs/EscapeProofDialog.h"

#include <QKeyEvent>

void EscapeProofDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) event->ignore();
    else event->accept();
}
