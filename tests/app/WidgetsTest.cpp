/*
 * Exercises the custom widgets, the style and the tree item on live Qt objects, without user
 * input. Events are built by hand and sent straight to the widget, drawing is checked by grabbing
 * widgets into pictures, and sorting is read back from a real tree. Order matters in the style
 * tests: a metric query or a paint leaves a size variant on the widget, and the next checks read
 * it.
 */
#include "AppTestUtil.h"
#include "app/shared/CustomButton.h"
#include "app/shared/MacSplitter.h"
#include "app/shared/MacStyle.h"
#include "app/shared/MyLabel.h"
#include "app/shared/MyRightTreeWidgetItem.h"

#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

TEST(WidgetsTest, PicturesAreCompiledIn)
{
    for (const char* name :
         {":/images/img_InitProgress.gif", ":/images/img_Scan.gif", ":/images/img_ProgressLogo.png",
          ":/images/img_AboutPixmap.png", ":/images/img_Pixel.png", ":/images/Resources/img_TopLogo.png"}) {
        // A name missing from the resources and a format without an installed reader both give a
        // null image, so this depends on GIF support as well.
        EXPECT_FALSE(QImage(QString::fromLatin1(name)).isNull()) << name;
    }
    EXPECT_EQ(QImage(":/images/img_ProgressLogo.png").size(), QSize(101, 111));
}

TEST(WidgetsTest, CustomButtonReportsEnterAndLeave)
{
    CustomButton button;
    EXPECT_TRUE(button.testAttribute(Qt::WA_MouseTracking));
    QSignalSpy entered(&button, &CustomButton::MouseEnter);
    QSignalSpy left(&button, &CustomButton::MouseLeave);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // sendEvent delivers before it returns, so the spies can be read without running an event
    // loop. They have to be connected before this point.
    QApplication::sendEvent(&button, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(left.count(), 1);
}

TEST(WidgetsTest, MyLabelClicks)
{
    MyLabel label(QStringLiteral("Help"));
    EXPECT_EQ(label.text(), "Help");
    QSignalSpy clicked(&label, &MyLabel::clicked);
    // No release event follows, so the signal has to come from the press alone.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&label, &press);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(WidgetsTest, MacStyleMetrics)
{
    MacStyle style;
    // The factory hands ownership to the caller. Fusion serves as the reference for metrics that
    // MacStyle is expected to pass through unchanged.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ButtonDefaultIndicator), 0);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_DefaultFrameWidth), 2);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_HeaderMargin), 2);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ComboBoxFrameWidth), 8);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing), 16);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_SliderThickness), fusion->pixelMetric(QStyle::PM_SliderThickness));

    // Without a widget: the base value and nothing set anywhere.
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent), fusion->pixelMetric(QStyle::PM_ScrollBarExtent));

    QWidget widget;
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &widget),
              fusion->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The scroll bar query just above leaves the widget Small, and the indicator query that
    // follows moves it to Mini. Reordering these calls changes the expected values.
    EXPECT_EQ(SizeVariantOf(&widget), MacSizeVariant::Small);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &widget), 16);
    EXPECT_EQ(SizeVariantOf(&widget), MacSizeVariant::Mini);
    // Moving to Mini must leave the Small attribute unset, so that the two sizes are not both
    // marked.
    EXPECT_FALSE(widget.testAttribute(Qt::WA_MacSmallSize));

    // A child takes its parent's variant and is left alone when it matches.
    QWidget child(&widget);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &child), 16);
    // The child's own attribute stays unset, yet its variant reads as Mini, so the lookup has to
    // go beyond the widget itself.
    EXPECT_FALSE(child.testAttribute(Qt::WA_MacMiniSize));
    EXPECT_EQ(SizeVariantOf(&child), MacSizeVariant::Mini);
}

TEST(WidgetsTest, MacStyleDrawsProgressBarsInTheMiniSize)
{
    QProgressBar bar;
    bar.resize(200, 15);
    bar.setValue(40);
    MacStyle::ApplyTo(&bar);
    EXPECT_NE(qobject_cast<MacStyle*>(bar.style()), nullptr);
    // Grabbing paints the bar at once, which runs the style's drawing code; the variant checked
    // next is the result of that.
    EXPECT_FALSE(bar.grab().isNull());
    EXPECT_EQ(SizeVariantOf(&bar), MacSizeVariant::Mini);
}

TEST(WidgetsTest, MacStyleGoesWithItsView)
{
    // QPointer becomes null when its object is deleted. Both are declared outside the block so
    // that they outlive the view.
    QPointer<QStyle> viewStyle, barStyle;
    {
        QTextEdit view;
        MacStyle::ApplyToView(&view);
        viewStyle = view.style();
        barStyle = view.verticalScrollBar()->style();
        EXPECT_NE(qobject_cast<MacStyle*>(viewStyle.data()), nullptr);
        EXPECT_NE(qobject_cast<MacStyle*>(barStyle.data()), nullptr);
        EXPECT_NE(viewStyle, barStyle);
        EXPECT_NE(qobject_cast<MacStyle*>(view.horizontalScrollBar()->style()), nullptr);
        view.resize(100, 100);
        // 500 characters wrap to far more lines than fit into 100 by 100 pixels, so the vertical
        // scroll bar is needed and gets painted too.
        view.setPlainText(QString(500, QLatin1Char('x')));
        EXPECT_FALSE(view.grab().isNull());
    }
    // QWidget::setStyle does not take ownership, so the styles go away here only if something else
    // ties them to the view or its scroll bars.
    EXPECT_TRUE(viewStyle.isNull());
    EXPECT_TRUE(barStyle.isNull());
}

namespace {
// Keeps the stock sizeHint, as a reference for what MacSplitterHandle changes.
class BaseHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;
};
}  // namespace

TEST(WidgetsTest, SplitterHandles)
{
    MacSplitter vertical;
    vertical.setOrientation(Qt::Vertical);
    vertical.setHandleWidth(6);
    vertical.addWidget(new QWidget);
    vertical.addWidget(new QWidget);
    // Handle 0 lies before the first widget and is always hidden; handle 1 is the one between the
    // two.
    auto* handle = qobject_cast<MacSplitterHandle*>(vertical.handle(1));
    ASSERT_NE(handle, nullptr);
    // Declared after its parent splitter and so destroyed first, which detaches it; otherwise the
    // splitter would try to delete an object on the stack.
    BaseHandle base(Qt::Vertical, &vertical);
    ASSERT_EQ(base.sizeHint().height(), 6);
    EXPECT_EQ(handle->sizeHint(), QSize(base.sizeHint().width(), 9));

    handle->resize(40, 9);
    // Picture rows equal widget rows only at a device pixel ratio of 1. With a height of 9, rows 0
    // and 8 are the edge lines and 1 to 7 the shading between them.
    const QImage picture = handle->grab().toImage();
    EXPECT_EQ(picture.pixelColor(5, 0), QColor(145, 145, 145));
    EXPECT_EQ(picture.pixelColor(5, 8), QColor(142, 142, 142));
    EXPECT_GT(picture.pixelColor(5, 1).red(), picture.pixelColor(5, 6).red());  // light at the top

    MacSplitter horizontal;
    horizontal.setHandleWidth(10);
    horizontal.addWidget(new QWidget);
    horizontal.addWidget(new QWidget);
    // The configured width of 10 does not carry over: side-by-side panes get a line of one pixel.
    EXPECT_EQ(horizontal.handle(1)->sizeHint().width(), 1);
}

TEST(WidgetsTest, DetailsRowsSort)
{
    QTreeWidget view;
    view.setColumnCount(15);
    struct Row {
        const char* name;
        const char* size;
        const char* modifiedKey;
    };
    // The values make wrong comparisons visible. As text "1048576" sorts before "9", as numbers 9
    // < 10 < 1048576; a case-sensitive name order would put "C" and "Photo" ahead of "a".
    const Row rows[] = {
        {"b", "10", "20120101"},      {"C", "9", "20110101"},     {"folder", "0", "20130101"},
        {"a", "1048576", "20100101"}, {"Photo", "x", "20090101"},
    };
    for (const auto& r : rows) {
        auto* item = new MyRightTreeWidgetItem(&view);
        item->setText(0, r.name);
        // The visible size and date texts are the same in every row, so only the key columns can
        // produce the expected orders.
        item->setText(MyRightTreeWidgetItem::kSizeColumn, QStringLiteral("big"));
        item->setText(MyRightTreeWidgetItem::kSizeKeyColumn, r.size);
        item->setText(MyRightTreeWidgetItem::kModifiedColumn, QStringLiteral("shown date"));
        item->setText(MyRightTreeWidgetItem::kModifiedKeyColumn, r.modifiedKey);
    }
    auto order = [&] {
        QStringList names;
        for (int i = 0; i < view.topLevelItemCount(); ++i) names << view.topLevelItem(i)->text(0);
        return names;
    };
    view.sortItems(MyRightTreeWidgetItem::kSizeColumn, Qt::AscendingOrder);
    QStringList bySize = order();
    // "x" and "0" both count as 0; either may come first.
    ASSERT_EQ(bySize.size(), 5);
    // Skips the two rows that count as 0; the rest follow as 9, 10 and 1048576.
    EXPECT_EQ(QStringList(bySize.mid(2)), QStringList({"C", "b", "a"}));
    EXPECT_TRUE(bySize.mid(0, 2).contains("folder"));

    view.sortItems(MyRightTreeWidgetItem::kModifiedColumn, Qt::AscendingOrder);
    EXPECT_EQ(order(), QStringList({"Photo", "a", "C", "b", "folder"}));

    view.sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(order(), QStringList({"a", "b", "C", "folder", "Photo"}));

    // Stack items belong to the view while they live. Being declared after it, they are destroyed
    // first and remove themselves from the tree.
    MyRightTreeWidgetItem upper(&view), lower(&view);
    upper.setText(0, "Photo");
    lower.setText(0, "photo");
    // Compares by column 0, left from the last sort. Names differing only in case must be
    // equivalent: if each came before the other, the order would be inconsistent and sorting
    // unreliable.
    EXPECT_FALSE(upper < lower);
    EXPECT_FALSE(lower < upper);
}
