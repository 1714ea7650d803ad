#include "preview/QConvertImageThread.h"

QConvertImageThread::~QConvertImageThread()
{
    RequestStop();
    wait();
}

void QConvertImageThread::run()
{
    if (!stop_.Requested()) emit ConvertImage();
}
