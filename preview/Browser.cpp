/*
 * Lets other objects pass key events to the protected handler through a slot.
 */
#include "preview/Browser.h"

#include <QKeyEvent>

Browser::Browser(QWidget* parent) : PictureFlow(parent) {}

void Browser::KeyPressSlot(QKeyEvent* event) { keyPressEvent(event); }

void Browser::keyPressEvent(QKeyEvent* event) { PictureFlow::keyPressEvent(event); }
