// Large folders in the details view: the rows come in the view's own sorted
// order (ties in the order of the store), and whatever runs while a fill lets
// events through leaves either that fill's rows or a later fill's, never a
// mixture, and never reads a freed record.
#include "tests/results/DetailsTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Above the size sorted on a thread and joining the view in several parts.
constexpr int kBigFolderFiles = 9000;

class DetailsFillTest : public ResultsWindowFixture {
protected:
    // Folder 10 holds kBigFolderFiles files whose names and sizes repeat
    // (some names differ only in letter case); folder 11 holds one file.
    void FillBigFolder()
    {
        FillFat([](FoundItemStore& s) {
            FoundFileInfo big = FolderRecordOf(10, 1);
            s.AddFoundItem(big, QStringLiteral("BIG"), kReaderFat, 1);
            FoundFileInfo other = FolderRecordOf(11, 1);
            s.AddFoundItem(other, QStringLiteral("OTHER"), kReaderFat, 1);
            for (int i = 0; i < kBigFolderFiles; ++i) {
                FoundFileInfo f = FileRecord(1000 + i, 10, uint64_t((i * 31) % 500));
                QString name = QStringLiteral("IMG_%1.JPG").arg((i * 7919) % 3000);
                if (i % 7 == 0) name = name.toLower();
                s.AddFoundItem(f, name, kReaderFat, 1);
            }
            FoundFileInfo one = FileRecord(2000, 11, 10);
            s.AddFoundItem(one, QStringLiteral("ONE.JPG"), kReaderFat, 1);
        });
    }
    QList<int64_t> RowIds()
    {
        QList<int64_t> ids;
        for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it) ids.append((*it)->text(2).toLongLong());
        return ids;
    }
    // Runs action once, at the first turn of event processing where ready
    // holds.
    void At(std::function<bool()> ready, std::function<void()> action)
    {
        auto* timer = new QTimer(&window);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, timer, [=] {
            if (!ready()) return;
            timer->stop();
            timer->deleteLater();
            action();
        });
        timer->start();
    }
};

TEST_F(DetailsFillTest, RowsComeInTheViewsSortedOrder)
{
    FillBigFolder();
    struct Case {
        const char* What;
        int Column;
        Qt::SortOrder Order;
        bool CoverFlow;
    };
    const Case cases[] = {
        {"name, ascending", 0, Qt::AscendingOrder, false},
        {"name, descending", 0, Qt::DescendingOrder, false},
        {"size, ascending", 4, Qt::AscendingOrder, false},
        {"size, descending", 4, Qt::DescendingOrder, false},
        {"kind: all equal", 1, Qt::AscendingOrder, false},
        {"cover flow: the store's order", 0, Qt::AscendingOrder, true},
    };
    QList<FoundFileInfo*> children = window.Store()->Children(10);
    for (const Case& c : cases) {
        window.Views().SetActive(c.CoverFlow ? ResultsViews::View::CoverFlow : ResultsViews::View::Details);
        window.DetailsView()->sortByColumn(c.Column, c.Order);
        window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(10));

        // What the view's own sort makes of the store's order: a stable sort,
        // names with letter case ignored, sizes as numbers.
        QList<FoundFileInfo*> expected = children;
        if (!c.CoverFlow) {
            auto less = [&](const FoundFileInfo* a, const FoundFileInfo* b) {
                if (c.Column == 4) return a->Size < b->Size;
                if (c.Column == 1) return false;
                return QString::compare(a->Name, b->Name, Qt::CaseInsensitive) < 0;
            };
            std::stable_sort(expected.begin(), expected.end(), [&](const FoundFileInfo* a, const FoundFileInfo* b) {
                return c.Order == Qt::AscendingOrder ? less(a, b) : less(b, a);
            });
        }
        QList<int64_t> ids;
        for (const FoundFileInfo* f : expected) ids.append(f->Id);
        EXPECT_EQ(RowIds(), ids) << c.What;
        EXPECT_EQ(window.DetailsView()->isSortingEnabled(), !c.CoverFlow) << c.What;
        EXPECT_EQ(window.DetailsView()->header()->sortIndicatorSection(), c.Column) << c.What;
        EXPECT_EQ(window.DetailsView()->header()->sortIndicatorOrder(), c.Order) << c.What;
        EXPECT_FALSE(GlobalApp::ViewFilling) << c.What;
        EXPECT_TRUE(window.ListingProgressBar()->isHidden()) << c.What;
    }
    window.Views().SetActive(ResultsViews::View::Details);

    // The header still sorts: a click on the size column orders by bytes.
    window.DetailsView()->sortByColumn(0, Qt::AscendingOrder);
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(10));
    window.DetailsView()->header()->setSortIndicator(4, Qt::AscendingOrder);
    int64_t previous = -1;
    bool bySize = true;
    for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it) {
        const int64_t size = (*it)->text(14).toLongLong();
        bySize = bySize && size >= previous;
        previous = size;
    }
    EXPECT_TRUE(bySize);

    // A row keeps what is set on it over what it was made with.
    QTreeWidgetItem* row = window.DetailsView()->topLevelItem(0);
    row->setCheckState(0, Qt::Checked);
    row->setText(11, QStringLiteral("1"));
    EXPECT_EQ(row->checkState(0), Qt::Checked);
    EXPECT_EQ(row->text(11), QStringLiteral("1"));
    std::unique_ptr<QTreeWidgetItem> copy(row->clone());
    EXPECT_EQ(copy->text(0), row->text(0));
    EXPECT_EQ(copy->text(4), row->text(4));
    EXPECT_EQ(copy->checkState(0), Qt::Checked);
}

// What runs at a turn of event processing of a large fill, and when: while
// the rows are made and sorted, or while they join the view.
TEST_F(DetailsFillTest, AFillThatAnotherTakesOverLeavesOnlyTheLaterRows)
{
    FillBigFolder();
    enum class When { Making, Joining };
    enum class What { AnotherFill, ResetAndFree };
    struct Case {
        const char* Name;
        When At;
        What Does;
    };
    const Case cases[] = {
        {"another fill while the rows are made", When::Making, What::AnotherFill},
        {"another fill while the rows join the view", When::Joining, What::AnotherFill},
        {"the records freed while the rows are made", When::Making, What::ResetAndFree},
        {"the records freed while the rows join the view", When::Joining, What::ResetAndFree},
    };
    for (const Case& c : cases) {
        if (window.Store()->ItemCount() == 0) FillBigFolder();
        bool acted = false;
        At(
            [&] {
                const int rows = window.DetailsView()->topLevelItemCount();
                return GlobalApp::ViewFilling && (c.At == When::Making ? rows == 0 : rows > 0);
            },
            [&] {
                acted = true;
                if (c.Does == What::AnotherFill) {
                    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(11));
                } else {
                    // As Back and a new scan do.
                    window.ResetForNewScan();
                    window.FreeAllItems();
                }
            });
        window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(10));
        ASSERT_TRUE(acted) << c.Name;
        if (c.Does == What::AnotherFill) {
            EXPECT_EQ(RowIds(), (QList<int64_t>{2000})) << c.Name;
            EXPECT_EQ(window.Views().ShownFolderId, 11u) << c.Name;
            EXPECT_TRUE(window.ToolBar().BackButton()->isEnabled()) << c.Name;
        } else {
            EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 0) << c.Name;
        }
        EXPECT_FALSE(GlobalApp::ViewFilling) << c.Name;
        EXPECT_TRUE(window.ListingProgressBar()->isHidden()) << c.Name;
        EXPECT_TRUE(window.DetailsView()->isSortingEnabled()) << c.Name;
    }
}

// A root of many files whose first remembered picture lies in it: the end
// of the scan fills the root once, selects that picture's row, and the view
// has laid every row out.
TEST_F(DetailsFillTest, ARootHoldingItsFirstPictureIsFilledOnce)
{
    constexpr int kRootFiles = 6000;
    FillFat([](FoundItemStore& s) {
        for (int i = 0; i < kRootFiles; ++i) {
            FoundFileInfo f = FileRecord(1000 + i, 1, 1000);
            s.AddFoundItem(f, QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), kReaderFat, 1);
        }
    });
    ASSERT_FALSE(window.Store()->FirstJpegIds().isEmpty());
    int64_t shown = 0;
    window.Preview().ItemPreviewAnswer = [&](qint64 id) {
        shown = id;
        return true;
    };
    QTreeWidget* view = window.DetailsView();
    QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
    window.ShowRootChild();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Views().Details().FillPending(); }, 120000));
    EXPECT_EQ(resets.count(), 1);
    ASSERT_NE(shown, 0);
    EXPECT_EQ(view->topLevelItemCount(), kRootFiles);
    const QList<QTreeWidgetItem*> selected = view->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0]->text(2).toLongLong(), shown);
    EXPECT_EQ(int64_t(window.Views().ShownFolderId), 1);
    const QRect rect = view->visualItemRect(selected[0]);
    ASSERT_TRUE(rect.isValid());
    EXPECT_EQ(view->itemAt(rect.center()), selected[0]);
    EXPECT_EQ(view->itemAt(view->visualItemRect(view->topLevelItem(0)).center()), view->topLevelItem(0));
    EXPECT_FALSE(GlobalApp::ViewFilling);
}

TEST_F(DetailsFillTest, ButtonsAndSwitchesDuringAFillLeaveItWhole)
{
    FillBigFolder();
    bool acted = false;
    At([] { return GlobalApp::ViewFilling.load(); },
       [&] {
           acted = true;
           for (QPushButton* b :
                {window.ToolBar().BackButton(), window.ToolBar().IconViewButton(), window.ToolBar().ColumnViewButton(),
                 window.ToolBar().CoverFlowViewButton(), window.ToolBar().DetailsViewButton()}) {
               EXPECT_FALSE(b->isEnabled());
               QTest::mouseClick(b, Qt::LeftButton);
           }
           window.Views().Details().OnDetailsViewClicked();
           window.ListModes().OnFileList();
           window.ListModes().OnFilteredList();
           window.close();
       });
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(10));
    ASSERT_TRUE(acted);
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), kBigFolderFiles);
    EXPECT_EQ(window.ListModes().Mode, 1);
    EXPECT_EQ(window.Views().ShownFolderId, 10u);
    EXPECT_NE(window.Store()->Item(1000), nullptr);
    EXPECT_TRUE(window.Views().DetailsActive());

    // The file-list fill leaves the buttons as they are, but Back is off
    // while it lets events run, and on again after it.
    window.ListModes().Mode = 2;
    const int64_t jpegs = window.Store()->TypeFolderIdForFile(QStringLiteral("x.JPG"));
    window.ToolBar().BackButton()->setEnabled(true);
    bool backWasOff = false;
    At([] { return GlobalApp::ViewFilling.load(); },
       [&] {
           backWasOff = !window.ToolBar().BackButton()->isEnabled();
           QTest::mouseClick(window.ToolBar().BackButton(), Qt::LeftButton);
       });
    int files = 0;
    for (const FoundFileInfo* f : window.Store()->FileListItems(jpegs)) files += f && !f->IsFolder();
    ASSERT_GT(files, 100);
    window.Views().Details().ShowFileListRightTreeItems(jpegs);
    EXPECT_TRUE(backWasOff);
    EXPECT_TRUE(window.ToolBar().BackButton()->isEnabled());
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), files);
    EXPECT_NE(window.Store()->Item(1000), nullptr);
}

}  // namespace
