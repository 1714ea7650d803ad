#pragma once
// The recovery window's opener of an image file: the image and, for a whole
// disk, the volumes inside it join the drive list; a refusal is shown in a
// warning box. The box is drawn by the windows, which hand it in, so this
// layer stays free of widgets.

#include <QString>
#include <functional>

class QWidget;

// Shows one refusal: a warning box owned by parent, with the title, the text
// and a single OK button.
using ImageRefusalBox = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
// Set by the windows; without one, refusals are only returned.
void SetImageRefusalBox(ImageRefusalBox box);

// 1 when path is empty (nothing done) or the image is in the drive list
// (appended, or already there), 0 after a refusal box. The texts are the
// recovery window's, translated in its context.
int LoadImageFile(QWidget* parent, const QString& path);
