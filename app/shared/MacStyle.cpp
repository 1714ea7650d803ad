/*
 * Wraps Fusion, overriding some metrics and drawing progress bars twice. Measuring and drawing
 * also write a size attribute on the widget concerned, and SizeVariantOf() reads those attributes
 * back through the parent chain. A widget's variant can therefore change the first time the style
 * is asked about it. ApplyTo() gives each widget its own instance.
 */
#include "app/shared/MacStyle.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionProgressBar>

namespace {

void SetSizeAttribute(const QWidget* widget, Qt::WidgetAttribute attribute)
{
    // The style only ever gets const widgets; the attribute is the widget's
    // own record of the size it is drawn at.
    auto* w = const_cast<QWidget*>(widget);
    // The other two are cleared so that one size at most is set; SizeVariantOf() would otherwise
    // report the first it tests, mini before small before normal.
    for (Qt::WidgetAttribute a : {Qt::WA_MacNormalSize, Qt::WA_MacSmallSize, Qt::WA_MacMiniSize})
        if (a != attribute) w->setAttribute(a, false);
    w->setAttribute(attribute, true);
}

}  // namespace

MacSizeVariant SizeVariantOf(const QWidget* widget)
{
    // The nearest widget wins over the test order: a small scroll bar in a mini view is Small,
    // while one with no attribute of its own is Mini.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->testAttribute(Qt::WA_MacMiniSize)) return MacSizeVariant::Mini;
        if (w->testAttribute(Qt::WA_MacSmallSize)) return MacSizeVariant::Small;
        if (w->testAttribute(Qt::WA_MacNormalSize)) return MacSizeVariant::Normal;
    }
    return MacSizeVariant::Default;
}

MacStyle::MacStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void MacStyle::ApplyTo(QWidget* widget)
{
    auto* style = new MacStyle;
    // setStyle() takes no ownership, so the parent link is what ties the style's life to the
    // widget.
    style->setParent(widget);
    widget->setStyle(style);
}

void MacStyle::ApplyToView(QAbstractScrollArea* view)
{
    ApplyTo(view);
    // A style set on a widget does not reach its children, so each scroll bar needs its own call.
    ApplyTo(view->verticalScrollBar());
    ApplyTo(view->horizontalScrollBar());
}

void MacStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const
{
    if (element == CE_ProgressBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            // A plain horizontal copy drawn first, then the bar's own option
            // over it, both in the mini size.
            QStyleOptionProgressBar plain;
            // Fields are copied one by one because orientation and direction of growth must differ
            // from the bar's own option.
            plain.state = bar->state | State_Horizontal;
            plain.direction = bar->direction;
            plain.rect = bar->rect;
            plain.fontMetrics = bar->fontMetrics;
            plain.palette = bar->palette;
            plain.minimum = bar->minimum;
            plain.maximum = bar->maximum;
            plain.progress = bar->progress;
            plain.text = bar->text;
            plain.textAlignment = bar->textAlignment;
            plain.textVisible = bar->textVisible;
            plain.invertedAppearance = false;
            plain.bottomToTop = false;
            // The check spares repeated writes on each repaint. A bar under a mini parent already
            // counts as mini and gets no attribute itself.
            if (widget && SizeVariantOf(widget) != MacSizeVariant::Mini) SetSizeAttribute(widget, Qt::WA_MacMiniSize);
            QProxyStyle::drawControl(element, &plain, painter, widget);
        }
    }
    // Reached for every element, progress bars included, where it paints over the plain copy.
    QProxyStyle::drawControl(element, option, painter, widget);
}

int MacStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ButtonDefaultIndicator: return 0;
    case PM_DefaultFrameWidth:
    case PM_HeaderMargin: return 2;
    case PM_ComboBoxFrameWidth: return 8;
    case PM_ScrollBarExtent:
        // The attribute is set before Fusion is asked, so the base style measures a widget already
        // marked small.
        if (widget && SizeVariantOf(widget) != MacSizeVariant::Small) SetSizeAttribute(widget, Qt::WA_MacSmallSize);
        return QProxyStyle::pixelMetric(metric, option, widget);
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        if (widget && SizeVariantOf(widget) != MacSizeVariant::Mini) SetSizeAttribute(widget, Qt::WA_MacMiniSize);
        return 16;
    case PM_CheckBoxLabelSpacing: return 16;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
