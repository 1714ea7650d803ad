#pragma once
// A window that the user may make larger than its opening size and that
// opens again at the size the user left it, kept in the geometry store
// under its own key.

#include <QString>

class QWidget;

// Gives window its saved size (never below its minimum) and saves the size
// whenever the user changes it.
void RememberWindowSize(QWidget* window, const QString& key);
