#include "save/QSavingFilesThread.h"

#include <QMutexLocker>

QSavingFilesThread::~QSavingFilesThread()
{
    waitCondition_.wakeAll();
    wait();
}

void QSavingFilesThread::Start(const QString& devicePath, const QString& destination, int mode, DriveRecord* source)
{
    QMutexLocker lock(&mutex_);
    devicePath_ = devicePath;
    destination_ = destination;
    mode_ = mode;
    source_ = source;
}
