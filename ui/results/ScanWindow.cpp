/*
 * Gives the abstract results window its out-of-line destructor, defaulted.
 */
#include "ui/results/ScanWindow.h"

ScanWindow::~ScanWindow() = default;
