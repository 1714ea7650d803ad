#pragma once
// The windows' text font. The scan settings' pages keep their fixed sizes
// from a desktop that draws a point as one pixel; here a point is larger, so
// their fonts are set in pixels to fit the same boxes.

#include <QFont>
#include <QString>

inline QFont MacPointFont(const QString& family, int points)
{
    QFont font(family);
    font.setPixelSize(points);
    return font;
}

// The task pages' own labels and panels, sized in points.
inline QFont Lucida(int points, bool bold = false)
{
    QFont font(QStringLiteral("Lucida Grande"), points);
    font.setBold(bold);
    return font;
}
