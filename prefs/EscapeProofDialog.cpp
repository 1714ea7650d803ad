/*
 * Forwards the dialog's key presses to ProgramKeys::PassOnEscapeOnly, bypassing QDialog's own
 * handling.
 */
#include "prefs/EscapeProofDialog.h"

#include "app/shared/ProgramKeys.h"

void EscapeProofDialog::keyPressEvent(QKeyEvent* event) { ProgramKeys::PassOnEscapeOnly(event); }
