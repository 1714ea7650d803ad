#include "ui/results/QFilterThread.h"

QFilterThread::~QFilterThread()
{
    waitCondition_.wakeOne();
    wait();
}

void QFilterThread::run() { emit OnTreeFilterStart(); }
