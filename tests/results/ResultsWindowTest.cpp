// The results window as its constructor builds it: workers, tool bar, views,
// the cover-flow links, the forms and the two small dialogs.
#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "preview/Browser.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui/results/QMessageDialog.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "ui/results/ResultsSaving.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ScanResults.h"
#include "ui_MsgDlg.h"
#include "ui_PartialDialog.h"
#include "ui_SavingProgressDlg.h"
#include "ui_ScanResultWin.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The three flags belong to GlobalApp and not to a window, so they outlive the window that a test
// builds. A value left true would carry over into the next test, where a handler such as the
// Preferences button would refuse to act.
class ResultsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlobalApp::WorkerRunning = false;
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
    }
    void TearDown() override { SetUp(); }
};

// Gathers the addresses of ten threads reached through the window and its parts. The list owns
// nothing and is valid only while the window lives. A worker thread added to the window has to be
// added here too, or the idle check below will not cover it.
QList<QThread*> Workers(ScanResults& w)
{
    return {&w.ResumeThread(),
            &w.VolumeThread(),
            &w.Saving().Thread(),
            &w.RawThread(),
            &w.FatThread(),
            &w.ExFatThread(),
            &w.NtfsThread(),
            &w.PreviewThread(),
            &w.ListModes().FilterThread(),
            &w.Preview().ConvertThread()};
}

}  // namespace

TEST_F(ResultsWindow, NewWindowIsHiddenIdleAndPublished)
{
    ScanResults first;
    EXPECT_EQ(first.windowTitle(), QStringLiteral("Kestrin Vorlane Voroz Adorirez"));
    EXPECT_FALSE(first.isVisible());
    // Building the window must not start work: a thread already running here would be scanning or
    // previewing before anything was chosen.
    for (QThread* t : Workers(first)) EXPECT_FALSE(t->isRunning());
    {
        ScanResults second;
        // The most recently built window is the one that Current names, even though the first is
        // still alive.
        EXPECT_EQ(ScanResults::Current(), &second);
        // A window's readers are its own: a second window neither shares nor
        // repoints the first one's.
        const ScanReaders& a = first.Session().Readers();
        const ScanReaders& b = second.Session().Readers();
        // These are fatal checks because the lines below read through Fat, ExFat and Ntfs; a null
        // reader would crash the whole run instead of failing one test.
        for (const ScanReaders* r : {&a, &b}) {
            ASSERT_NE(r->Fat, nullptr);
            ASSERT_NE(r->ExFat, nullptr);
            ASSERT_NE(r->Ntfs, nullptr);
        }
        EXPECT_NE(a.Fat, b.Fat);
        EXPECT_NE(a.ExFat, b.ExFat);
        EXPECT_NE(a.Ntfs, b.Ntfs);
        // Each reader has to point at the store of the window that holds it, otherwise results
        // found by one window's scan would land in the other's.
        EXPECT_EQ(a.Fat->Store, first.Store());
        EXPECT_EQ(a.Ntfs->Store, first.Store());
        EXPECT_EQ(b.ExFat->Store, second.Store());
    }
    // The second one cleared the pointer that named it; the first is left
    // as it was, not pointed at again.
    EXPECT_EQ(ScanResults::Current(), nullptr);
}

TEST_F(ResultsWindow, FilterThreadEmitsOncePerRun)
{
    ScanResults w;
    // The spy records straight in the emitting thread, so no event loop has to run for the count
    // to rise.
    QSignalSpy spy(&w.ListModes().FilterThread(), &QFilterThread::OnTreeFilterStart);
    for (int run = 0; run < 2; ++run) {
        w.ListModes().FilterThread().start();
        // The wait has two uses: start does nothing on a thread that is still running, and the
        // count below may be read only once the run has ended.
        ASSERT_TRUE(w.ListModes().FilterThread().wait(5000));
    }
    EXPECT_EQ(spy.count(), 2);
}

// ---- Destroying a window during a scan ----

class ScanningWindow : public ResultsWindow {
protected:
    // The images are made once for the suite, as formatting is slow and the tests only scan them.
    // A failed assertion here leaves the function early, before the later steps.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        // Sparse: 1 GiB of zeros to carve, on no real disk space.
        raw_ = dir_->filePath(QStringLiteral("raw.img"));
        fat_ = dir_->filePath(QStringLiteral("fat.img"));
        for (const QString& path : {raw_, fat_}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Resizing an empty file gives it its length without writing data, so the content
            // reads back as zeros.
            ASSERT_TRUE(f.resize(kBytes));
        }
        QProcess mkfs;
        mkfs.start(QStringLiteral("mkfs.vfat"), {QStringLiteral("-F"), QStringLiteral("32"), fat_});
        // Needs mkfs.vfat on the search path; if it cannot start, the wait returns false and the
        // setup fails here. The limit is in milliseconds: 600000 is ten minutes.
        ASSERT_TRUE(mkfs.waitForFinished(600000));
        ASSERT_EQ(mkfs.exitCode(), 0) << mkfs.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        // Deleting the object also removes the directory and both images from disk. It is held by
        // pointer so that this happens at the end of the suite and not at program exit.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        ResultsWindow::SetUp();
        // The carving scan looks for the headers in this table, so it is filled before a test
        // builds its window and starts a thread.
        LoadHeaderRecords(DefaultHeaderRecords());
    }
    // Destroys the window while thread runs; the time the destructor took.
    static qint64 DestroyWhileRunning(std::unique_ptr<ScanResults>& w, QThread& thread)
    {
        // Gives the thread 100 ms to get into its scan. The check that follows matters as much as
        // the timing: destroying a window whose scan has already finished would be quick whatever
        // the destructor did.
        QTest::qWait(100);
        EXPECT_TRUE(thread.isRunning()) << "the scan ended before the window was destroyed";
        QElapsedTimer clock;
        clock.start();
        // The caller's pointer comes in by reference so that the destructor runs here, between the
        // two clock readings. The thread belongs to the window, so its reference is dead after
        // this line and must not be used again.
        w.reset();
        return clock.elapsed();
    }
    static constexpr qint64 kBytes = qint64(1) << 30;
    static inline QTemporaryDir* dir_ = nullptr;
    static inline QString raw_, fat_;
};

TEST_F(ScanningWindow, DestroyedDuringCarvingScanReturnsAtOnce)
{
    auto w = std::make_unique<ScanResults>();
    // The range is set before the start and counted in units of 512 bytes: 1073741824 / 512 =
    // 2097152, which covers the whole image.
    w->RawThread().SetRange(0, kBytes / 512);
    w->RawThread().Start(nullptr, raw_);
    // The bound is 2000 ms. Waiting for the scan to run to its end, instead of telling it to stop,
    // would be expected to exceed it.
    EXPECT_LT(DestroyWhileRunning(w, w->RawThread()), 2000);
}

TEST_F(ScanningWindow, DestroyedDuringFatScanStopsTheReaderFirst)
{
    auto w = std::make_unique<ScanResults>();
    // The same bound for the FAT reader, over the formatted image: it starts at 0 and is given the
    // full length of 2097152 units of 512 bytes.
    w->FatThread().Start(0, uint64_t(kBytes / 512), nullptr, fat_);
    EXPECT_LT(DestroyWhileRunning(w, w->FatThread()), 2000);
}

// ---- Tool bar ----

TEST_F(ResultsWindow, ToolBarHoldsThePartsInOrder)
{
    ScanResults w;
    QToolBar* bar = w.ToolBar().Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("Show ToolBar"));
    QList<QWidget*> items;
    // The actions come in the order they were added, which is the order on the bar, so an index in
    // this list is a position from left to right.
    for (QAction* a : bar->actions()) items << bar->widgetForAction(a);
    // Fatal, since the checks below index up to items[8].
    ASSERT_EQ(items.size(), 9);
    // True only if the box is the direct parent of the buttons; a button nested one widget deeper
    // would fail.
    auto holds = [](QWidget* box, QList<QWidget*> buttons) {
        for (QWidget* b : buttons)
            if (b->parentWidget() != box) return false;
        return true;
    };
    EXPECT_TRUE(holds(items[0], {w.ToolBar().BackButton(), w.ToolBar().RunButton()}));
    EXPECT_EQ(items[0]->size(), QSize(55, 25));
    // The plain widgets at positions 1, 4 and 8 are fixed gaps, 100, 20 and 20 pixels wide, and
    // are known only by their size.
    EXPECT_EQ(items[1]->size(), QSize(100, 1));
    EXPECT_EQ(items[2], w.ToolBar().StretchLeft());
    EXPECT_TRUE(holds(items[3], {w.ToolBar().IconViewButton(), w.ToolBar().DetailsViewButton(),
                                 w.ToolBar().ColumnViewButton(), w.ToolBar().CoverFlowViewButton()}));
    EXPECT_EQ(items[4]->size(), QSize(20, 1));
    EXPECT_TRUE(
        holds(items[5], {w.ToolBar().PreferencesButton(), w.ToolBar().AboutButton(), w.ToolBar().HelpButton()}));
    EXPECT_EQ(items[6], w.ToolBar().StretchRight());
    EXPECT_EQ(items[7], w.ToolBar().ThumbZoomBox());
    EXPECT_EQ(items[8]->size(), QSize(20, 1));
    // Left to right inside the groups.
    auto xOf = [](QWidget* b) { return b->geometry().x(); };
    w.resize(1200, 700);
    // The window is never shown, so its layouts have not been run and the positions would be
    // stale. The bar goes first, because it gives the boxes the size within which their own
    // layouts then place the buttons.
    bar->layout()->activate();
    for (QWidget* box : {items[0], items[3], items[5]}) box->layout()->activate();
    EXPECT_LT(xOf(w.ToolBar().BackButton()), xOf(w.ToolBar().RunButton()));
    EXPECT_LT(xOf(w.ToolBar().IconViewButton()), xOf(w.ToolBar().DetailsViewButton()));
    EXPECT_LT(xOf(w.ToolBar().DetailsViewButton()), xOf(w.ToolBar().ColumnViewButton()));
    EXPECT_LT(xOf(w.ToolBar().ColumnViewButton()), xOf(w.ToolBar().CoverFlowViewButton()));
    EXPECT_LT(xOf(w.ToolBar().PreferencesButton()), xOf(w.ToolBar().AboutButton()));
    EXPECT_LT(xOf(w.ToolBar().AboutButton()), xOf(w.ToolBar().HelpButton()));

    const struct {
        QPushButton* Button;
        const char* Tip;
        QSize Size;
    } buttons[] = {
        {w.ToolBar().AboutButton(), "About", {43, 25}},
        {w.ToolBar().BackButton(), "Back", {26, 24}},
        {w.ToolBar().RunButton(), "Recover", {26, 24}},
        {w.ToolBar().HelpButton(), "Help", {43, 25}},
        {w.ToolBar().PreferencesButton(), "Preferences", {43, 25}},
        {w.ToolBar().IconViewButton(), "Show items in icon view", {28, 32}},
        {w.ToolBar().ColumnViewButton(), "Show items in column view", {28, 32}},
        {w.ToolBar().DetailsViewButton(), "Show items in details view", {28, 32}},
        {w.ToolBar().CoverFlowViewButton(), "Show items in cover flow view", {28, 32}},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(b.Button->toolTip(), QLatin1String(b.Tip));
        EXPECT_EQ(b.Button->size(), b.Size) << b.Tip;
    }
    // With no scan there is nothing to show, so the view buttons start disabled and none is marked
    // as the current view.
    for (QPushButton* v : {w.ToolBar().IconViewButton(), w.ToolBar().ColumnViewButton(),
                           w.ToolBar().DetailsViewButton(), w.ToolBar().CoverFlowViewButton()}) {
        EXPECT_TRUE(v->isCheckable());
        EXPECT_FALSE(v->isChecked());
        EXPECT_FALSE(v->isEnabled());
    }
    EXPECT_FALSE(w.ToolBar().RunButton()->isEnabled());
    EXPECT_FALSE(w.RecoverButton()->isEnabled());
    EXPECT_EQ(w.ToolBar().ThumbSizeSlider()->minimum(), 1);
    EXPECT_EQ(w.ToolBar().ThumbSizeSlider()->maximum(), 130);
    // In a window that has not been shown, isVisible is false for every child and would prove
    // nothing, so isHidden is asked instead.
    EXPECT_TRUE(w.ToolBar().ThumbSizeSlider()->isHidden());
    EXPECT_TRUE(w.ToolBar().ThumbProgressBar()->isHidden());
    EXPECT_EQ(w.ToolBar().RecoverAction()->text(), QStringLiteral("&Recover..."));
}

TEST_F(ResultsWindow, PreferencesWaitForWorkersFillsAndPreviews)
{
    ScanResults w;
    int shown = 0;
    // ShowPreferences is static and this lambda refers to a local counter. It has to be cleared
    // before the test ends, or a later click would write to a variable that is gone.
    ScanResults::ShowPreferences = [&] { ++shown; };
    // One flag is raised at a time, so each must block the button by itself; a check that needed
    // two of them together would let a click through and raise the count.
    for (std::atomic<bool>* busy :
         {&GlobalApp::WorkerRunning, &GlobalApp::ViewFilling, &GlobalApp::MediaPreviewRunning}) {
        *busy = true;
        w.ToolBar().PreferencesButton()->click();
        *busy = false;
    }
    EXPECT_EQ(shown, 0);
    // With the flags down the same click gets through. This also shows that the zero above came
    // from the flags and not from a dead button.
    w.ToolBar().PreferencesButton()->click();
    EXPECT_EQ(shown, 1);
    ScanResults::ShowPreferences = nullptr;
}

namespace {

// The form alone, on a window with a slot of the wiring's name.
class BareWindow : public QMainWindow {
    Q_OBJECT
public:
    // Goes up only if setupUi itself has tied the Recover button to the slot, since nothing else
    // in the test connects the two.
    int Recovers = 0;
public slots:
    void OnRecover() { ++Recovers; }
};

}  // namespace

TEST_F(ResultsWindow, FormConnectsNothingOfItsOwn)
{
    // The wiring connects Recover itself; a connection in the form as well
    // would run a recovery twice per click.
    BareWindow bare;
    Ui::ScanResultWin form;
    form.setupUi(&bare);
    form.RecoverButton->click();
    EXPECT_EQ(bare.Recovers, 0);
}

// ---- Views ----

TEST_F(ResultsWindow, DetailsViewAndLeftTreeColumns)
{
    ScanResults w;
    MyRightTreeWidget* details = w.DetailsView();
    ASSERT_EQ(details->columnCount(), 13);
    // Collects the visible columns by their logical index, which does not change if the user drags
    // a header section elsewhere.
    QStringList shown;
    for (int c = 0; c < details->columnCount(); ++c)
        if (!details->isColumnHidden(c)) shown << details->headerItem()->text(c);
    EXPECT_EQ(shown, (QStringList{QString(25, u' ') + QStringLiteral("File Name"), QStringLiteral(" Kind"),
                                  QStringLiteral(" Size"), QStringLiteral(" Creation Date"),
                                  QStringLiteral(" Modification Date")}));
    // The ID column is missing from the visible list but still holds its text. The cover-flow
    // tests below put a file's id in this column 2, so its index is part of the contract.
    EXPECT_EQ(details->headerItem()->text(2), QStringLiteral("ID"));
    QTreeWidget* left = w.LeftTree();
    ASSERT_EQ(left->columnCount(), 9);
    EXPECT_FALSE(left->isColumnHidden(0));
    // The left tree shows its first column alone; the other eight, 1 to 8, are present but hidden.
    for (int c = 1; c < 9; ++c) EXPECT_TRUE(left->isColumnHidden(c)) << c;
    EXPECT_TRUE(left->header()->isHidden());
    EXPECT_TRUE(w.ListView()->isHidden());
    EXPECT_EQ(w.ListView()->count(), 0);
}

namespace {

// Opens the view's context menu at a point of its viewport and reports the
// texts of the menu that came up, or nothing when none did.
std::optional<QStringList> ContextMenuAt(QAbstractItemView* view, QPoint at)
{
    // Empty means that no menu came up, which differs from a menu that came up without entries.
    std::optional<QStringList> seen;
    // A timer of this scope: it cannot fire after the function has returned.
    QTimer look;
    look.setSingleShot(true);
    // Started before the event is sent: a menu run in its own event loop keeps sendEvent from
    // returning, and then only a timer that is already going can read the menu and close it.
    look.start(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QStringList texts;
            for (QAction* a : menu->actions()) texts << a->text();
            seen = texts;
            menu->close();
        }
    });
    // The position is given twice, in viewport coordinates for finding the item and in screen
    // coordinates for placing the menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    // Longer than the timer's 50 ms, so the look has also happened when no menu opened or when the
    // menu did not block.
    QTest::qWait(100);
    return seen;
}

}  // namespace

TEST_F(ResultsWindow, ContextMenuOnlyOverASelectedItem)
{
    ScanResults w;
    w.resize(1000, 700);
    w.show();
    MyRightTreeWidget* details = w.DetailsView();
    // The view sits inside a container, and showing the view alone would not make it visible while
    // that container is hidden.
    details->parentWidget()->show();
    details->resize(600, 300);
    details->show();
    auto* first = new QTreeWidgetItem(details, {QStringLiteral("a.jpg"), QStringLiteral("File"), QStringLiteral("1")});
    auto* second = new QTreeWidgetItem(details, {QStringLiteral("b.jpg"), QStringLiteral("File"), QStringLiteral("2")});
    // Lets the pending layout and show events run, as the item rectangles below are only
    // meaningful after that.
    QTest::qWait(20);
    const QPoint overFirst = details->visualItemRect(first).center();
    const QPoint overSecond = details->visualItemRect(second).center();
    // Five pixels above the bottom edge of the viewport, far below the two rows at the top.
    const QPoint empty(10, details->viewport()->height() - 5);
    first->setSelected(true);
    // A selection exists but lies elsewhere. The menu must not open over another row, where it
    // would seem to act on the row under the pointer.
    EXPECT_EQ(ContextMenuAt(details, overSecond), std::nullopt);
    EXPECT_EQ(ContextMenuAt(details, empty), std::nullopt);
    // Recover as the button does, and the selected row alone.
    const QStringList entries{QStringLiteral("&Recover..."), QStringLiteral("Recover &Selected...")};
    EXPECT_EQ(ContextMenuAt(details, overFirst), entries);

    MyListWidget* list = w.ListView();
    list->show();
    list->resize(400, 300);
    auto* a = new ImageItem(kAttrFile, 1, 0, QStringLiteral("a.jpg"), 0, list);
    auto* b = new ImageItem(kAttrFile, 2, 0, QStringLiteral("b.jpg"), 0, list);
    QTest::qWait(20);
    b->setSelected(true);
    EXPECT_EQ(ContextMenuAt(list, list->visualItemRect(a).center()), std::nullopt);
    // Near the lower right corner of the 400 by 300 list, away from the two items.
    EXPECT_EQ(ContextMenuAt(list, QPoint(390, 290)), std::nullopt);
    EXPECT_EQ(ContextMenuAt(list, list->visualItemRect(b).center()), entries);
}

// ---- Cover flow and details view ----

namespace {

class CoverFlowLinks : public ResultsWindow {
protected:
    // Equals 1099511627783, which needs a 64-bit ulong. An id cut to 32 bits anywhere on the path
    // between slide and row would become 7.
    static constexpr ulong kCarved = (ulong(1) << 40) + 7;  // a carved file's id
    void SetUp() override
    {
        ResultsWindow::SetUp();
        w = std::make_unique<ScanResults>();
        w->resize(1000, 700);
        auto* details = w->DetailsView();
        // With sorting on, the rows would move as they are added, and the tests rely on the
        // insertion order: topLevelItem(1) is a.jpg.
        details->setSortingEnabled(false);
        // Adds a row under a parent item or, when that is null, at the top level of the tree. The
        // id goes into column 2 as decimal text, and the tree owns the item.
        auto row = [](QTreeWidgetItem* parent, QTreeWidget* tree, const char* name, ulong id) {
            const QStringList texts{QLatin1String(name), QStringLiteral("File"), QString::number(id)};
            return parent ? new QTreeWidgetItem(parent, texts) : new QTreeWidgetItem(tree, texts);
        };
        QTreeWidgetItem* top = row(nullptr, details, "DCIM", 10);
        QTreeWidgetItem* mid = row(top, nullptr, "100CANON", 11);
        deep = row(mid, nullptr, "IMG_1.JPG", 12);
        row(nullptr, details, "a.jpg", 20);
        row(nullptr, details, "b.jpg", 21);
        carvedRow = row(nullptr, details, "carved.jpg", kCarved);
        // The low 32 bits of the carved id: a row that a 32-bit reading would match.
        row(nullptr, details, "low bits", kCarved & 0xFFFFFFFFu);
        // A row whose id text is no number, so a lookup by id has to get past it without a false
        // match.
        row(nullptr, details, "not a number", 0)->setText(2, QStringLiteral("x"));
        Browser* flow = w->CoverFlow();
        // The slides are in another order than the rows, so a mix-up of index and id shows. By
        // index they carry the ids 20, 12, 21, 999 and kCarved; 21 has no title and 999 has no
        // row.
        flow->addSlide(QImage(), 20, QStringLiteral("a.jpg"));
        flow->addSlide(QImage(), 12, QStringLiteral("IMG_1.JPG"));
        flow->addSlide(QImage(), 21, QString());
        flow->addSlide(QImage(), 999, QStringLiteral("nowhere"));
        flow->addSlide(QImage(), kCarved, QStringLiteral("carved.jpg"));
        w->CoverFlowCaption()->setText(QStringLiteral("before"));
    }
    QStringList SelectedNames() const
    {
        QStringList names;
        for (QTreeWidgetItem* i : w->DetailsView()->selectedItems()) names << i->text(0);
        return names;
    }
    std::unique_ptr<ScanResults> w;
    QTreeWidgetItem* deep = nullptr;
    QTreeWidgetItem* carvedRow = nullptr;
};

}  // namespace

// The cover flow animates its moves: runs its animation to the end, as its timer would.
static void Settle(Browser* flow)
{
    // Does the timer's steps by hand, without waiting in real time. The cap on the number of steps
    // ends the loop if an animation never settles, so a fault shows up as a failed check and not
    // as a hang.
    for (int i = 0; i < 100000 && flow->Animator().Timer.isActive(); ++i) flow->updateAnimation();
}

TEST_F(CoverFlowLinks, SlideSelectsItsRow)
{
    const struct {
        const char* Case;
        ulong Slide;
        QStringList Selected;
        const char* Caption;
    } cases[] = {
        {"three levels deep", 12, {QStringLiteral("IMG_1.JPG")}, "IMG_1.JPG"},
        {"no matching row", 999, {}, "before"},
        {"empty title keeps the caption", 21, {QStringLiteral("b.jpg")}, "before"},
        {"id above 2^32", kCarved, {QStringLiteral("carved.jpg")}, "carved.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Set anew for each case, so that finding this text afterwards means the slide left the
        // caption alone.
        w->CoverFlowCaption()->setText(QStringLiteral("before"));
        w->DetailsView()->topLevelItem(1)->setSelected(true);  // an earlier selection goes
        // Emits the signal directly, without moving the cover flow, so only the handlers behind it
        // are tested.
        emit w->CoverFlow()->showSlide(c.Slide);
        EXPECT_EQ(SelectedNames(), c.Selected);
        EXPECT_EQ(w->CoverFlowCaption()->text(), QLatin1String(c.Caption));
        // For the slide without a row only the selection and the caption are checked, not the
        // remembered id.
        if (!c.Selected.isEmpty()) {
            EXPECT_EQ(w->Views().SelectedFileId, c.Slide);
        }
    }
    // The deep row was brought into view: its parents opened.
    EXPECT_TRUE(deep->parent()->isExpanded());
    EXPECT_TRUE(deep->parent()->parent()->isExpanded());
}

TEST_F(CoverFlowLinks, CurrentRowMovesTheCoverFlow)
{
    // The signal shares its name with another member of Browser, so the overload taking an id has
    // to be picked out.
    QSignalSpy reported(w->CoverFlow(), qOverload<ulong>(&Browser::showSlide));
    w->DetailsView()->setCurrentItem(carvedRow);
    Settle(w->CoverFlow());
    // The carved file is the fifth slide, index 4. Its row is the fourth top-level one, index 3,
    // so the slide must have been found by id.
    EXPECT_EQ(w->CoverFlow()->centerIndex(), 4);
    EXPECT_EQ(w->CoverFlowCaption()->text(), QStringLiteral("carved.jpg"));
    EXPECT_EQ(w->Views().SelectedFileId, kCarved);
    // Moving the cover flow from code reports nothing back: no loop.
    EXPECT_EQ(reported.count(), 0);
}

TEST_F(CoverFlowLinks, ArrowKeysStepTheCoverFlowEscapeGoesToTheParent)
{
    // Index 2 is the slide with id 21, b.jpg. Left then goes to index 1, id 12, and Right comes
    // back to index 2.
    w->CoverFlow()->setCenterIndex(2);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // The key is sent to the window and not to the cover flow, so the window has to pass it on.
    QApplication::sendEvent(w.get(), &left);
    EXPECT_TRUE(left.isAccepted());
    Settle(w->CoverFlow());
    EXPECT_EQ(w->CoverFlow()->centerIndex(), 1);
    EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("IMG_1.JPG")});
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &right);
    Settle(w->CoverFlow());
    EXPECT_EQ(SelectedNames(), QStringList{QStringLiteral("b.jpg")});
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &up);
    EXPECT_TRUE(up.isAccepted());
    EXPECT_EQ(w->CoverFlow()->centerIndex(), 2);  // only Left and Right reach the cover flow
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event starts out accepted, so the check below passes only if it was ignored on its way,
    // which is what lets a parent widget receive it.
    escape.setAccepted(true);
    QApplication::sendEvent(w.get(), &escape);
    EXPECT_FALSE(escape.isAccepted());
    // While a view fills, the cover flow does not move under it.
    GlobalApp::ViewFilling = true;
    QKeyEvent busyLeft(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &busyLeft);
    GlobalApp::ViewFilling = false;
    // The key is left unaccepted as well as without effect, unlike the Left press at the start of
    // the test.
    EXPECT_FALSE(busyLeft.isAccepted());
    EXPECT_EQ(w->CoverFlow()->centerIndex(), 2);
}

TEST(CoverFlowInput, ClicksAndArrowsReportTheSlideTheyMoveTo)
{
    Browser flow;
    flow.resize(400, 200);
    for (ulong id : {5ul, 6ul, 7ul}) flow.addSlide(QImage(), id, QString::number(id));
    // Starts on the middle slide of three, id 6, so there is room to move either way.
    flow.setCenterIndex(1);
    QSignalSpy spy(&flow, qOverload<ulong>(&Browser::showSlide));
    // The widget is 400 pixels wide with its centre at x = 200. A click at 350 moves one slide on,
    // from index 1 to 2, and the later click at 50 moves one back.
    QTest::mouseClick(&flow, Qt::LeftButton, {}, QPoint(350, 100));
    Settle(&flow);
    QTest::mouseClick(&flow, Qt::LeftButton, {}, QPoint(50, 100));
    Settle(&flow);
    QTest::keyClick(&flow, Qt::Key_Down);
    Settle(&flow);
    // With Control held the step is longer: Down has moved to index 0, and this press goes
    // straight to index 2, the last slide.
    QTest::keyClick(&flow, Qt::Key_Right, Qt::ControlModifier);
    Settle(&flow);
    EXPECT_EQ(flow.centerIndex(), 2);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(&flow, &other);
    EXPECT_FALSE(other.isAccepted());
    QList<ulong> ids;
    for (const QList<QVariant>& args : spy) ids << args.at(0).value<ulong>();
    // The indexes visited are 2, 1, 0 and 2, which carry the ids 7, 6, 5 and 7. What is reported
    // is the id, not the index.
    EXPECT_EQ(ids, (QList<ulong>{7, 6, 5, 7}));
    // The argument is an int, so this is the overload that moves to a slide by index. It is a move
    // made from code and must not add a fifth report.
    flow.showSlide(1);
    EXPECT_EQ(spy.count(), 4);
}

// ---- Forms and dialogs ----

TEST_F(ResultsWindow, FormsKeepTheirGeometry)
{
    ScanResults w;
    EXPECT_EQ(w.Form()->pStatusFrame->minimumSize(), QSize(848, 46));
    EXPECT_EQ(w.Form()->pStatusFrame->maximumHeight(), 46);
    EXPECT_EQ(w.minimumSize(), QSize(850, 600));
    // The form's own placement, before the layout took the frame over.
    {
        QMainWindow bare;
        Ui::ScanResultWin form;
        form.setupUi(&bare);
        EXPECT_EQ(form.pStatusFrame->geometry(), QRect(0, 500, 848, 46));
        // The button is placed within the frame: 720 + 117 = 837 of 848 pixels across, and 7 + 32
        // = 39 of 46 down.
        EXPECT_EQ(form.RecoverButton->geometry(), QRect(720, 7, 117, 32));
    }
    MsgInfoDlg done;
    // Minimum and maximum are the same, so the user cannot resize the dialog and the fixed button
    // position below stays right.
    EXPECT_EQ(done.minimumSize(), QSize(363, 209));
    EXPECT_EQ(done.maximumSize(), QSize(363, 209));
    EXPECT_EQ(done.Form()->OkButton->geometry(), QRect(268, 170, 80, 32));
    QMessageDialog partial;
    EXPECT_EQ(partial.maximumSize(), QSize(580, 112));
    // Its note and check box are shown whole.
    for (QWidget* text :
         {static_cast<QWidget*>(partial.Form()->label), static_cast<QWidget*>(partial.Form()->MessageCheck)})
        EXPECT_LE(text->sizeHint().width(), text->width()) << text->objectName().toStdString();
    EXPECT_EQ(partial.Form()->MessageCheck->text(), QStringLiteral("Don't show this message again"));
    EXPECT_FALSE(partial.Form()->MessageCheck->isChecked());
    QSavingProgress saving;
    EXPECT_EQ(saving.maximumSize(), QSize(434, 142));
    EXPECT_EQ(saving.Form()->stopBtn->geometry(), QRect(407, 33, 25, 25));
    for (QDialog* d : {static_cast<QDialog*>(&done), static_cast<QDialog*>(&partial)})
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Kestrin Vorlane Voroz Adorirez"));
}

// The details view's kind and date columns hold their longest texts.
TEST_F(ResultsWindow, DetailsColumnsHoldTheirTexts)
{
    ScanResults w;
    // The rows' font, not the view's: the rows are drawn in it.
    const QFontMetrics metrics(ResultsDetailsView::RowFont());
    const struct {
        int column;
        QString text;
    } cases[] = {{1, QStringLiteral("Deleted Folder")},
                 {7, QStringLiteral("Dec 28, 2026 12:59 PM")},
                 {8, QStringLiteral("Dec 28, 2026 12:59 PM")}};
    // The 8 pixels on top of the text width leave room for the cell's margins; a section exactly
    // as wide as the text could still shorten it.
    for (const auto& c : cases)
        EXPECT_GE(w.DetailsView()->header()->sectionSize(c.column), metrics.horizontalAdvance(c.text) + 8) << c.column;
}

TEST_F(ResultsWindow, SavingStopAnswersThreeCtrlS)
{
    QSavingProgress saving;
    saving.show();
    saving.activateWindow();
    // Shortcuts are delivered only to the active window, so the key presses below would be lost
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&saving));
    QSignalSpy clicked(saving.Form()->stopBtn, &QPushButton::clicked);
    QSignalSpy stopped(&saving, &QSavingProgress::StopConfirmed);
    QTest::keyClick(&saving, Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&saving, Qt::Key_S, Qt::ControlModifier);
    // Two of the three strokes are only a partial match of the shortcut, so the button has not
    // been pressed yet.
    EXPECT_EQ(clicked.count(), 0);
    // The press asks the stop question; No leaves the run going.
    int asked = 0;
    // Repeats every 10 ms because the moment at which the box appears is not known. It has to be
    // running before the third stroke, since a modal box would hold up the code that follows.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++asked;
            box->button(QMessageBox::No)->click();
        }
    });
    answer.start();
    QTest::keyClick(&saving, Qt::Key_S, Qt::ControlModifier);
    // A shortcut presses the button with a short animation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(clicked.isEmpty()); }, 30000));
    EXPECT_EQ(clicked.count(), 1);
    // The question came up once for the one press. It was answered with No, so StopConfirmed must
    // not have been emitted.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stopped.count(), 0);
    EXPECT_EQ(saving.Form()->stopBtn->shortcut(), QKeySequence(QStringLiteral("Ctrl+S, Ctrl+S, Ctrl+S")));
    // Three separate strokes and not one: a sequence text that Qt read differently would give
    // another count here.
    EXPECT_EQ(saving.Form()->stopBtn->shortcut().count(), 3);
}

TEST_F(ResultsWindow, DialogsCloseOnlyThroughOk)
{
    MsgInfoDlg done;
    QMessageDialog partial;
    for (QDialog* d : {static_cast<QDialog*>(&done), static_cast<QDialog*>(&partial)}) {
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        // By default a QDialog closes on Escape, and Return or Enter presses its default button,
        // so both dialogs have to hold these keys back.
        QTest::keyClick(d, Qt::Key_Escape);
        QTest::keyClick(d, Qt::Key_Return);
        QTest::keyClick(d, Qt::Key_Enter);
        EXPECT_TRUE(d->isVisible()) << d->metaObject()->className();
    }
    done.Form()->OkButton->click();
    EXPECT_FALSE(done.isVisible());
    // The result tells a close through OK from a rejected dialog, which would look the same by its
    // visibility alone.
    EXPECT_EQ(done.result(), QDialog::Accepted);
    partial.Form()->OKButton->click();
    EXPECT_FALSE(partial.isVisible());
}

TEST_F(ResultsWindow, PartialPreviewBoxKeepsTheFlag)
{
    QMessageDialog partial;
    EXPECT_TRUE(partial.ShowAgain());
    QCheckBox* box = partial.Form()->MessageCheck;
    box->click();
    EXPECT_FALSE(partial.ShowAgain());
    box->click();
    EXPECT_TRUE(partial.ShowAgain());
    // The third state is neither checked nor unchecked. It has to count as checked here, so only a
    // fully cleared box asks for the note again.
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(partial.ShowAgain());
    // A new scan wants the note again, whatever the box showed.
    ScanResults w;
    // Sets the flag as if the user had turned the note off, so that a true value after the reset
    // can only come from ResetForNewScan.
    w.Preview().ShowPartialNote = false;
    w.ResetForNewScan();
    EXPECT_TRUE(w.Preview().ShowPartialNote);
}

#include "ResultsWindowTest.moc"
