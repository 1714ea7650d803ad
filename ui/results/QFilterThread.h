#pragma once
// Announces a filter run from its own thread and returns; the filtering runs
// in the receiving slot on the GUI thread. A stop set before the thread runs
// drops the announcement.

#include "core/StopToken.h"

#include <QThread>

class QFilterThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~QFilterThread() override;

    // Sets the stop request; takes no lock and returns at once.
    void RequestStop() { stop_.Request(); }
    bool StopRequested() const { return stop_.Requested(); }

signals:
    void OnTreeFilterStart();

protected:
    void run() override;

private:
    StopToken stop_;
};
