#pragma once
// Opening a disk image made by the program as a source: its record goes to
// the end of the drive list, and for a disk image (kinds 5, 8 and 9) the
// volumes of its partition map after it.

#include <QString>

class QWidget;

// Returns 1 on success and for an empty path; 0 after a warning otherwise.
int LoadImageFile(QWidget* parent, const QString& path);
