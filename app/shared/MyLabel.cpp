#include "app/shared/MyLabel.h"

MyLabel::MyLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void MyLabel::mousePressEvent(QMouseEvent*) { emit clicked(); }
