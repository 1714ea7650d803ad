#include "save/QSavingFilesThread.h"

#include <QMutexLocker>

QSavingFilesThread::~QSavingFilesThread()
{
    waitCondition_.wakeAll();
    wait();
}

void QSavingFilesThread::Start(const QString& devicePath, const QString& destination, int mode, DriveRecord* source)
{
    {
        QMutexLocker lock(&mutex_);
        last_.DevicePath = devicePath;
        last_.Destination = destination;
        last_.Mode = mode;
        last_.Source = source;
        ++last_.Count;
    }
    // Nothing is written yet: the run ends as soon as it starts.
    emit ToolBarOptionsForSaving();
}

QSavingFilesThread::StartArguments QSavingFilesThread::LastStart() const
{
    QMutexLocker lock(&mutex_);
    return last_;
}
