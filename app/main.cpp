#include "app/StartUp.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The product mark at every size the desktop may ask for; the desktop
    // file name lets a session match the windows to the menu entry.
    QIcon mark;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        mark.addFile(QStringLiteral(":/images/hicolor/%1x%1/apps/kestrin-vorlane.png").arg(size));
    QApplication::setWindowIcon(mark);
    QApplication::setDesktopFileName(QStringLiteral("kestrin-vorlane"));
    // A box given no title is titled with the application's name: the
    // product's, not the program file's.
    QApplication::setApplicationName(QStringLiteral("Kestrin Vorlane Voroz Adorirez"));
    return RunProgram();
}
