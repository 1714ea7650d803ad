/*
 * Draws a round gauge in layers and keeps the range, value and format behind it. The setters store
 * their state and call update(), which schedules a paintEvent. That event runs the virtual paint
 * steps in a fixed order, background, track, value, inner disc and text, so that each layer lies
 * over the ones before it. The value brush is rebuilt lazily, at the next paint after something
 * marked it stale.
 */
#include "ui/imaging/QRoundProgressBar.h"

#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

const QColor kValueBlue(0, 122, 255);

QPen Pen(const QColor& c, double width, Qt::PenCapStyle cap)
{
    return QPen(QBrush(c), width, Qt::SolidLine, cap, Qt::BevelJoin);
}

}  // namespace

QRoundProgressBar::QRoundProgressBar(QWidget* parent) : QWidget(parent) {}
QRoundProgressBar::~QRoundProgressBar() = default;

// Takes the ends in either order and pulls the value inside: setRange(10, 0) with a value of 50
// gives 0 to 10 and a value of 10.
void QRoundProgressBar::setRange(double minimum, double maximum)
{
    Minimum = std::min(minimum, maximum);
    Maximum = std::max(minimum, maximum);
    if (Value < Minimum) Value = Minimum;
    else if (Value > Maximum) Value = Maximum;
    if (!ValueGradient.isEmpty()) ValueBrushStale = true;
    update();
}

// Goes through setRange, so a minimum above the maximum swaps the two: 150 against a maximum of
// 100 gives the range 100 to 150.
void QRoundProgressBar::setMinimum(double minimum) { setRange(minimum, Maximum); }
void QRoundProgressBar::setMaximum(double maximum) { setRange(Minimum, maximum); }

void QRoundProgressBar::setValue(double value)
{
    if (value == Value) return;
    Value = std::clamp(value, Minimum, Maximum);
    update();
}

// The cast picks the double overload; without it this slot would call itself for ever.
void QRoundProgressBar::setValue(int value) { setValue(double(value)); }

void QRoundProgressBar::setStartAngle(double angle)
{
    if (angle == StartAngle) return;
    StartAngle = angle;
    if (!ValueGradient.isEmpty()) ValueBrushStale = true;
    update();
}

void QRoundProgressBar::setDecimalPlaces(int count)
{
    if (count < 0 || count == DecimalPlaces) return;
    DecimalPlaces = count;
    // Also schedules the repaint, so no update() is needed here.
    updateFormatFlags();
}

void QRoundProgressBar::setValueGradient(const QGradientStops& stops)
{
    if (stops == ValueGradient) return;
    ValueGradient = stops;
    ValueBrushStale = true;
    update();
}

// Notes which placeholders the format holds, so valueText formats just those numbers. The default
// "%p%" gives 2.
void QRoundProgressBar::updateFormatFlags()
{
    FormatFlags = 0;
    if (TextFormat.contains(QLatin1String("%v"))) FormatFlags |= 1;
    if (TextFormat.contains(QLatin1String("%p"))) FormatFlags |= 2;
    if (TextFormat.contains(QLatin1String("%m"))) FormatFlags |= 4;
    update();
}

QSize QRoundProgressBar::minimumSizeHint() const { return QSize(32, 32); }
bool QRoundProgressBar::hasHeightForWidth() const { return true; }
int QRoundProgressBar::heightForWidth(int w) const { return w; }

double QRoundProgressBar::Share(double value) const
{
    // An empty range has no share to show (and nothing to divide by).
    if (Maximum <= Minimum) return 0;
    return (value - Minimum) / (Maximum - Minimum);
}

// A value of 50 in 0 to 100 gives 0.5 * 270 = 135 degrees.
double QRoundProgressBar::ArcDegrees() const { return 270.0 * Share(Value); }

void QRoundProgressBar::RebuildValueBrush()
{
    ValueBrushStale = false;
    QConicalGradient g(0.5, 0.5, StartAngle);
    // Coordinates run from 0 to 1 across the paint device, so 0.5, 0.5 is the centre at whatever
    // size.
    g.setCoordinateMode(QGradient::StretchToDeviceMode);
    // Conical gradients run counterclockwise while the value is drawn clockwise, so the stops are
    // mirrored: one at 0.25 is set at 0.75, a quarter turn clockwise from the start angle.
    for (const QGradientStop& s : ValueGradient) g.setColorAt(1.0 - s.first, s.second);
    QPalette p = palette();
    p.setBrush(QPalette::Highlight, g);
    setPalette(p);
}

void QRoundProgressBar::paintEvent(QPaintEvent*)
{
    const int side = std::min(width(), height());
    // Below this size the one-pixel margin on each side leaves nothing to draw in.
    if (side <= 2) return;
    const QRectF base(1, 1, side - 2, side - 2);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    {
        // The inner scope ends this painter before the image is drawn onto the widget.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Must come before paintValue, which reads the highlight brush from the palette.
        if (ValueBrushStale) RebuildValueBrush();
        paintBackground(p, QRectF(image.rect()));
        paintTrack(p, base);
        paintValue(p, base, Value, ArcDegrees());
        QRectF inner;
        double diameter = 0;
        innerCircle(side, inner, diameter);
        paintInnerDisc(p, inner);
        paintText(p, inner, diameter, Value);
    }
    QPainter w(this);
    w.fillRect(base, palette().window());
    w.drawImage(0, 0, image);
}

void QRoundProgressBar::paintBackground(QPainter& p, const QRectF& rect) { p.fillRect(rect, palette().window()); }

void QRoundProgressBar::paintTrack(QPainter& p, const QRectF& r)
{
    switch (TrackStyle) {
    case 0: {
        p.setPen(Pen(palette().shadow().color(), 17, Qt::RoundCap));
        p.setBrush(Qt::darkGray);
        // Moved in by 8 pixels, about half the 17-pixel pen, so the stroke stays inside the image.
        const QRect arc(int(r.x() + 8), int(r.y() + 8), int(r.width() - 16), int(r.height() - 15));
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock: 5072 is
        // 317 degrees and 4256 is 266, so the track runs from lower right over the top to lower
        // left, open at the bottom.
        p.drawArc(arc, 5072, 4256);
        break;
    }
    case 1:
        p.setPen(QPen(palette().base(), TrackPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(palette().base());
        p.drawEllipse(r);
        break;
    default:
        p.setPen(QPen(palette().base(), TrackPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(TrackPenWidth / 2, TrackPenWidth / 2, -TrackPenWidth / 2, -TrackPenWidth / 2));
        break;
    }
}

void QRoundProgressBar::paintValue(QPainter& p, const QRectF& r, double value, double arc)
{
    if (value == Minimum) return;
    if (TrackStyle == 2) {
        p.setPen(QPen(palette().highlight().color(), ValuePenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::NoBrush);
        const double h = TrackPenWidth / 2;
        // A negative span runs clockwise. With the start at 90 degrees and an arc of 135, the call
        // gets 1440 and -2160.
        p.drawArc(r.adjusted(h, h, -h, -h), int(StartAngle * 16), int(-arc * 16));
        return;
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // A pie slice from the centre; in style 0 the inner disc painted later covers its middle and
    // leaves a band.
    path.moveTo(r.center());
    path.arcTo(r, StartAngle, -arc);
    path.lineTo(r.center());
    p.setBrush(palette().highlight());
    p.setPen(Pen(kValueBlue, ValuePenWidth, Qt::SquareCap));
    p.drawPath(path);
    // The gauge's rounded ends sit at fixed places of the 210-pixel ring.
    p.setPen(Pen(kValueBlue, 8, Qt::SquareCap));
    p.setBrush(Qt::darkGray);
    p.drawArc(QRect(32, 169, 8, 8), -2160, 2880);
    // The mark at the far end appears only above 99 percent: 99.5 shows it, 98 does not.
    if (Share(value) * 100 > 99) p.drawEllipse(QRect(167, 171, 8, 8));
}

void QRoundProgressBar::innerCircle(int side, QRectF& inner, double& diameter) const
{
    // For a side of 210 in styles 0 and 1 the diameter is 176.4 and the offset 16.8 on each side.
    diameter = TrackStyle == 2 ? side - TrackPenWidth : side * 0.84;
    const double off = (side - diameter) / 2;
    inner = QRectF(off, off, diameter, diameter);
}

void QRoundProgressBar::paintInnerDisc(QPainter& p, const QRectF& inner)
{
    if (TrackStyle != 0) return;
    const QColor light(250, 250, 250);
    // Qt draws a pen of width 0 as a one-pixel line, not as no line.
    p.setPen(Pen(light, 0, Qt::SquareCap));
    p.setBrush(light);
    p.drawEllipse(inner);
}

void QRoundProgressBar::paintText(QPainter& p, const QRectF& inner, double, double value)
{
    // An empty format drops the "Complete" line as well.
    if (TextFormat.isEmpty()) return;
    QFont f(QStringLiteral("Lucida Grande"));
    f.setPointSize(24);
    p.setFont(f);
    p.setPen(QColor(111, 111, 111));
    p.drawText(inner, Qt::AlignCenter, valueText(value));
}

QString QRoundProgressBar::valueText(double v) const
{
    // With the defaults a value of 50 gives "50.0%" and then "Complete" on the next line. For %m
    // the range 0 to 100 gives 101.
    QString text = TextFormat;
    if (FormatFlags & 1) text.replace(QLatin1String("%v"), QString::number(v, 'f', DecimalPlaces));
    if (FormatFlags & 2) text.replace(QLatin1String("%p"), QString::number(Share(v) * 100, 'f', DecimalPlaces));
    if (FormatFlags & 4) text.replace(QLatin1String("%m"), QString::number(Maximum - Minimum + 1, 'f', DecimalPlaces));
    return text + QStringLiteral("\nComplete");
}
