#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Kestrin Vorlane Voroz Adorirez"));
    label.show();
    return app.exec();
}
