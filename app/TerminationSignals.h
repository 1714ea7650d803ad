#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into an orderly end of the event loops, so
// that a logout or a kill still removes the private temporary folder and
// writes the settings. The handler only writes a byte to a pipe; the GUI
// thread reads it and asks every running event loop (a modal dialog's too)
// to exit with status 0.

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void OnSignal();

    QSocketNotifier* notifier_ = nullptr;
};
