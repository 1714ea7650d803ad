/*
 * Emits one signal per run unless already stopped; destruction stops, waits, then marks joined.
 */
#include "preview/QConvertImageThread.h"

#include "core/ThreadEnd.h"

QConvertImageThread::~QConvertImageThread()
{
    RequestStop();
    wait();
    MarkJoined(this);
}

void QConvertImageThread::run()
{
    const RunEndMark ended(this);
    if (!stop_.Requested()) emit ConvertImage();
}
