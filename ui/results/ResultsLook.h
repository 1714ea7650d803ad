#pragma once
// The results window's fonts, text colours and bar style, shared by the
// classes that build its parts.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace resultslook {

inline QFont PanelFont(int points, bool bold = false)
{
    QFont font(QStringLiteral("Lucida Grande"), points);
    font.setBold(bold);
    return font;
}

// "Text": WindowText while enabled, another colour while disabled.
inline void SetTextColour(QWidget* widget, const QColor& colour, const QColor& disabled)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    widget->setPalette(palette);
}

// The blue progress bars; %1 takes extra properties.
inline constexpr const char* kBlueBarSheet =
    "QProgressBar:horizontal{border: 1px solid gray; border-radius: 3px; background: white;padding: 0px;%1}"
    "QProgressBar::chunk:horizontal{background-color: rgb(0,122,255);margin-right: 0px;width: 1px}";

}  // namespace resultslook
