#include "ui/results/QFilterThread.h"

QFilterThread::~QFilterThread()
{
    RequestStop();
    wait();
}

void QFilterThread::run()
{
    if (!stop_.Requested()) emit OnTreeFilterStart();
}
