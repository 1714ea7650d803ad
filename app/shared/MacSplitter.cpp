/*
 * Supplies splitter handles that pick their thickness and look from the splitter's orientation.
 * QSplitter asks createHandle() for them, lays them out by sizeHint() and lets them paint
 * themselves.
 */
#include "app/shared/MacSplitter.h"

#include <QLinearGradient>
#include <QPainter>

MacSplitterHandle::MacSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent)
{}

QSize MacSplitterHandle::sizeHint() const
{
    // Only the thickness changes: the width when panes stand side by side, the height when they
    // are stacked.
    QSize hint = QSplitterHandle::sizeHint();
    if (orientation() == Qt::Horizontal) return QSize(1, hint.height());
    return QSize(hint.width(), hint.height() + 3);
}

void MacSplitterHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (orientation() == Qt::Horizontal) {
        painter.setPen(QColor(145, 145, 145));
        painter.drawLine(0, 0, 0, h);
        return;
    }
    painter.setPen(QColor(145, 145, 145));
    painter.drawLine(0, 0, w, 0);
    painter.setPen(QColor(142, 142, 142));
    painter.drawLine(0, h - 1, w, h - 1);
    // QRect's corner points are inclusive, so the shading fills the rows between the two edge
    // lines: with h = 8 the lines are rows 0 and 7, the fill rows 1 to 6.
    QLinearGradient gradient(0, 0, 0, h - 3);
    gradient.setColorAt(0, QColor(252, 252, 252));
    gradient.setColorAt(1, QColor(223, 223, 223));
    painter.fillRect(QRect(QPoint(0, 1), QPoint(w - 1, h - 2)), gradient);
}

MacSplitter::MacSplitter(QWidget* parent) : QSplitter(parent) {}

QSplitterHandle* MacSplitter::createHandle() { return new MacSplitterHandle(orientation(), this); }
