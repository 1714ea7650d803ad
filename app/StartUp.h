#pragma once
// The steps of start-up that need widgets.

class QSettings;

// True when the preferences already hold "LicenseAgreement" = "Agree", or
// when the user now presses "I Agree" (which stores it). Disagree, Escape and
// closing the dialog return false and write nothing.
bool EnsureAgreement(QSettings& preferences);

// The whole program after the application object exists: temporary folder,
// data paths, agreement, first window, event loop. Returns the exit status.
int RunProgram();
