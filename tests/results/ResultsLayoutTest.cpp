// The results window's arrangement on a real X screen of 1440 x 900 (the
// test command runs it under Xvfb). Its picture in docs/ comes from a real
// scan (ViewsProgramTest.cpp).
#include "app/shared/GlobalApp.h"
#include "ui/results/ScanResults.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/shared/MacSplitter.h"

namespace {

class ResultsLayout : public ::testing::Test {
protected:
    // The tests below compare exact pixels, so the screen size is a precondition. A fatal failure
    // here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1440, 900))
            << "runs on a 1440 x 900 screen";
    }
    // Positions and sizes are read only after this: the layout is settled once the window is
    // exposed and pending events have run.
    void Show(ScanResults& w)
    {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(50);
    }
    // The widgets of the information panel that are on screen.
    static QList<QWidget*> ShownInfoWidgets(ScanResults& w)
    {
        // The fixed order of this list lets callers compare results with ==. isVisible() is also
        // false while a parent is hidden, so the window must be shown first.
        QList<QWidget*> shown;
        for (QWidget* x : QList<QWidget*>{w.DriveIconLabel(), w.DriveTextLabel(), w.TotalsLabel(), w.SmallInfoIcon(),
                                          w.SmallInfoSpacer(), w.HideInfoButton(), w.ShowInfoButton()})
            if (x->isVisible()) shown << x;
        return shown;
    }
};

}  // namespace

// With no size kept from before, the window opens at a size where the
// columns fit, centred 50 pixels left of the middle.
TEST_F(ResultsLayout, WindowIsCentredLeftOfTheMiddle)
{
    ScanResults w;
    EXPECT_EQ(w.size(), QSize(1100, 720));
    // Across, (1440 - 1100) / 2 = 170, less 50 gives 120; down, (900 - 720) / 2 = 90.
    EXPECT_EQ(w.pos(), QPoint(120, 90));
}

TEST_F(ResultsLayout, HideThenShowInfoRestoresTheSameWidgets)
{
    ScanResults w;
    Show(w);
    w.OnShowInfoClicked();  // the expanded state a scan starts with
    const QList<QWidget*> before = ShownInfoWidgets(w);
    EXPECT_TRUE(before.contains(w.DriveIconLabel()));
    EXPECT_TRUE(before.contains(w.HideInfoButton()));
    w.HideInfoButton()->click();
    const QList<QWidget*> collapsed = ShownInfoWidgets(w);
    // An exact comparison, so a widget of the expanded state that stays visible fails it as surely
    // as a missing one.
    EXPECT_EQ(collapsed,
              (QList<QWidget*>{w.TotalsLabel(), w.SmallInfoIcon(), w.SmallInfoSpacer(), w.ShowInfoButton()}));
    w.ShowInfoButton()->click();
    EXPECT_EQ(ShownInfoWidgets(w), before);
}

TEST_F(ResultsLayout, FileTypeStripHidesAndTheTreeMovesUp)
{
    ScanResults w;
    Show(w);
    const int treeTop = w.LeftTree()->y();
    w.OnFileTypeVisible(false);
    // Qt recomputes a layout from a posted event, so the tree's new position can be read only
    // after the event loop has run.
    QTest::qWait(20);
    EXPECT_FALSE(w.ListModes().Strip()->isVisible());
    EXPECT_LT(w.LeftTree()->y(), treeTop);
    w.OnFileTypeVisible(true);
    QTest::qWait(20);
    EXPECT_TRUE(w.ListModes().Strip()->isVisible());
    EXPECT_EQ(w.LeftTree()->y(), treeTop);
    // y() is relative to the parent widget, so this comparison relies on the strip and the tree
    // having the same parent.
    EXPECT_GT(w.LeftTree()->y(), w.ListModes().Strip()->y());
}

TEST_F(ResultsLayout, WiderWindowWidensOnlyTheRightColumn)
{
    ScanResults w;
    Show(w);
    QWidget* left = w.MainSplitter()->widget(0);
    QWidget* right = w.MainSplitter()->widget(1);
    const int leftWidth = left->width();
    const int rightWidth = right->width();
    const QSize backSize = w.ToolBar().BackButton()->size();
    // From the default width of 1100 this gives 1400, which still fits the 1440-pixel screen.
    w.resize(w.width() + 300, w.height());
    QTest::qWait(100);
    EXPECT_EQ(left->width(), leftWidth);
    EXPECT_EQ(right->width(), rightWidth + 300);
    EXPECT_EQ(w.ToolBar().BackButton()->size(), backSize);
    // The toolbar's extra width goes into its two stretches, while the button keeps its size.
    EXPECT_GT(w.ToolBar().StretchLeft()->width() + w.ToolBar().StretchRight()->width(), 300);
}

TEST_F(ResultsLayout, StatusLinesKeepToTheTop)
{
    ScanResults w;
    Show(w);
    // Tops are measured from the progress panel's own corner, so a panel that moves in the window
    // does not change them.
    auto tops = [&] {
        QList<int> y;
        for (QLabel* line : w.StatusLines()) y << line->mapTo(w.ProgressPanel(), QPoint(0, 0)).y();
        return y;
    };
    const QList<int> before = tops();
    for (int i = 1; i < before.size(); ++i) EXPECT_EQ(before[i] - before[i - 1], 17) << i;
    EXPECT_GE(w.ScanHeadingLabel()->mapTo(w.ProgressPanel(), QPoint(0, 0)).y(), 0);
    const int panelHeight = w.ProgressPanel()->height();
    // The panel's minimum and the window grow by the same 250 pixels, so the added height lands in
    // the panel and not in its neighbours.
    w.ProgressPanel()->setMinimumHeight(panelHeight + 250);
    w.resize(w.width(), w.height() + 250);
    QTest::qWait(100);
    // Shows that the panel really grew; otherwise the unchanged tops checked next would prove
    // nothing.
    EXPECT_GT(w.ProgressPanel()->height(), panelHeight);
    EXPECT_EQ(tops(), before);
}
