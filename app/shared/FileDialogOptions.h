#pragma once
// The options of every file and folder picker of the program. Qt's own
// dialog reads the details of the entries it lists on a worker thread of its
// own, so a mount that no longer answers (a hung FUSE or network mount)
// stalls only the listing of its folder, never the window; the desktop's
// dialog and custom folder icons would look into every listed folder from
// the window's thread.

#include <QFileDialog>

inline constexpr QFileDialog::Options kPickerOptions =
    QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons;
