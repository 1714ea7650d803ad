// The two-handle span slider: the span's clamping and signals, the drags and
// the keys.
#include "app/shared/GlobalApp.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "ui/setup/QxtSpanSlider.h"

#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Exposes where the style draws a handle for a value.
class ProbeSlider : public QxtSpanSlider {
public:
    // With 300 pixels for the range 0 to 100, and the handle's own width taken off first, one
    // value step is a little under three pixels. Drag targets are therefore pixels worked out from
    // the style, not from the value directly.
    ProbeSlider()
    {
        setOrientation(Qt::Horizontal);
        resize(300, 30);
        setRange(0, 100);
    }
    QPoint HandleCentre(int value) const
    {
        // The option starts from the slider's real state, then both its value and its position are
        // overwritten. The style then answers for the asked value while the slider itself does not
        // move and sends no signal.
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.sliderPosition = option.sliderValue = value;
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this).center();
    }
    // The pixel that maps to a value, at the handle's centre line.
    QPoint PixelOf(int value) const { return HandleCentre(value); }
};

// Every signal of the slider, in order, as text.
struct SignalLog {
    QStringList Events;
    // The connections capture this and have no context object, so a log has to stay at its address
    // and alive for as long as the slider may still send signals. Connect it after any set-up
    // calls whose signals should not be counted.
    explicit SignalLog(QxtSpanSlider* s)
    {
        QObject::connect(s, &QxtSpanSlider::lowerValueChanged,
                         [this](int v) { Events << QStringLiteral("lower %1").arg(v); });
        QObject::connect(s, &QxtSpanSlider::upperValueChanged,
                         [this](int v) { Events << QStringLiteral("upper %1").arg(v); });
        QObject::connect(s, &QxtSpanSlider::spanChanged,
                         [this](int a, int b) { Events << QStringLiteral("span %1 %2").arg(a).arg(b); });
        QObject::connect(s, &QxtSpanSlider::lowerPositionChanged,
                         [this](int v) { Events << QStringLiteral("lowerPos %1").arg(v); });
        QObject::connect(s, &QxtSpanSlider::upperPositionChanged,
                         [this](int v) { Events << QStringLiteral("upperPos %1").arg(v); });
    }
    // Hands over the events and leaves the list empty in one step, so the next check sees only
    // what happened since this one.
    QStringList Take() { return std::exchange(Events, {}); }
};

class MaxDragStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the created Fusion style. Naming a base style keeps the handle
    // geometry independent of the desktop the tests run on.
    MaxDragStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // Only this metric is replaced. The drag test steps to 61 and then 50 pixels below the
        // widget, one on each side of this limit.
        if (metric == PM_MaximumDragDistance) return 60;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

class SpanSlider : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scan range is global to the process, so what an earlier test left there is cleared
        // before the slider is built.
        GlobalApp::ScanRangeStart = 0;
        GlobalApp::ScanRangeEnd = 0;
        slider_ = std::make_unique<ProbeSlider>();
    }
    // A whole drag in three events, with one single move. The move names no button of its own but
    // carries the left one as held, as Qt reports real moves; the release then has no button held.
    void Drag(QPoint from, QPoint to)
    {
        advtest::SendMouse(slider_.get(), QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        advtest::SendMouse(slider_.get(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        advtest::SendMouse(slider_.get(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    std::unique_ptr<ProbeSlider> slider_;
};

}  // namespace

TEST_F(SpanSlider, SetSpanOrdersClampsAndSignalsOnlyChanges)
{
    struct Case {
        int A, B, Lower, Upper;
        QStringList Events;
    };
    // The rows share one slider, so each starts from the span the row before it left. Row three
    // ends at 0 to 100, so setting 0 and 60 in row four moves only the upper handle and no "lower"
    // event may appear.
    const Case cases[] = {
        {30, 10, 10, 30, {"lower 10", "upper 30", "span 10 30"}},
        {30, 10, 10, 30, {}},  // the same call again changes nothing
        {-5, 500, 0, 100, {"lower 0", "upper 100", "span 0 100"}},
        {0, 60, 0, 60, {"upper 60", "span 0 60"}},
    };
    SignalLog log(slider_.get());
    for (const Case& c : cases) {
        slider_->setSpan(c.A, c.B);
        EXPECT_EQ(slider_->lowerValue(), c.Lower) << c.A << "," << c.B;
        EXPECT_EQ(slider_->upperValue(), c.Upper) << c.A << "," << c.B;
        EXPECT_EQ(log.Take(), c.Events) << c.A << "," << c.B;
    }
}

TEST_F(SpanSlider, NarrowedRangeClampsTheSpan)
{
    slider_->setSpan(10, 90);
    SignalLog log(slider_.get());
    // Both ends lie outside the new range: 10 is raised to 20 and 90 is lowered to 80. Each value
    // signal comes once, and a single span signal follows with both final values.
    slider_->setRange(20, 80);
    EXPECT_EQ(slider_->lowerValue(), 20);
    EXPECT_EQ(slider_->upperValue(), 80);
    EXPECT_EQ(log.Take(), QStringList({"lower 20", "upper 80", "span 20 80"}));
}

TEST_F(SpanSlider, PressIsIgnoredOnAnEmptyRange)
{
    slider_->setRange(5, 5);
    // Both handles sit on the only value there is. The press below lands right on them, so it is
    // the empty range, not a miss, that keeps the slider from going down.
    slider_->setSpanSilently(5, 5);
    advtest::SendMouse(slider_.get(), QEvent::MouseButtonPress, slider_->HandleCentre(5), Qt::LeftButton,
                       Qt::LeftButton);
    EXPECT_FALSE(slider_->isSliderDown());
}

TEST_F(SpanSlider, OverlappingHandlesFirstDragDecides)
{
    // A press on both handles takes the upper one: a drag up moves it.
    slider_->setSpan(50, 50);
    // Both handles cover the same pixel here, so the press alone cannot tell them apart; the
    // direction of the first move does. The bounds are loose (above 60 for a target of 70) because
    // only the choice of handle matters.
    Drag(slider_->HandleCentre(50), slider_->PixelOf(70));
    EXPECT_EQ(slider_->lowerValue(), 50);
    EXPECT_GT(slider_->upperValue(), 60);

    // A first drag below the shared value moves the lower one.
    slider_->setSpan(50, 50);
    Drag(slider_->HandleCentre(50), slider_->PixelOf(30));
    EXPECT_LT(slider_->lowerValue(), 40);
    EXPECT_EQ(slider_->upperValue(), 50);
}

TEST_F(SpanSlider, DragStopsOneShortOfTheOtherHandle)
{
    slider_->setSpan(20, 40);
    // The target of 80 lies beyond the upper handle at 40, so the lower one stops at 40 - 1 = 39
    // and pushes nothing along.
    Drag(slider_->HandleCentre(20), slider_->PixelOf(80));
    EXPECT_EQ(slider_->lowerValue(), 39);
    EXPECT_EQ(slider_->upperValue(), 40);
    // The upper handle is already at its limit, 39 + 1 = 40, so it cannot move at all. The handles
    // nearly cover each other here; had the press taken the lower one, it would have gone down
    // towards 5.
    Drag(slider_->HandleCentre(40), slider_->PixelOf(5));
    EXPECT_EQ(slider_->lowerValue(), 39);
    EXPECT_EQ(slider_->upperValue(), 40);
}

TEST_F(SpanSlider, KeysMoveTheHandles)
{
    slider_->setSpan(20, 40);
    // Home takes the lower handle to the minimum and End the upper one to the maximum; the
    // opposite handle keeps its value both times.
    QTest::keyClick(slider_.get(), Qt::Key_Home);
    EXPECT_EQ(slider_->lowerValue(), 0);
    EXPECT_EQ(slider_->upperValue(), 40);
    QTest::keyClick(slider_.get(), Qt::Key_End);
    EXPECT_EQ(slider_->lowerValue(), 0);
    EXPECT_EQ(slider_->upperValue(), 100);
    // Right moves the main (lower) handle; one short of the upper it stops.
    slider_->setSpan(50, 51);
    // A step right would put the lower handle on 51, the upper one's value, so it is refused and
    // 50 stays. The step left has room and gives 49.
    QTest::keyClick(slider_.get(), Qt::Key_Right);
    EXPECT_EQ(slider_->lowerValue(), 50);
    QTest::keyClick(slider_.get(), Qt::Key_Left);
    EXPECT_EQ(slider_->lowerValue(), 49);
    // Up and Down move the other handle of a horizontal slider.
    QTest::keyClick(slider_.get(), Qt::Key_Up);
    // The upper handle goes from 51 to 52, while the lower one was left at 49.
    EXPECT_EQ(slider_->upperValue(), 52);
}

TEST_F(SpanSlider, DragTooFarAwayPutsTheHandleBack)
{
    MaxDragStyle style;
    // A widget does not take ownership of its style. The style is set before any handle position
    // is asked for, since those positions come from it.
    slider_->setStyle(&style);
    slider_->setSpan(20, 40);
    const QPoint press = slider_->HandleCentre(40);
    advtest::SendMouse(slider_.get(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    advtest::SendMouse(slider_.get(), QEvent::MouseMove, slider_->PixelOf(70), Qt::NoButton, Qt::LeftButton);
    // Kept as the value this x position gives, to compare with once the pointer has come back
    // within the distance.
    const int near = slider_->upperValue();
    EXPECT_GT(near, 60);
    // 61 pixels below the widget: beyond the style's drag distance.
    advtest::SendMouse(slider_.get(), QEvent::MouseMove, QPoint(slider_->PixelOf(70).x(), slider_->height() + 61),
                       Qt::NoButton, Qt::LeftButton);
    // The handle returns to 40, its value at the press, while the button is still held; the drag
    // is suspended, not ended.
    EXPECT_EQ(slider_->upperValue(), 40);
    // Within the distance the drag goes on.
    advtest::SendMouse(slider_.get(), QEvent::MouseMove, QPoint(slider_->PixelOf(70).x(), slider_->height() + 50),
                       Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(slider_->upperValue(), near);
    advtest::SendMouse(slider_.get(), QEvent::MouseButtonRelease, slider_->PixelOf(70), Qt::LeftButton, Qt::NoButton);
    // The slider belongs to the fixture and outlives this local style, so it must let go of it
    // before the test returns.
    slider_->setStyle(nullptr);
}

TEST_F(SpanSlider, PositionSignalsOnlyDuringADrag)
{
    slider_->setSpan(20, 40);
    SignalLog log(slider_.get());
    slider_->setSpan(25, 45);
    slider_->setLowerValue(30);
    QTest::keyClick(slider_.get(), Qt::Key_Left);
    // The span call, the single-value call and the key all change values, so the log is not empty;
    // none of its entries may be a position signal.
    for (const QString& e : log.Take()) EXPECT_FALSE(e.contains(QStringLiteral("Pos"))) << e.toStdString();

    Drag(slider_->HandleCentre(45), slider_->PixelOf(70));
    const QStringList dragged = log.Take();
    // The drag has one move event, hence exactly one upper position signal. A second one would
    // mean that the press or the release sends it too.
    EXPECT_TRUE(dragged.filter(QStringLiteral("upperPos")).size() == 1) << dragged.join(", ").toStdString();
    EXPECT_FALSE(slider_->isSliderDown());
}
