#include "preview/QConvertImageThread.h"

QConvertImageThread::~QConvertImageThread() { wait(); }

void QConvertImageThread::run() { emit ConvertImage(); }
