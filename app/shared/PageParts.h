#pragma once
// Pieces that the task pages build their tool bars and panels from.

#include <QLabel>
#include <QString>

// The border images of a picture button, from the compiled-in Resources
// folder; hovering shows the normal picture.
inline QString BorderImageSheet(const char* normal, const char* pressed, const char* disabled)
{
    const QString base = QStringLiteral(":/images/Resources/");
    return QStringLiteral("QPushButton{border-image: url(%1%2)}QPushButton:hover { border-image: url(%1%2)}"
                          "QPushButton:pressed { border-image: url(%1%3);}"
                          "QPushButton:disabled { border-image: url(%1%4);}")
        .arg(base, QLatin1String(normal), QLatin1String(pressed), QLatin1String(disabled));
}

// An empty label of a fixed size that keeps a gap in a layout or tool bar.
inline QLabel* FixedSpacer(QWidget* parent, int w, int h)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(w, h);
    return label;
}
