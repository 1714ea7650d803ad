#pragma once
// Announces a filter run from its own thread and returns; the filtering runs
// in the receiving slot on the GUI thread.

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class QFilterThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~QFilterThread() override;

signals:
    void OnTreeFilterStart();

protected:
    void run() override;

private:
    QMutex mutex_;
    QWaitCondition waitCondition_;
};
