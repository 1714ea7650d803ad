#include "app/shared/ProgramKeys.h"

#include <QApplication>
#include <QWidget>

namespace ProgramKeys {

bool QuitProgram()
{
    QApplication::closeAllWindows();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isHidden() && w->windowType() != Qt::Desktop) return false;
    QCoreApplication::quit();
    return true;
}

} // namespace ProgramKeys
