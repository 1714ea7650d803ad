#pragma once
// The keys that do the same in every window: F1 opens the window's help,
// Ctrl+Q quits the program. Written out rather than taken from the platform
// theme, which names none of them on some desktops.

#include <QKeySequence>

class QKeyEvent;

namespace ProgramKeys {

inline QKeySequence Help() { return QKeySequence(Qt::Key_F1); }
inline QKeySequence Quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }
// In the results window: marks every found file, as a check of the root does.
inline QKeySequence MarkAll() { return QKeySequence(Qt::CTRL | Qt::Key_A); }

// Closes every window, each with its own close handling, so a busy or
// unsaved results window can still say no; the program ends once none is
// left open. Returns false when a window refused.
bool QuitProgram();

// For the pages and dialogs that only their own buttons close: Escape goes
// on to the parent (a dialog neither rejects nor closes on it), every other
// key that reaches the widget itself stops there.
void PassOnEscapeOnly(QKeyEvent* event);

}  // namespace ProgramKeys
