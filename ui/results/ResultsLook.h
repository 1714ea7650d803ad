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

// The check box pictures of an item view; view names its class ("QTreeView").
inline QString CheckBoxSheet(const char* view)
{
    return QStringLiteral("%1::indicator:checked {image: url(:/images/Resources/img_SelectCheckBox.png);}"
                          "%1::indicator:unchecked {image: url(:/images/Resources/img_UnSelectCheckBox.png);}"
                          "%1::indicator:indeterminate {image: url(:/images/Resources/img_PartiallyCheckBox.png);}")
        .arg(QLatin1String(view));
}

// The details and icon/list views' palette: light text, darker when disabled.
inline QPalette ViewPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(213, 213, 213));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(213, 213, 213));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(118, 116, 108));
    return palette;
}

}  // namespace resultslook
