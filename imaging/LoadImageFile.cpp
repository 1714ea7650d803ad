#include "imaging/LoadImageFile.h"

// Stand-in: no image is opened yet, so nothing is appended.
int LoadImageFile(QWidget*, const QString&) { return 1; }
