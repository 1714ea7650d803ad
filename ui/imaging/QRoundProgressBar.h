#pragma once
// A square gauge: a thick 270-degree track, the filled share of the value
// between minimum and maximum, a light inner disc and a centred text such
// as "50%" over "Complete". Paints into an off-screen image first and
// copies it onto the widget in one step.

#include <QGradientStops>
#include <QString>
#include <QWidget>

class QRoundProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit QRoundProgressBar(QWidget* parent = nullptr);
    ~QRoundProgressBar() override;

    double GetMinimum() const { return Minimum; }
    double GetMaximum() const { return Maximum; }
    double GetValue() const { return Value; }
    int GetDecimalPlaces() const { return DecimalPlaces; }

    void setStartAngle(double angle);
    void setDecimalPlaces(int count);
    void setValueGradient(const QGradientStops& stops);

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

    // The filled share in degrees of the 270-degree sweep: (Value - Minimum)
    // / (Maximum - Minimum) of it, none when the range is empty.
    double ArcDegrees() const;
    // The centre text for a value, with "\nComplete" behind it.
    virtual QString valueText(double value) const;

public slots:
    void setRange(double minimum, double maximum);
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    void setValue(double value);
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintBackground(QPainter& p, const QRectF& rect);
    virtual void paintTrack(QPainter& p, const QRectF& rect);
    virtual void paintValue(QPainter& p, const QRectF& rect, double value, double arc);
    virtual void innerCircle(int side, QRectF& inner, double& diameter) const;
    virtual void paintInnerDisc(QPainter& p, const QRectF& inner);
    virtual void paintText(QPainter& p, const QRectF& inner, double diameter, double value);
    virtual void updateFormatFlags();

private:
    void RebuildValueBrush();
    // The value's share of the range, 0 when the range is empty.
    double Share(double value) const;

    double Minimum = 0;
    double Maximum = 100;
    double Value = 0;
    double StartAngle = 90;
    int TrackStyle = 0;  // 0 gauge, 1 filled disc, 2 outline ring
    double TrackPenWidth = 1;
    double ValuePenWidth = 1;
    QGradientStops ValueGradient;
    bool ValueBrushStale = false;
    QString TextFormat = QStringLiteral("%p%");
    int DecimalPlaces = 1;
    int FormatFlags = 2;  // 1 "%v", 2 "%p", 4 "%m"
};
