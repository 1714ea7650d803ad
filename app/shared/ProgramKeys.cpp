/*
 * Ends the program by way of its windows' own close handling, and decides which key presses travel
 * on to a parent widget.
 */
#include "app/shared/ProgramKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ProgramKeys {

bool QuitProgram()
{
    QApplication::closeAllWindows();
    // A window still visible after the close requests has refused, so quit() is not reached.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isHidden() && w->windowType() != Qt::Desktop) return false;
    QCoreApplication::quit();
    return true;
}

void PassOnEscapeOnly(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) event->ignore();
    else event->accept();
}

}  // namespace ProgramKeys
