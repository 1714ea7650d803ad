#include "ui/setup/QxtSpanSlider.h"

#include "app/shared/GlobalApp.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <algorithm>

namespace {
enum Handle { NoHandle = 0, LowerHandle = 1, UpperHandle = 2 };
}

// The slider's state. The positions are where the handles are drawn and
// dragged; with tracking on (the default) every position change is copied
// into the value at once.
class QxtSpanSliderPrivate {
public:
    explicit QxtSpanSliderPrivate(QxtSpanSlider* q) : q_(q) {}

    void TriggerAction(QAbstractSlider::SliderAction action, bool main);
    void ExchangeHandles();
    void HandleStyleOption(QStyleOptionSlider* option, Handle handle) const;
    int ValueAtPixel(int pixel) const;
    void PressHandle(const QPoint& point, QStyle::SubControl& control, int value, Handle handle);
    void PaintHandle(QStylePainter* painter, Handle handle) const;
    void PaintSpan(QStylePainter* painter, const QRect& rect) const;
    void SpanBrush(QStylePainter* painter, Qt::Orientation orientation, int x1, int y1, int x2, int y2) const;
    void UpdateRange() { q_->setSpan(lower, upper); }
    void MovePressedHandle();
    int Pick(const QPoint& p) const { return q_->orientation() == Qt::Horizontal ? p.x() : p.y(); }

    // Low 32 bits of the stored range: the region page sets the span before
    // the slider is ever shown.
    int lower = int(uint32_t(GlobalApp::ScanRangeStart.load()));
    int upper = int(uint32_t(GlobalApp::ScanRangeEnd.load()));
    int lowerPos = 0;
    int upperPos = 0;
    int offset = 0;
    int position = 0;
    Handle lastPressed = NoHandle;
    Handle mainControl = LowerHandle;
    QStyle::SubControl lowerPressed = QStyle::SC_None;
    QStyle::SubControl upperPressed = QStyle::SC_None;
    QxtSpanSlider::HandleMovementMode movement = QxtSpanSlider::FreeMovement;
    bool firstMovement = false;
    bool blockTracking = false;

private:
    QxtSpanSlider* q_;
};

void QxtSpanSliderPrivate::HandleStyleOption(QStyleOptionSlider* option, Handle handle) const
{
    q_->initStyleOption(option);
    const int value = handle == LowerHandle ? lower : upper;
    option->sliderPosition = value;
    option->sliderValue = value;
}

int QxtSpanSliderPrivate::ValueAtPixel(int pixel) const
{
    QStyleOptionSlider option;
    HandleStyleOption(&option, UpperHandle);
    const QRect groove = q_->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, q_);
    const QRect handle = q_->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, q_);
    int length, first, last;
    if (q_->orientation() == Qt::Horizontal) {
        length = handle.width();
        first = groove.x();
        last = groove.right() - length + 1;
    } else {
        length = handle.height();
        first = groove.y();
        last = groove.bottom() - length + 1;
    }
    return QStyle::sliderValueFromPosition(q_->minimum(), q_->maximum(), pixel - first, last - first,
                                           option.upsideDown);
}

void QxtSpanSliderPrivate::PressHandle(const QPoint& point, QStyle::SubControl& control, int value, Handle handle)
{
    QStyleOptionSlider option;
    HandleStyleOption(&option, handle);
    const QStyle::SubControl old = control;
    control = q_->style()->hitTestComplexControl(QStyle::CC_Slider, &option, point, q_);
    const QRect rect = q_->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, q_);
    if (control == QStyle::SC_SliderHandle) {
        position = value;
        offset = Pick(point - rect.topLeft());
        lastPressed = handle;
        q_->setSliderDown(true);
    }
    if (control != old) q_->update(rect);
}

void QxtSpanSliderPrivate::TriggerAction(QAbstractSlider::SliderAction action, bool main)
{
    const int minimum = q_->minimum();
    const int maximum = q_->maximum();
    blockTracking = true;

    const Handle altControl = mainControl == LowerHandle ? UpperHandle : LowerHandle;
    bool up = (main && mainControl == UpperHandle) || (!main && altControl == UpperHandle);
    const int target = up ? upper : lower;
    int value = 0;
    bool moves = true;
    switch (action) {
    case QAbstractSlider::SliderNoAction:
    case QAbstractSlider::SliderMove: moves = false; break;
    case QAbstractSlider::SliderSingleStepAdd:
        value = std::max(minimum, std::min(maximum, target + q_->singleStep()));
        break;
    case QAbstractSlider::SliderSingleStepSub:
        value = std::max(minimum, std::min(maximum, target - q_->singleStep()));
        break;
    case QAbstractSlider::SliderToMinimum: value = minimum; break;
    case QAbstractSlider::SliderToMaximum: value = maximum; break;
    default:
        qWarning("QxtSpanSliderPrivate::triggerAction: Unknown action");
        up = false;
        break;
    }

    if (moves && !up) {
        if (movement == QxtSpanSlider::NoCrossing) value = std::min(value, upper);
        else if (movement == QxtSpanSlider::NoOverlapping) value = std::min(value, upper - 1);
        if (movement == QxtSpanSlider::FreeMovement && value > upper) {
            ExchangeHandles();
            q_->setUpperPosition(value);
        } else {
            q_->setLowerPosition(value);
        }
    } else if (moves) {
        if (movement == QxtSpanSlider::NoCrossing) value = std::max(value, lower);
        else if (movement == QxtSpanSlider::NoOverlapping) value = std::max(value, lower + 1);
        if (movement == QxtSpanSlider::FreeMovement && value < lower) {
            ExchangeHandles();
            q_->setLowerPosition(value);
        } else {
            q_->setUpperPosition(value);
        }
    }

    blockTracking = false;
    q_->setLowerValue(lowerPos);
    q_->setUpperValue(upperPos);
}

void QxtSpanSliderPrivate::ExchangeHandles()
{
    std::swap(lower, upper);
    std::swap(lowerPressed, upperPressed);
    lastPressed = lastPressed == LowerHandle ? UpperHandle : LowerHandle;
    mainControl = mainControl == LowerHandle ? UpperHandle : LowerHandle;
}

void QxtSpanSliderPrivate::MovePressedHandle()
{
    if (lastPressed == LowerHandle && lowerPos != lower)
        TriggerAction(QAbstractSlider::SliderMove, mainControl == LowerHandle);
    else if (lastPressed == UpperHandle && upperPos != upper)
        TriggerAction(QAbstractSlider::SliderMove, mainControl == UpperHandle);
}

void QxtSpanSliderPrivate::SpanBrush(QStylePainter* painter, Qt::Orientation orientation, int x1, int y1, int x2,
                                     int y2) const
{
    const QColor highlight = q_->palette().color(QPalette::Highlight);
    QLinearGradient gradient(x1, y1, x2, y2);
    gradient.setColorAt(0, highlight.darker(120));
    gradient.setColorAt(1, highlight.lighter(108));
    painter->setBrush(gradient);
    painter->setPen(QPen(highlight.darker(orientation == Qt::Horizontal ? 130 : 150), 0));
}

void QxtSpanSliderPrivate::PaintSpan(QStylePainter* painter, const QRect& rect) const
{
    QStyleOptionSlider option;
    HandleStyleOption(&option, UpperHandle);
    QRect groove = q_->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, q_);
    if (option.orientation == Qt::Horizontal) {
        groove.adjust(0, 0, -1, 0);
        SpanBrush(painter, Qt::Horizontal, groove.center().x(), groove.top(), groove.center().x(), groove.bottom());
    } else {
        groove.adjust(0, 0, 0, -1);
        SpanBrush(painter, Qt::Vertical, groove.left(), groove.center().y(), groove.right(), groove.center().y());
    }
    painter->drawRect(rect.intersected(groove));
}

void QxtSpanSliderPrivate::PaintHandle(QStylePainter* painter, Handle handle) const
{
    QStyleOptionSlider option;
    HandleStyleOption(&option, handle);
    option.subControls = QStyle::SC_SliderHandle;
    const QStyle::SubControl pressed = handle == LowerHandle ? lowerPressed : upperPressed;
    if (pressed == QStyle::SC_SliderHandle) {
        option.activeSubControls = pressed;
        option.state |= QStyle::State_Sunken;
    }
    painter->drawComplexControl(QStyle::CC_Slider, option);
}

QxtSpanSlider::QxtSpanSlider(QWidget* parent) : QSlider(parent), d_(std::make_unique<QxtSpanSliderPrivate>(this))
{
    d_->movement = NoOverlapping;
    connect(this, &QSlider::rangeChanged, this, [this] { d_->UpdateRange(); });
    connect(this, &QSlider::sliderReleased, this, [this] { d_->MovePressedHandle(); });
}

QxtSpanSlider::~QxtSpanSlider() = default;

QxtSpanSlider::HandleMovementMode QxtSpanSlider::handleMovementMode() const { return d_->movement; }
void QxtSpanSlider::setHandleMovementMode(HandleMovementMode mode) { d_->movement = mode; }

int QxtSpanSlider::lowerValue() const { return std::min(d_->lower, d_->upper); }
int QxtSpanSlider::upperValue() const { return std::max(d_->lower, d_->upper); }
int QxtSpanSlider::lowerPosition() const { return d_->lowerPos; }
int QxtSpanSlider::upperPosition() const { return d_->upperPos; }

void QxtSpanSlider::setSpanSilently(int lower, int upper)
{
    d_->lower = lower;
    d_->upper = upper;
    d_->lowerPos = lower;
    d_->upperPos = upper;
}

void QxtSpanSlider::setLowerValue(int lower) { setSpan(lower, d_->upper); }
void QxtSpanSlider::setUpperValue(int upper) { setSpan(d_->lower, upper); }

void QxtSpanSlider::setSpan(int lower, int upper)
{
    const int low = std::max(minimum(), std::min(maximum(), std::min(lower, upper)));
    const int high = std::max(minimum(), std::min(maximum(), std::max(lower, upper)));
    if (low == d_->lower && high == d_->upper) return;
    if (low != d_->lower) {
        d_->lower = low;
        d_->lowerPos = low;
        emit lowerValueChanged(low);
    }
    if (high != d_->upper) {
        d_->upper = high;
        d_->upperPos = high;
        emit upperValueChanged(high);
    }
    emit spanChanged(d_->lower, d_->upper);
    update();
}

void QxtSpanSlider::setLowerPosition(int lower)
{
    if (d_->lowerPos == lower) return;
    d_->lowerPos = lower;
    if (!hasTracking()) update();
    if (isSliderDown()) emit lowerPositionChanged(lower);
    if (hasTracking() && !d_->blockTracking) d_->TriggerAction(SliderMove, d_->mainControl == LowerHandle);
}

void QxtSpanSlider::setUpperPosition(int upper)
{
    if (d_->upperPos == upper) return;
    d_->upperPos = upper;
    if (!hasTracking()) update();
    if (isSliderDown()) emit upperPositionChanged(upper);
    if (hasTracking() && !d_->blockTracking) d_->TriggerAction(SliderMove, d_->mainControl == UpperHandle);
}

void QxtSpanSlider::keyPressEvent(QKeyEvent* event)
{
    QSlider::keyPressEvent(event);
    SliderAction action = SliderNoAction;
    bool main = true;
    switch (event->key()) {
    case Qt::Key_Left:
        main = orientation() == Qt::Horizontal;
        action = !invertedAppearance() ? SliderSingleStepSub : SliderSingleStepAdd;
        break;
    case Qt::Key_Right:
        main = orientation() == Qt::Horizontal;
        action = !invertedAppearance() ? SliderSingleStepAdd : SliderSingleStepSub;
        break;
    case Qt::Key_Up:
        main = orientation() == Qt::Vertical;
        action = invertedControls() ? SliderSingleStepSub : SliderSingleStepAdd;
        break;
    case Qt::Key_Down:
        main = orientation() == Qt::Vertical;
        action = invertedControls() ? SliderSingleStepAdd : SliderSingleStepSub;
        break;
    case Qt::Key_Home:
        main = d_->mainControl == LowerHandle;
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        main = d_->mainControl == UpperHandle;
        action = SliderToMaximum;
        break;
    default: event->ignore(); return;
    }
    d_->TriggerAction(action, main);
}

void QxtSpanSlider::mousePressEvent(QMouseEvent* event)
{
    if (minimum() == maximum() || (event->buttons() ^ event->button())) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    d_->PressHandle(point, d_->upperPressed, d_->upper, UpperHandle);
    // Where the handles overlap, the upper one takes the press.
    if (d_->upperPressed != QStyle::SC_SliderHandle) d_->PressHandle(point, d_->lowerPressed, d_->lower, LowerHandle);
    d_->firstMovement = true;
    event->accept();
}

void QxtSpanSlider::mouseMoveEvent(QMouseEvent* event)
{
    d_->movement = NoOverlapping;
    if (d_->lowerPressed != QStyle::SC_SliderHandle && d_->upperPressed != QStyle::SC_SliderHandle) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    QStyleOptionSlider option;
    initStyleOption(&option);
    const int maxDrag = style()->pixelMetric(QStyle::PM_MaximumDragDistance, &option, this);
    int value = d_->ValueAtPixel(d_->Pick(point) - d_->offset);
    if (maxDrag >= 0) {
        const QRect near = rect().adjusted(-maxDrag, -maxDrag, maxDrag, maxDrag);
        if (!near.contains(point)) value = d_->position;
    }

    // Both handles on one value: the first drag decides which one moves.
    if (d_->firstMovement) {
        if (d_->lower == d_->upper) {
            if (value < lowerValue()) {
                d_->ExchangeHandles();
                d_->firstMovement = false;
            }
        } else {
            d_->firstMovement = false;
        }
    }

    if (d_->lowerPressed == QStyle::SC_SliderHandle) {
        if (d_->movement == NoCrossing) value = std::min(value, upperValue());
        else if (d_->movement == NoOverlapping) value = std::min(value, upperValue() - 1);
        if (d_->movement == FreeMovement && value > d_->upper) {
            d_->ExchangeHandles();
            setUpperPosition(value);
        } else {
            setLowerPosition(value);
        }
    } else if (d_->upperPressed == QStyle::SC_SliderHandle) {
        if (d_->movement == NoCrossing) value = std::max(value, lowerValue());
        else if (d_->movement == NoOverlapping) value = std::max(value, lowerValue() + 1);
        if (d_->movement == FreeMovement && value < d_->lower) {
            d_->ExchangeHandles();
            setLowerPosition(value);
        } else {
            setUpperPosition(value);
        }
    }
    event->accept();
}

void QxtSpanSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    setSliderDown(false);
    d_->lowerPressed = QStyle::SC_None;
    d_->upperPressed = QStyle::SC_None;
    update();
}

void QxtSpanSlider::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);

    // The groove and the ticks are not painted: the style sheet's groove
    // shapes only the span and the value mapping.
    QStyleOptionSlider option;
    d_->HandleStyleOption(&option, UpperHandle);
    option.sliderPosition = d_->lowerPos;
    const QRect lowerRect = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int lowerCentre = d_->Pick(lowerRect.center());
    option.sliderPosition = d_->upperPos;
    const QRect upperRect = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int upperCentre = d_->Pick(upperRect.center());
    const int low = std::min(lowerCentre, upperCentre);
    const int high = std::max(lowerCentre, upperCentre);

    const QPoint centre = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this).center();
    QRect span;
    if (orientation() == Qt::Horizontal) span = QRect(QPoint(low, centre.y() - 10), QPoint(high, centre.y() + 3));
    else span = QRect(QPoint(centre.x() - 3, low), QPoint(centre.x() + 1, high));
    d_->PaintSpan(&painter, span);

    // The handle pressed last lies on top.
    if (d_->lastPressed == LowerHandle) {
        d_->PaintHandle(&painter, UpperHandle);
        d_->PaintHandle(&painter, LowerHandle);
    } else {
        d_->PaintHandle(&painter, LowerHandle);
        d_->PaintHandle(&painter, UpperHandle);
    }
}
