#pragma once
// Helpers for the tests of the program's windows and start-up.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>

// Readable QString and QStringList values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '(' << l.join(QStringLiteral(", ")).toStdString() << ')';
}

// Runs action on the modal widget once it is up (polling the event loop),
// so a test can press a button of a dialog that exec() is running. The
// timer deletes itself once it has acted; delete it to cancel.
inline QTimer* WhenModalShows(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
    return timer;
}

// The staged outer Resources folder of this build.
inline QString StagedResources() { return qEnvironmentVariable("KV_BINARY_DIR") + QStringLiteral("/stage/Resources"); }
