#include "preview/QPreviewThread.h"

QPreviewThread::~QPreviewThread() { wait(); }
