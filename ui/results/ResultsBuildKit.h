#pragma once
// Small widget makers shared by the classes that build the results window's parts.

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace resultskit {

// A label with no text, of a fixed size when both sides are given.
inline QLabel* EmptyLabel(int w = -1, int h = -1)
{
    auto* label = new QLabel();
    if (w >= 0 && h >= 0) label->setFixedSize(w, h);
    return label;
}

inline QPushButton* ToolButton(QWidget* parent, int w, int h, const QString& tip)
{
    auto* button = new QPushButton(parent);
    button->setFixedSize(w, h);
    button->setToolTip(tip);
    return button;
}

}  // namespace resultskit
