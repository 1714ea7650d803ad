#pragma once
// The program's compact look for views, scroll bars, check boxes and
// progress bars: Fusion with a few metrics changed, and the small and mini
// size variants set on the widgets it measures.

#include <QProxyStyle>

class QAbstractScrollArea;

class MacStyle : public QProxyStyle {
    Q_OBJECT
public:
    MacStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    // Gives widget a style of its own, deleted with the widget.
    static void ApplyTo(QWidget* widget);
    // The usual pattern: a view and both of its scroll bars.
    static void ApplyToView(QAbstractScrollArea* view);
};

enum class MacSizeVariant { Default, Normal, Small, Mini };

// The size variant of the nearest of widget and its parents that carries one
// of the attributes (mini, small, normal, tested in that order).
MacSizeVariant SizeVariantOf(const QWidget* widget);
