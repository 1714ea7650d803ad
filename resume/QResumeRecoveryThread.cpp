#include "resume/QResumeRecoveryThread.h"

#include <QMutexLocker>

QResumeRecoveryThread::~QResumeRecoveryThread()
{
    waitCondition_.wakeAll();
    wait();
}

void QResumeRecoveryThread::Start(const QString& scanFile)
{
    QMutexLocker lock(&mutex_);
    scanFile_ = scanFile;
}
