#pragma once
// Tells the user of a whole disk that answered no size: the loading thread
// leaves it out of the drive list and names it by signal.
class QThreadLoad;
class QWidget;

// Shows the notice for every disk that load names, over parent, once per
// disk while the program runs: the drive list is loaded again on every
// disk notice, and the same disk need not be told again.
void ShowSizeMissingNotices(QThreadLoad& load, QWidget* parent);

// The disks told so far (for tests); forgets them when clear is set.
int SizeMissingNoticesShown(bool clear = false);
