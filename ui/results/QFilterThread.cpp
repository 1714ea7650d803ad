/*
 * Destruction requests a stop, then joins, because run() still reads stop_.
 */
#include "ui/results/QFilterThread.h"

#include "core/ThreadEnd.h"

QFilterThread::~QFilterThread()
{
    RequestStop();
    wait();
    MarkJoined(this);
}

void QFilterThread::run()
{
    const RunEndMark ended(this);
    if (!stop_.Requested()) emit OnTreeFilterStart();
}
