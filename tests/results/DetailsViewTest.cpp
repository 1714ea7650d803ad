// The details view: its rows and dates, the fillers of the three list modes,
// the folder clicks, the folder rows of the file list, and the first folder
// and picture when a scan ends (store data from a reader thread and from a
// real FAT image).
#include "tests/results/DetailsTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsKeys.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include <QAction>
#include <QDateTime>
#include <QBoxLayout>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QPushButton>
#include <QTemporaryDir>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <QTimeZone>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace {

// FAT words of a date and a time.
uint32_t DosDate(int y, int m, int d) { return uint32_t(((y - 1980) << 9) | (m << 5) | d); }
// Hours, minutes and two-second units share one word, so an odd second is rounded down. 15:07:00
// gives 15 * 2048 + 7 * 32 = 30944, the 0x78E0 used in the date cases below.
uint32_t DosTime(int h, int m, int s) { return uint32_t((h << 11) | (m << 5) | (s / 2)); }

// The upper half of an NTFS time of a UTC moment.
uint64_t FileTimeOf(const QDateTime& t)
{
    // Returns the whole 64-bit count of 100-nanosecond ticks since 1601, with the milliseconds
    // multiplied by 10000; one second is 10000000 ticks. A moment before 1601 would be negative
    // and wrap in the unsigned result.
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    return uint64_t(epoch.msecsTo(t)) * 10000;
}
uint32_t FileTimeHigh(const QDateTime& t) { return uint32_t(FileTimeOf(t) >> 32); }
// The conversion to 32 bits keeps the low half. Together with FileTimeHigh it splits one time over
// two of a record's words, as the NTFS cases of DateTexts need.
uint32_t FileTimeLow(const QDateTime& t) { return uint32_t(FileTimeOf(t)); }

// The view's text of a moment in the user's zone: "Jan 05, 2010 03:07 PM".
QString LocalDateText(const QDateTime& t)
{
    // Converting to the machine's own zone makes the expected text follow the place where the test
    // runs, so the NTFS cases hold in any zone.
    const QDateTime local = t.toLocalTime();
    const QLocale locale;
    const int hour = local.time().hour();
    // The month and the AM/PM text come from the default locale, the rest from fixed-width
    // numbers. On the twelve-hour clock 0 and 12 both print as 12, and 15 prints as 03.
    return locale.monthName(local.date().month(), QLocale::ShortFormat) +
           QString::asprintf(" %.2d, %.4d %.2d:%.2d ", local.date().day(), local.date().year(),
                             hour % 12 == 0 ? 12 : hour % 12, local.time().minute()) +
           (hour < 12 ? locale.amText() : locale.pmText());
}

// Adds short builders for store records and lookups of rows by id to the window fixture. Column 2
// of a row carries the record's id, which is how the tests tie a row to its record whatever the
// sort order.
class DetailsTest : public ResultsWindowFixture {
protected:
    // The records are added inside FillFat, which creates root 1 first and processes the folder
    // notices last, so a test can ask for the tree items of its folders once this returns.
    void Fill(const std::function<void(FoundItemStore&)>& add) { FillFat(add); }
    static void AddFolder(FoundItemStore& s, int64_t id, int64_t parent, const QString& name, bool deleted = false)
    {
        FoundFileInfo f = FolderRecordOf(id, parent, deleted);
        s.AddFoundItem(f, name, kReaderFat, 1);
    }
    // Sets the modified date (word 0) and the modified time (word 2). The creation words 1 and 3
    // stay as FileRecord leaves them, so a test that needs creation dates writes them to the
    // stored record afterwards.
    static void AddFile(FoundItemStore& s, int64_t id, int64_t parent, uint64_t size, const QString& name,
                        bool deleted = false, uint32_t modDate = 0, uint32_t modTime = 0)
    {
        FoundFileInfo f = FileRecord(id, parent, size, deleted);
        f.Times[0] = modDate;
        f.Times[2] = modTime;
        s.AddFoundItem(f, name, kReaderFat, 1);
    }
    // Searches by id instead of by position, because sorting moves rows. Returns nullptr when the
    // view has no row for the id, so callers that cannot be sure assert on it first.
    QTreeWidgetItem* Row(int64_t id)
    {
        for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it)
            if ((*it)->text(2).toLongLong() == id) return *it;
        return nullptr;
    }
    // Gives the ids in the order the view shows them at the moment, which lets one comparison
    // check both the contents and the sort order.
    QList<int64_t> RowIds()
    {
        QList<int64_t> ids;
        for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it) ids.append((*it)->text(2).toLongLong());
        return ids;
    }
    QList<QTreeWidgetItem*> SelectedRows() { return window.DetailsView()->selectedItems(); }
    // True when the four view buttons, Back, Run and Recover are all enabled. A fill turns buttons
    // off while it runs, so this is checked after it to see that they came back.
    bool ButtonsEnabled()
    {
        for (QPushButton* b : {window.ToolBar().IconViewButton(), window.ToolBar().DetailsViewButton(),
                               window.ToolBar().ColumnViewButton(), window.ToolBar().CoverFlowViewButton(),
                               window.ToolBar().BackButton(), window.ToolBar().RunButton(), window.RecoverButton()})
            if (!b->isEnabled()) return false;
        return true;
    }
};

}  // namespace

// ---- Rows ----

TEST_F(DetailsTest, RowsShowKindSizeCheckAndName)
{
    // 300 characters exceed the 255 that a row's name keeps, so this name exercises the cut
    // checked at the end of the test.
    const QString longName = QString(300, QChar(u'n'));
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        AddFolder(s, 11, 1, QStringLiteral("OLD"), true);
        AddFile(s, 100, 1, 900000, QStringLiteral("A.JPG"));
        AddFile(s, 101, 1, 3000000, QStringLiteral("B.JPG"), true);
        AddFile(s, 102, 1, 10, QStringLiteral("C.JPG"));
        AddFile(s, 103, 1, 20, longName);
    });
    FoundItemStore* s = window.Store();
    // The check codes are written to the stored records before the fill, because the fill turns
    // them into check boxes and into the code text of column 11.
    s->Item(100)->NormalListCheck = kChecked;
    s->Item(101)->NormalListCheck = kPartlyChecked;
    s->Item(102)->NormalListCheck = kUnchecked;
    s->Item(103)->NormalListCheck = kCheckNever;
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(1));

    struct Case {
        int64_t Id;
        const char* Kind;
        QString Size, SizeKey;
        Qt::CheckState State;
        const char* StateText;
    };
    // A folder shows "--" as its size but has the sort key 0. The last file has the code
    // kCheckNever and is still expected to get an unchecked box with the text 0, the same as
    // kUnchecked.
    const Case cases[] = {
        {10, "Folder", QStringLiteral("--"), QStringLiteral("0"), Qt::Unchecked, "0"},
        {11, "Deleted Folder", QStringLiteral("--"), QStringLiteral("0"), Qt::Unchecked, "0"},
        {100, "File", ScanResults::SizeToText(900000), QStringLiteral("900000"), Qt::Checked, "1"},
        {101, "Deleted File", ScanResults::SizeToText(3000000), QStringLiteral("3000000"), Qt::PartiallyChecked, "2"},
        {102, "File", ScanResults::SizeToText(10), QStringLiteral("10"), Qt::Unchecked, "0"},
        {103, "File", ScanResults::SizeToText(20), QStringLiteral("20"), Qt::Unchecked, "0"},
    };
    ASSERT_EQ(window.DetailsView()->topLevelItemCount(), 6);
    for (const Case& c : cases) {
        QTreeWidgetItem* row = Row(c.Id);
        ASSERT_NE(row, nullptr) << c.Id;
        EXPECT_EQ(row->text(1), QLatin1String(c.Kind)) << c.Id;
        EXPECT_EQ(row->text(4), c.Size) << c.Id;
        EXPECT_EQ(row->text(14), c.SizeKey) << c.Id;
        EXPECT_EQ(row->checkState(0), c.State) << c.Id;
        EXPECT_EQ(row->text(11), QLatin1String(c.StateText)) << c.Id;
        EXPECT_EQ(row->text(3), QStringLiteral("1")) << c.Id;
        EXPECT_EQ(row->toolTip(0), row->text(0)) << c.Id;
    }
    // The name is cut to its first 255 characters in the row. The loop above also found the
    // tooltip equal to the row's text, so the tooltip carries the cut name too.
    EXPECT_EQ(Row(103)->text(0), longName.left(255));
    EXPECT_EQ(Row(10)->text(0), QStringLiteral("DCIM"));
}

TEST_F(DetailsTest, SizeSortsByBytesAndDatesByTheirText)
{
    Fill([&](FoundItemStore& s) {
        // The larger file has the earlier date and the smaller file the later one, so a sort by
        // the wrong column or by the wrong kind of value shows up as a swapped order.
        AddFile(s, 100, 1, 3000000, QStringLiteral("A.JPG"), false, DosDate(2010, 1, 5), DosTime(12, 0, 0));
        AddFile(s, 101, 1, 900000, QStringLiteral("B.JPG"), false, DosDate(2011, 4, 2), DosTime(12, 0, 0));
    });
    FoundItemStore* s = window.Store();
    // Creation dates: words 1 (date) and 3 (time).
    s->Item(100)->Times[1] = DosDate(2010, 1, 5);
    s->Item(100)->Times[3] = DosTime(9, 0, 0);
    s->Item(101)->Times[1] = DosDate(2011, 4, 2);
    s->Item(101)->Times[3] = DosTime(9, 0, 0);
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(1));
    // Compared as plain text, "3000000" would come before "900000" because 3 is less than 9.
    // Expecting 101 first proves that the bytes are compared as numbers.
    window.DetailsView()->sortByColumn(4, Qt::AscendingOrder);
    EXPECT_EQ(RowIds(), (QList<int64_t>{101, 100}));
    window.DetailsView()->sortByColumn(7, Qt::AscendingOrder);
    EXPECT_EQ(RowIds(), (QList<int64_t>{101, 100}));  // "Apr 02, 2011" before "Jan 05, 2010"
    // A new fill keeps the view's sort column and order.
    window.DetailsView()->sortByColumn(4, Qt::DescendingOrder);
    // Descending order was set before this second fill, so the larger file 100 must now come first
    // without another call to sort. Sorting must also be switched on again once the fill has
    // ended.
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(1));
    EXPECT_EQ(RowIds(), (QList<int64_t>{100, 101}));
    EXPECT_TRUE(window.DetailsView()->isSortingEnabled());
}

TEST_F(DetailsTest, DateTexts)
{
    // The two moments differ in hour, so an exchange of the created and the modified time would be
    // seen. The 42 seconds of the afternoon one do not appear in the text, which ends at the
    // minute.
    const QDateTime noon(QDate(2010, 1, 5), QTime(12, 0), Qt::UTC);
    const QDateTime afternoon(QDate(2010, 1, 5), QTime(15, 7, 42), Qt::UTC);
    struct Case {
        const char* What;
        uint8_t Fs;
        uint8_t Raw;
        std::array<uint32_t, 4> Times;  // modified date, created date, modified time, created time
        QByteArray Info;
        QString Created, Modified;
    };
    // The text that the words 0x3C25 and 0x78E0 must give: 0x3C25 is 30 * 512 + 1 * 32 + 5, so
    // year 1980 + 30, month 1, day 5; 0x78E0 is 15 hours and 7 minutes.
    const QString jan5 = QStringLiteral("Jan 05, 2010 03:07 PM");
    // A date that cannot be told reads "--" whatever its source.
    const QString none = QStringLiteral("--  ");
    // Each bad value spoils its own side only: with month 13 in the modified date the created text
    // still reads. Hour 24 fits the five bits of a FAT time but is no hour, so it gives "--" as
    // well. For carved NTFS files the digits in Info supply both texts, and word 0 is ignored even
    // when Info is empty.
    const Case cases[] = {
        {"FAT", 2, 0, {0x3C25, 0x3C25, 0x78E0, 0x78E0}, {}, jan5, jan5},
        {"FAT, no creation words", 2, 0, {0x3C25, 0, 0x78E0, 0}, {}, none, jan5},
        {"FAT, month 13", 2, 0, {uint32_t((30 << 9) | (13 << 5) | 5), 0x3C25, 0x78E0, 0x78E0}, {}, jan5, none},
        {"FAT, hour 24", 2, 0, {0x3C25, 0x3C25, uint32_t(24 << 11), 0x78E0}, {}, jan5, none},
        {"FAT, midnight",
         2,
         0,
         {0x3C25, 0x3C25, 0, 0},
         {},
         QStringLiteral("Jan 05, 2010 12:00 AM"),
         QStringLiteral("Jan 05, 2010 12:00 AM")},
        // exFAT: one DOS date (high half) and time (low half) per time.
        {"exFAT", 3, 0, {0x3C2578E0, 0x3C2678E0, 0, 0}, {}, QStringLiteral("Jan 06, 2010 03:07 PM"), jan5},
        {"exFAT, no creation time", 3, 0, {0x3C2578E0, 0, 0, 0}, {}, none, jan5},
        // NTFS: the whole 64-bit time, UTC, shown in the user's zone.
        {"NTFS",
         4,
         0,
         {FileTimeHigh(afternoon), FileTimeHigh(noon), FileTimeLow(afternoon), FileTimeLow(noon)},
         {},
         LocalDateText(noon),
         LocalDateText(afternoon)},
        {"NTFS, no creation time",
         4,
         0,
         {FileTimeHigh(afternoon), 0, FileTimeLow(afternoon), 0},
         {},
         none,
         LocalDateText(afternoon)},
        {"NTFS carved, dated", 4, 1, {0x3C25, 0, 0, 0}, QByteArray("20100105150700"), jan5, jan5},
        {"NTFS carved, undated", 4, 1, {0x3C25, 0, 0, 0}, {}, QStringLiteral("--  "), QStringLiteral("--  ")},
        {"HFS+", 0, 0, {0x3C25, 0x3C25, 0x78E0, 0x78E0}, {}, QStringLiteral("--  "), QStringLiteral("--  ")},
        {"carved, month 00", 0, 0, {}, QByteArray("20100005150700"), none, none},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps the words and the info text of one case out of the
        // next. No window is filled, since the texts are made from the record and the file system
        // number alone.
        FoundFileInfo f = FileRecord(100, 1, 10);
        for (int i = 0; i < 4; ++i) f.Times[i] = c.Times[size_t(i)];
        f.IsRawFile = c.Raw;
        f.InfoText = c.Info;
        // The pair comes back as created, then modified, whereas the words in Times begin with the
        // modified date. The order of the names here matters.
        const auto [created, modified] = ResultsDetailsView::DetailsDateTexts(f, c.Fs);
        EXPECT_EQ(created, c.Created) << c.What;
        EXPECT_EQ(modified, c.Modified) << c.What;
    }
}

// ---- Fills ----

// Names and dates are shown whole in the rows' own font, the name column
// takes the width the others leave, and the first order is by name from A.
TEST_F(DetailsTest, ColumnsFitTheirTextsAndTheNameTakesTheSpareWidth)
{
    const QString camera = QStringLiteral("IMG_20260912_143055 (Sep 12, 2026 14-30-55).JPEG");
    Fill([&](FoundItemStore& s) {
        // 0x5D2C is 46 * 512 + 9 * 32 + 12, which is September 12, 2026, and 0x73DB is 14:30:54.
        // The next file's 0x5D9C is December 28 of the same year.
        AddFile(s, 100, 1, 900000, camera, false, 0x5D2C, 0x73DB);
        AddFile(s, 101, 1, 10, QStringLiteral("A.JPG"), false, 0x5D9C, 0x73DB);
        // The lower-case name checks that letter case is ignored: the expected order is A.JPG,
        // b.jpg, IMG_..., while an order by character codes would put IMG_... before b.jpg. This
        // file gets no modified date.
        AddFile(s, 102, 1, 10, QStringLiteral("b.jpg"));
    });
    window.resize(1000, 700);
    window.show();
    // As the end of a scan leaves it: the views shown, the progress panel gone.
    window.HideProgressPanel();
    window.ViewsFrame()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(1));
    QTreeWidget* view = window.DetailsView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 5000));
    QHeaderView* header = view->header();
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(RowIds(), (QList<int64_t>{101, 102, 100}));

    const QFontMetrics metrics(ResultsDetailsView::RowFont());
    // The width is measured with the font the rows are drawn in, not the widget's default font.
    // The column must hold the longest name, the icon and 20 more pixels for the box and the
    // margins.
    EXPECT_GE(header->sectionSize(0), metrics.horizontalAdvance(camera) + view->iconSize().width() + 20);
    const QString date = Row(101)->text(8);
    ASSERT_FALSE(date.isEmpty());
    EXPECT_TRUE(date.contains(QStringLiteral("2026"))) << date.toStdString();
    // AddFile sets modified dates alone, yet the created column 7 must be as wide as a full date
    // needs, just like the modified column 8.
    for (int c : {7, 8}) EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(date) + 8) << c;
    // Widening gives the name the new width; the view keeps no empty strip.
    const int before = header->sectionSize(0);
    // The view widened, as a wider window widens it in the window's layout.
    view->resize(view->width() + 1400, view->height());
    // The extra 1400 pixels must reach the name column during the resize itself; no fill and no
    // event loop runs between the two measurements.
    EXPECT_GT(header->sectionSize(0), before);
    int shown = 0;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c)) shown += header->sectionSize(c);
    // The widths of the shown columns must add up to the viewport exactly: less would leave an
    // empty strip at the right, more would bring a horizontal scroll bar.
    EXPECT_EQ(shown, view->viewport()->width());
}

// The window's keys, pressed on whichever view has the focus: Ctrl+A marks
// every found file as a check of the root does; F1 and Ctrl+Q reach their
// commands (whose work is not run here: help would open a browser, Quit
// would end the test).
TEST_F(DetailsTest, KeysOfTheWindowWorkFromEveryView)
{
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        AddFile(s, 100, 10, 900000, QStringLiteral("A.JPG"));
        AddFile(s, 101, 1, 3000, QStringLiteral("B.JPG"));
    });
    window.show();
    window.activateWindow();
    // Key shortcuts of a window respond only while it is active, so the key presses below must
    // wait for the activation, which the window system grants in its own time.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(1));
    auto* keys = window.findChild<ResultsKeys*>();
    ASSERT_NE(keys, nullptr);
    // A null receiver and slot remove every connection of the signal. This has to come before the
    // spies are made, or the spies would be disconnected as well and count nothing.
    for (QAction* a : {keys->HelpAction(), keys->QuitAction()})
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
    QSignalSpy help(keys->HelpAction(), &QAction::triggered);
    QSignalSpy quit(keys->QuitAction(), &QAction::triggered);
    // Each key is pressed once in each of the two views, which makes the expected count 2 for
    // both. The casts give the list one element type, as the views are reached through different
    // functions.
    for (QWidget* view : {static_cast<QWidget*>(window.DetailsView()), static_cast<QWidget*>(window.LeftTree())}) {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F1);
        QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    }
    EXPECT_EQ(help.count(), 2);
    EXPECT_EQ(quit.count(), 2);

    window.DetailsView()->setFocus();
    QTest::keyClick(window.DetailsView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(window.RootTreeWidgetItem()->checkState(0), Qt::Checked);
    // The view lists the root, so file 101 has a row and file 100, which lies inside DCIM, has
    // none. The check of file 100 is therefore read from its stored record.
    for (int64_t id : {101}) EXPECT_EQ(Row(id)->checkState(0), Qt::Checked) << id;
    EXPECT_EQ(window.Store()->Item(100)->NormalListCheck, kChecked);
    EXPECT_EQ(window.Store()->Item(101)->NormalListCheck, kChecked);
    EXPECT_TRUE(window.RecoverButton()->isEnabled());
    // Refused while a view fills, as the views' own keys are.
    window.UncheckAllItems();
    // Setting the flag by hand stands for a fill in progress. The boxes were cleared just before,
    // so a root that is still not checked afterwards shows that the key was refused.
    GlobalApp::ViewFilling = true;
    QTest::keyClick(window.DetailsView(), Qt::Key_A, Qt::ControlModifier);
    GlobalApp::ViewFilling = false;
    EXPECT_NE(window.RootTreeWidgetItem()->checkState(0), Qt::Checked);
}

TEST_F(DetailsTest, ProgressOfALargeFolder)
{
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        for (int i = 0; i < 120; ++i) AddFile(s, 1000 + i, 10, 100, QStringLiteral("F%1.JPG").arg(i));
    });
    // QProgressBar emits valueChanged when the value really changes, so the list holds the
    // distinct steps in order and repeated settings of one value leave no trace.
    QList<int> values;
    QObject::connect(window.ListingProgressBar(), &QProgressBar::valueChanged, [&](int v) { values.append(v); });
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(10));
    // The exact steps for 120 files in an ordinary folder. The fill of the root at the end of a
    // scan reports more steps, as RootChildrenProgress expects.
    EXPECT_EQ(values, (QList<int>{0, 1, 50, 100}));
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 120);
    EXPECT_TRUE(window.ListingProgressBar()->isHidden());
    EXPECT_EQ(window.Views().ShownFolderId, 10u);
    EXPECT_FALSE(GlobalApp::ViewFilling);
}

TEST_F(DetailsTest, EmptyFolderLeavesAnEmptyViewAndEnabledButtons)
{
    Fill([&](FoundItemStore& s) { AddFolder(s, 10, 1, QStringLiteral("EMPTY")); });
    // 77 is the id of no record here. An empty folder has no row to select, so the remembered id
    // must survive the fill unchanged.
    window.Views().SelectedFileId = 77;
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(10));
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 0);
    EXPECT_TRUE(window.ListingProgressBar()->isHidden());
    EXPECT_TRUE(SelectedRows().isEmpty());
    EXPECT_EQ(window.Views().SelectedFileId, 77u);
    EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(DetailsTest, FillDuringASaveLeavesBackAndRecoverDisabled)
{
    Fill([&](FoundItemStore& s) { AddFile(s, 100, 1, 10, QStringLiteral("A.JPG")); });
    // These three are turned off beforehand, as they are during a save. With WorkerRunning set,
    // the fill must not turn them on again when it ends, although it does give back the view
    // buttons.
    window.ToolBar().BackButton()->setEnabled(false);
    window.RecoverButton()->setEnabled(false);
    window.ToolBar().RunButton()->setEnabled(false);
    GlobalApp::WorkerRunning = true;
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(1));
    EXPECT_FALSE(window.ToolBar().BackButton()->isEnabled());
    EXPECT_FALSE(window.RecoverButton()->isEnabled());
    EXPECT_FALSE(window.ToolBar().RunButton()->isEnabled());
    EXPECT_TRUE(window.ToolBar().DetailsViewButton()->isEnabled());
    // The listing itself goes on during a save; it is the buttons that are held back, not the
    // rows.
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 1);
}

TEST_F(DetailsTest, ClickDuringAFillIsUndone)
{
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("BIG"));
        AddFolder(s, 11, 1, QStringLiteral("OTHER"));
        for (int i = 0; i < 120; ++i) AddFile(s, 1000 + i, 10, 100, QStringLiteral("F%1.JPG").arg(i));
        AddFile(s, 2000, 11, 100, QStringLiteral("X.JPG"));
    });
    QTreeWidgetItem* big = window.TreeItemForId(10);
    QTreeWidgetItem* other = window.TreeItemForId(11);
    bool clicked = false;
    // Runs at the fill's first event-processing point.
    QTimer::singleShot(0, &window, [&] {
        // Records whether the callback ran inside the fill. The ASSERT on it below keeps the test
        // from passing when the fill let no events through and no click took place.
        clicked = GlobalApp::ViewFilling;
        // Repeats what a real click has done by the time the handler runs: the selection has moved
        // to the other folder and its box has been ticked. The handler has to take both back.
        window.LeftTree()->clearSelection();
        other->setSelected(true);
        other->setCheckState(0, Qt::Checked);  // what the click did to the box
        window.OnRightTreeWidgetItemShow(other, 0);
    });
    window.Views().Details().ShowRightTreeWidgetItem(big);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(other->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(other->isSelected());
    EXPECT_TRUE(big->isSelected());
    // The tick must not have reached the files below the folder either. Restoring the box alone
    // would leave file 2000 marked for recovery with nothing on the screen to show it.
    EXPECT_EQ(window.Store()->Item(2000)->NormalListCheck, kUnchecked);
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 120);
    EXPECT_EQ(window.Views().ShownFolderId, 10u);
}

TEST_F(DetailsTest, FilteredFillListsMarkedChildrenOnly)
{
    // An exFAT volume: root 0 with the parent -1.
    source.Record().FileSystemType = 3;
    // The base SetUp handed the source over as FAT, so it is given to the session again after its
    // type was changed.
    window.Session().SetSource(source.Record());
    FoundItemStore* store = window.Store();
    RunAsReader([&] {
        store->CreateRootItem(kReaderExFat);
        for (int64_t id : {10, 11}) {
            FoundFileInfo f = FolderRecordOf(id, 0);
            store->AddFoundItem(f, QStringLiteral("D%1").arg(id), kReaderExFat, 1);
        }
        // Two files lie in the root and two in folder 10, and one of each pair gets the filter
        // flag below, so both fills have something to leave out.
        for (auto [id, parent] : {std::pair{100, 0}, std::pair{101, 0}, std::pair{110, 10}, std::pair{111, 10}}) {
            FoundFileInfo f = FileRecord(id, parent, 10, true);
            store->AddFoundItem(f, QStringLiteral("F%1.JPG").arg(id), kReaderExFat, 1);
        }
    });
    window.ProcessFolderNotices();
    window.ListModes().Mode = 3;
    for (int64_t id : {10, 100, 110}) store->SetItemFilterFlag(id, 1);
    window.Views().Details().ShowFilteredRightTreeItems(0);
    // Sorted by id here because the test asks which rows are listed, not in which order the view
    // puts them.
    QList<int64_t> ids = RowIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<int64_t>{10, 100}));
    window.Views().Details().ShowFilteredRightTreeItems(10);
    EXPECT_EQ(RowIds(), (QList<int64_t>{110}));
    // A folder that no folder-tree item has lists nothing.
    window.Views().Details().ShowFilteredRightTreeItems(999);
    // The view held the row of file 110 from the fill before, so an empty view shows that an
    // unknown folder clears it instead of leaving the old rows standing.
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 0);
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(GlobalApp::ViewFilling);
}

TEST_F(DetailsTest, FileListFillListsFilesUnderTheirNames)
{
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        AddFile(s, 100, 10, 10, QStringLiteral("ONE.JPG"));
        AddFile(s, 101, 1, 20, QStringLiteral("TWO.JPG"));
        AddFile(s, 102, 1, 30, QStringLiteral("SONG.MP3"));
    });
    FoundItemStore* s = window.Store();
    // The file list keeps its checks apart from those of the normal list, so the mark goes into
    // FileListCheck, and the row's box must be drawn from that field.
    s->Item(101)->FileListCheck = kChecked;
    window.ListModes().Mode = 2;
    // The type folder is found through the extension; x.JPG is a made-up name that needs no
    // record. Its list gathers files from different real folders, here 10 and 1, and leaves out
    // the MP3.
    window.Views().Details().ShowFileListRightTreeItems(s->TypeFolderIdForFile(QStringLiteral("x.JPG")));
    window.DetailsView()->sortByColumn(0, Qt::AscendingOrder);
    ASSERT_EQ(window.DetailsView()->topLevelItemCount(), 2);
    EXPECT_EQ(Row(100)->text(0), QStringLiteral("ONE.JPG"));
    EXPECT_EQ(Row(101)->text(0), QStringLiteral("TWO.JPG"));
    EXPECT_EQ(Row(101)->checkState(0), Qt::Checked);
    // In this mode column 3 holds the type folder the file is listed under, not the id 10 of the
    // folder it lies in.
    EXPECT_EQ(Row(100)->text(3), QString::number(s->TypeFolderIdForFile(QStringLiteral("x.JPG"))));
    EXPECT_FALSE(GlobalApp::ViewFilling);
}

// ---- The details view button ----

TEST_F(DetailsTest, DetailsButtonDuringWorkOrOnTheShownFolderOnlyRechecks)
{
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        AddFile(s, 100, 10, 10, QStringLiteral("A.JPG"));
    });
    window.Views().Details().ShowRightTreeWidgetItem(window.TreeItemForId(10));
    ASSERT_EQ(RowIds(), QList<int64_t>{100});
    QPushButton* details = window.ToolBar().DetailsViewButton();
    QPushButton* thumbs = window.ToolBar().IconViewButton();

    // During a scan or a save, with the icon view active.
    window.Views().SetActive(ResultsViews::View::Icon);
    // A click on a checkable button changes its state before the handler runs, so the buttons are
    // first put as such a click leaves them. The handler must then set them back to the view that
    // is really active.
    details->setChecked(true);
    thumbs->setChecked(false);
    GlobalApp::WorkerRunning = true;
    window.Views().Details().OnDetailsViewClicked();
    EXPECT_TRUE(thumbs->isChecked());
    EXPECT_FALSE(details->isChecked());
    EXPECT_TRUE(window.Views().IconsActive());
    EXPECT_FALSE(window.Views().DetailsActive());
    GlobalApp::WorkerRunning = false;

    // The folder shown is in the tree: the button is checked again, no refill.
    window.Views().SetActive(ResultsViews::View::Details);
    details->setChecked(false);
    // Emptying the view by hand makes a refill visible: if the button filled the pane again, row
    // 100 would return and the count below would not be 0.
    window.DetailsView()->clear();
    window.Views().Details().OnDetailsViewClicked();
    EXPECT_TRUE(details->isChecked());
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 0);

    // From the icon view the pane is refilled from the selected folder.
    window.Views().SetActive(ResultsViews::View::Icon);
    window.LeftTree()->clearSelection();
    // The refill takes its folder from the selection in the left tree, so DCIM is selected before
    // the button's handler runs.
    window.TreeItemForId(10)->setSelected(true);
    window.Views().Details().OnDetailsViewClicked();
    EXPECT_TRUE(window.Views().DetailsActive());
    EXPECT_FALSE(window.Views().IconsActive());
    EXPECT_TRUE(details->isChecked());
    EXPECT_FALSE(thumbs->isChecked());
    EXPECT_EQ(window.Views().CurrentFolderItem, window.TreeItemForId(10));
    EXPECT_EQ(RowIds(), QList<int64_t>{100});
    EXPECT_TRUE(window.ThumbList()->isHidden());
}

// ---- Folder clicks ----

TEST_F(DetailsTest, FolderClickChangeTest)
{
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        AddFile(s, 100, 10, 10, QStringLiteral("A.JPG"));
    });
    struct Case {
        const char* What;
        Qt::CheckState Box;
        const char* Stored;
        bool Change;
    };
    // Stored is the state the tree item remembers in column 5, and Box is what the box shows at
    // the click. A mark is changed when the two disagree, except for a partly checked box, which
    // leaves the marks alone.
    const Case cases[] = {
        {"checked over 1", Qt::Checked, "1", false},
        {"unchecked over 1", Qt::Unchecked, "1", true},
        {"checked over 2", Qt::Checked, "2", true},
        // A partly checked box is the sum of what lies below; the click changes no mark.
        {"partly over 1", Qt::PartiallyChecked, "1", false},
        {"name click, unchecked over 0", Qt::Unchecked, "0", false},
    };
    QTreeWidgetItem* folder = window.TreeItemForId(10);
    FoundFileInfo* record = window.Store()->Item(10);
    for (const Case& c : cases) {
        // Serves as a marker: a change replaces it with another code, so a record that still has
        // kCheckNever after the click was not touched. It is set again for each case.
        record->NormalListCheck = kCheckNever;  // a change writes a code
        folder->setText(5, QLatin1String(c.Stored));
        folder->setCheckState(0, c.Box);
        window.OnRightTreeWidgetItemShow(folder, 0);
        EXPECT_EQ(record->NormalListCheck != kCheckNever, c.Change) << c.What;
        EXPECT_EQ(window.Views().CurrentFolderItem, folder) << c.What;
        // Whether or not the click changed a mark, the folder is opened and its one file listed.
        EXPECT_EQ(RowIds(), QList<int64_t>{100}) << c.What;
    }
}

TEST_F(DetailsTest, FolderClicksByViewAndTree)
{
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        AddFolder(s, 11, 1, QStringLiteral("OLD"));
        AddFile(s, 100, 10, 10, QStringLiteral("A.JPG"));
    });
    QTreeWidgetItem* dcim = window.TreeItemForId(10);
    QTreeWidgetItem* old = window.TreeItemForId(11);
    // Selects the item before calling the handler, in the order of a real click. The handler is
    // called directly, so no place on the screen is needed.
    auto click = [&](QTreeWidgetItem* item) {
        window.LeftTree()->clearSelection();
        item->setSelected(true);
        window.OnRightTreeWidgetItemShow(item, 0);
    };
    // The icon view shows DCIM: clicking it again does not refill it.
    window.Views().SetActive(ResultsViews::View::Icon);
    new ImageItem(kAttrFile, 100, 10, QStringLiteral("A.JPG"), 0, window.ThumbList());
    // Null serves as the marker here: a fill would store the clicked folder in CurrentFolderItem,
    // so a value that is still null after the click on DCIM means that nothing was filled.
    window.Views().CurrentFolderItem = nullptr;
    click(dcim);
    EXPECT_EQ(window.Views().CurrentFolderItem, nullptr);
    click(old);
    EXPECT_EQ(window.Views().CurrentFolderItem, old);
    // The column view lists DCIM's entry: clicking DCIM does not refill it.
    window.Views().SetActive(ResultsViews::View::Column);
    // The list is emptied and given an entry of DCIM again, because the click on the other folder
    // came in between.
    window.ThumbList()->clear();
    new ImageItem(kAttrFile, 100, 10, QStringLiteral("A.JPG"), 0, window.ThumbList());
    click(dcim);
    // CurrentFolderItem still names the folder of the earlier click. Had the click on DCIM filled
    // the view, it would be DCIM here.
    EXPECT_EQ(window.Views().CurrentFolderItem, old);
    window.Views().SetActive(ResultsViews::View::Details);

    // While a scan runs nothing is shown and the box is cleared.
    window.DetailsView()->clear();
    GlobalApp::WorkerRunning = true;
    // Ticks the box as a click on it would, to see that the handler clears it again while the
    // worker flag is set.
    old->setCheckState(0, Qt::Checked);
    click(old);
    EXPECT_EQ(old->checkState(0), Qt::Unchecked);
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 0);
    EXPECT_EQ(window.Views().ShownFolderId, 11u);
    GlobalApp::WorkerRunning = false;
}

// The file-list tree's levels reach the categories, the type folders and
// the files of one type.
TEST_F(DetailsTest, FileListLevelsAndFolderRows)
{
    Fill([&](FoundItemStore& s) {
        AddFile(s, 100, 1, 10, QStringLiteral("A.JPG"));
        AddFile(s, 101, 1, 10, QStringLiteral("B.PNG"));
        // The file list's own folders: categories of kind 1 under its root.
        constexpr int64_t kListRoot = 0x7FFFF000;
        for (auto [id, name] : {std::pair{PhotoCategoryId, "Photos"}, std::pair{AudioCategoryId, "Audio"}}) {
            FoundFileInfo f = FolderRecordOf(id, kListRoot);
            f.FileListState = 1;
            f.FileListId = id;
            // One category has a real code and the other has kCheckNever, so the test covers a row
            // with a box and a row without one. In this list kCheckNever gives no box, unlike in
            // the normal list, where it shows an unchecked one.
            f.FileListCheck = id == PhotoCategoryId ? kChecked : kCheckNever;
            s.AddFoundItem(f, QString::fromLatin1(name), kReaderFat, 1);
        }
    });
    FoundItemStore* s = window.Store();
    const int64_t jpg = s->TypeFolderIdForFile(QStringLiteral("x.JPG"));
    const int64_t png = s->TypeFolderIdForFile(QStringLiteral("x.PNG"));
    window.ListModes().Mode = 2;
    // Builds a tree item with the hidden columns the click handler reads: 1 is the id, 5 the
    // remembered check state, 6 the list mode and 7 the level in the tree. The level decides which
    // kind of rows a click lists.
    auto item = [](int64_t id, int level) {
        auto* i = new QTreeWidgetItem();
        i->setText(1, QString::number(id));
        i->setText(6, QStringLiteral("2"));
        i->setText(7, QString::number(level));
        i->setText(5, QStringLiteral("0"));
        i->setCheckState(0, Qt::Unchecked);
        return i;
    };
    QTreeWidgetItem* root = item(0x7FFFF000, 0);
    QTreeWidgetItem* photos = item(PhotoCategoryId, 1);
    QTreeWidgetItem* type = item(jpg, 2);
    root->addChild(photos);
    photos->addChild(type);
    // Adding the root hands it and the two items below it to the tree widget, which deletes them
    // with itself, so the test frees none of them.
    window.LeftTree()->addTopLevelItem(root);

    // Level 0 lists the categories. Their order is not the subject here, so the ids are compared
    // as a set.
    window.OnRightTreeWidgetItemShow(root, 0);
    QList<int64_t> rowIds = RowIds();
    std::set<int64_t> ids(rowIds.begin(), rowIds.end());
    EXPECT_EQ(ids, (std::set<int64_t>{PhotoCategoryId, AudioCategoryId}));
    EXPECT_EQ(Row(PhotoCategoryId)->checkState(0), Qt::Checked);
    EXPECT_EQ(Row(PhotoCategoryId)->text(11), QStringLiteral("1"));
    // No code set: no check box state at all.
    EXPECT_FALSE(Row(AudioCategoryId)->data(0, Qt::CheckStateRole).isValid());
    EXPECT_EQ(Row(AudioCategoryId)->text(1), QStringLiteral("Folder"));
    EXPECT_EQ(Row(AudioCategoryId)->text(4), QStringLiteral("--"));

    // Level 1 lists the type folders of the category. Both exist because the store has a JPG and a
    // PNG file; no folder record was added for them.
    window.OnRightTreeWidgetItemShow(photos, 0);
    rowIds = RowIds();
    ids = std::set<int64_t>(rowIds.begin(), rowIds.end());
    EXPECT_EQ(ids, (std::set<int64_t>{jpg, png}));
    // The type folders have no record of their own: no check state.
    EXPECT_FALSE(Row(jpg)->data(0, Qt::CheckStateRole).isValid());
    EXPECT_TRUE(Row(jpg)->text(11).isEmpty());
    EXPECT_EQ(Row(jpg)->text(0), window.GetExtensionName(uint(jpg)));

    // Level 2 lists the files of the one type, so A.JPG appears and B.PNG does not.
    window.OnRightTreeWidgetItemShow(type, 0);
    EXPECT_EQ(RowIds(), QList<int64_t>{100});
}

TEST_F(DetailsTest, FolderRowsSelection)
{
    Fill([&](FoundItemStore& s) {
        AddFile(s, 100, 1, 10, QStringLiteral("A.JPG"));
        AddFile(s, 101, 1, 10, QStringLiteral("B.PNG"));
    });
    FoundItemStore* s = window.Store();
    const int64_t jpg = s->TypeFolderIdForFile(QStringLiteral("x.JPG"));
    const int64_t png = s->TypeFolderIdForFile(QStringLiteral("x.PNG"));

    // No folders of kind 1: nothing listed, the remembered id kept.
    window.Views().SelectedFileId = 4242;
    // This call finds no folders to list, so there is no row to select and the remembered id stays
    // at 4242.
    window.Views().Details().ShowFolderRows(1);
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 0);
    EXPECT_EQ(window.Views().SelectedFileId, 4242u);

    // The remembered row is selected again; else the first and its id.
    window.Views().SelectedFileId = uint64_t(png);
    window.Views().Details().ShowTypeFolderRows(PhotoCategoryId);
    ASSERT_EQ(SelectedRows().size(), 1);
    EXPECT_EQ(SelectedRows()[0]->text(2).toLongLong(), png);
    // 4242 belongs to no row, so the first row is selected and its id takes the place of the
    // remembered one. That keeps the id and the selection in step.
    window.Views().SelectedFileId = 4242;
    window.Views().Details().ShowTypeFolderRows(PhotoCategoryId);
    ASSERT_EQ(SelectedRows().size(), 1);
    EXPECT_EQ(SelectedRows()[0], window.DetailsView()->topLevelItem(0));
    EXPECT_EQ(int64_t(window.Views().SelectedFileId), window.DetailsView()->topLevelItem(0)->text(2).toLongLong());
    // Guards the checks above: if both extensions shared one type folder, there would be one row,
    // and finding the remembered one again would prove nothing.
    EXPECT_TRUE(jpg != png);

    // A carving category folder brings the click-to-preview picture.
    window.PreviewPicture()->clear();
    // The picture is cleared and hidden first, so that finding it filled and shown afterwards can
    // be put down to the call below.
    window.PreviewPicture()->hide();
    window.Views().Details().ShowFolderRows(PhotosFolderId);
    EXPECT_FALSE(window.PreviewPicture()->pixmap().isNull());
    EXPECT_FALSE(window.PreviewPicture()->isHidden());
}

// ---- Root children and the first picture ----

TEST_F(DetailsTest, RootChildrenProgress)
{
    Fill([&](FoundItemStore& s) {
        for (int i = 0; i < 120; ++i) AddFile(s, 1000 + i, 1, 100, QStringLiteral("F%1.JPG").arg(i));
    });
    QList<int> values;
    QObject::connect(window.ListingProgressBar(), &QProgressBar::valueChanged, [&](int v) { values.append(v); });
    window.ShowRootChild();
    // The root's fill counts up in single steps to 10 before the listing's own 50 and 100, where
    // an ordinary folder of the same 120 files reports 0, 1, 50 and 100.
    EXPECT_EQ(values, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 100}));
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 120);
    ASSERT_EQ(SelectedRows().size(), 1);
    EXPECT_EQ(SelectedRows()[0], window.DetailsView()->topLevelItem(0));
    EXPECT_TRUE(ButtonsEnabled());
    EXPECT_FALSE(GlobalApp::ViewFilling);
}

TEST_F(DetailsTest, EmptyStoreChangesNothing)
{
    // Turned off beforehand because a finished fill would switch it on again. With nothing in the
    // store the call must end before it reaches the buttons, the rows or the list modes.
    window.ToolBar().BackButton()->setEnabled(false);
    window.ShowRootChild();
    EXPECT_FALSE(window.RecoverButton()->isEnabled());
    EXPECT_FALSE(window.ToolBar().BackButton()->isEnabled());
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 0);
    EXPECT_TRUE(window.ListModes().NormalButton()->isHidden());
}

// The carving tree: a type folder under Photos, JPEG first.
class CarvingRoads : public DetailsTest {
protected:
    // The base SetUp must run first, since it marks the source as FAT and resets the window. The
    // type is changed to 0 after that and the source handed to the session again.
    void SetUp() override
    {
        DetailsTest::SetUp();
        source.Record().FileSystemType = 0;
        window.Session().SetSource(source.Record());
    }
    // Type folders by group with their file counts, in order.
    void Carve(const std::vector<std::tuple<const char*, char, int>>& folders)
    {
        FoundItemStore* store = window.Store();
        RunAsReader([&] {
            store->SetDirTreeItem();
            for (auto [name, group, files] : folders) {
                const int64_t folderId = store->NextCarvedId();
                // Whatever is neither audio nor video goes under Photos, so a new group letter in
                // a case would land there without notice.
                const int64_t category = group == kGroupAudio   ? AudioFolderId
                                         : group == kGroupVideo ? VideoFolderId
                                                                : PhotosFolderId;
                FoundFileInfo work = FolderRecordOf(folderId, category);
                store->GetDirRawRecovery(work, QString::fromLatin1(name), group);
                for (int i = 0; i < files; ++i) {
                    // Gives each folder its own block of 1000 ids: file 3 of folder 7 gets the
                    // base plus 7003. The ids stay distinct as long as a folder has at most 1000
                    // files; the largest here has 150.
                    FoundFileInfo f = FileRecord(kCarvedFileIdBase + folderId * 1000 + i, folderId, 4096);
                    store->AddCarvedFile(f, QStringLiteral("f%1.%2").arg(i).arg(QLatin1String(name)));
                }
            }
        });
        // The notices are processed after the reader's work, so that the folders it added are
        // known to the window before the tests look into its tree.
        window.ProcessFolderNotices();
        window.GetFileFoundForPID(QString());
    }
    // Returns the text of the one selected folder. With no selection or several, it returns a text
    // with their number, such as <0 selected>, so a failed comparison tells what was wrong.
    QString Opened()
    {
        const QList<QTreeWidgetItem*> sel = window.LeftTree()->selectedItems();
        return sel.size() == 1 ? sel[0]->text(0) : QStringLiteral("<%1 selected>").arg(sel.size());
    }
};

TEST_F(CarvingRoads, FirstTypeFolder)
{
    struct Case {
        const char* What;
        std::vector<std::tuple<const char*, char, int>> Folders;
        const char* Opened;
        bool Attempt;
    };
    // JPEG is opened before PNG although PNG was carved first. PSD is opened like the others but
    // no preview of its files is tried, and with no photos at all the audio folder comes before
    // the video one.
    const Case cases[] = {
        {"PNG and JPEG", {{"PNG", kGroupPhoto, 4}, {"JPEG", kGroupPhoto, 25}}, "JPEG (25)", true},
        {"PNG alone", {{"PNG", kGroupPhoto, 4}}, "PNG (4)", true},
        {"PSD alone", {{"PSD", kGroupPhoto, 2}}, "PSD (2)", false},
        {"audio and video", {{"MP3", kGroupAudio, 3}, {"AVI", kGroupVideo, 1}}, "MP3 (3)", false},
    };
    for (const Case& c : cases) {
        // Both the records and the window's state are cleared before each case, so that a folder
        // of the case before cannot be the one that is opened.
        window.FreeAllItems();
        window.ResetForNewScan();
        window.DetailsView()->clear();
        Carve(c.Folders);
        int attempts = 0;
        // Every preview is refused and counted. Whether the count is above 0 tells if the opened
        // type is one whose files are tried at all.
        window.Preview().RawItemPreviewAnswer = [&](qint64) {
            ++attempts;
            return false;
        };
        window.ShowRootChild();
        EXPECT_EQ(Opened(), QLatin1String(c.Opened)) << c.What;
        EXPECT_EQ(attempts > 0, c.Attempt) << c.What;
        EXPECT_GT(window.DetailsView()->topLevelItemCount(), 0) << c.What;
        // A carving result has no list modes.
        EXPECT_TRUE(window.ListModes().NormalButton()->isHidden()) << c.What;
    }
}

TEST_F(CarvingRoads, AtMost101RowsAreTried)
{
    Carve({{"JPEG", kGroupPhoto, 150}});
    // A set counts a file once even if it is asked for again, so its size is the number of
    // different rows tried.
    std::set<qint64> tried;
    window.Preview().RawItemPreviewAnswer = [&](qint64 id) {
        tried.insert(id);
        return false;
    };
    window.ShowRootChild();
    // 101 of the 150 files are tried: with every preview refused, the walk ends at its limit and
    // not at the end of the list.
    EXPECT_EQ(tried.size(), 101u);
    // One that shows stops the walk.
    tried.clear();
    // Read from the view's row at index 2, so it follows the order the rows have now and not the
    // order in which the files were carved.
    const qint64 third = window.DetailsView()->topLevelItem(2)->text(2).toLongLong();
    window.Preview().RawItemPreviewAnswer = [&](qint64 id) {
        tried.insert(id);
        return id == third;
    };
    // The walk starts at the top again and ends at the first picture that shows, so rows 0, 1 and
    // 2 are tried and no more.
    EXPECT_TRUE(window.PreviewFirstRawItem());
    EXPECT_EQ(tried.size(), 3u);
}

// ---- A real FAT image ----

class FatImage : public DetailsTest {
protected:
    // The image is made once and shared by the tests of this suite, since the script and its file
    // are costly. The directory is on the heap so that it can be deleted, with the image in it,
    // when the suite ends.
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        image_ = MakeFixtureImage(QStringLiteral(KV_DETAILS_FIXTURES), *dir_, QStringLiteral("details.img"));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void Scan() { ScanFatImage(window, source, image_); }
    // Runs the command-line scanner on the same image and returns id, parent, kind and name of
    // each entry. The tests compare the window's rows with these instead of with lists written by
    // hand.
    std::vector<std::tuple<int64_t, int64_t, QString, QString>> KvscanRows()
    {
        QProcess p;
        p.start(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), image_});
        EXPECT_TRUE(p.waitForFinished(600000));
        std::vector<std::tuple<int64_t, int64_t, QString, QString>> rows;
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The first line of the output holds no entry and is skipped. The other lines must have at
        // least four fields separated by tabs, as they are read by index.
        for (const QString& line : lines.mid(1)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            rows.emplace_back(f[0].toLongLong(), f[1].toLongLong(), f[2], f[3]);
        }
        return rows;
    }
    static inline QTemporaryDir* dir_ = nullptr;
    static inline QString image_;
};

TEST_F(FatImage, FirstPreviewOpensItsFolder)
{
    QList<qint64> asked;
    int64_t accepted = 0;
    window.Preview().ItemPreviewAnswer = [&](qint64 id) {
        asked.append(id);
        // The second remembered JPEG is the first that shows.
        if (asked.size() == 2) accepted = id;
        return asked.size() == 2;
    };
    // The answer has to be in place before this call, because the previews are tried at the end of
    // the scan, while Scan is still waiting. It refuses the first picture and accepts the second.
    Scan();
    ASSERT_NE(accepted, 0) << asked.size() << " asked; " << window.DetailsView()->topLevelItemCount() << " rows; "
                           << window.Store()->FirstJpegIds().size() << " remembered";
    const FoundFileInfo* file = window.Store()->Item(accepted);
    ASSERT_NE(file, nullptr);
    QTreeWidgetItem* folder = window.TreeItemForId(file->ParentId);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->text(0), QStringLiteral("100CANON"));
    EXPECT_EQ(window.LeftTree()->selectedItems(), QList<QTreeWidgetItem*>{folder});
    // Climbs from the opened folder to the root. All of them must be expanded, or the selected
    // folder would be hidden inside a closed one.
    for (QTreeWidgetItem* up = folder; up; up = up->parent())
        EXPECT_TRUE(up->isExpanded()) << up->text(0).toStdString();
    ASSERT_EQ(SelectedRows().size(), 1);
    EXPECT_EQ(SelectedRows()[0]->text(2).toLongLong(), accepted);
    EXPECT_EQ(int64_t(window.Views().SelectedFileId), accepted);
    EXPECT_EQ(window.Views().ShownFolderId, uint64_t(file->ParentId));
    // A walk's result offers the list modes, the normal one checked, and
    // keeps a copy of its tree.
    EXPECT_FALSE(window.ListModes().NormalButton()->isHidden());
    EXPECT_TRUE(window.ListModes().NormalButton()->isChecked());
    EXPECT_FALSE(window.ListModes().FileListButton()->isChecked());
    EXPECT_EQ(window.ListModes().NormalCopy()->topLevelItemCount(), 1);
    // Column 6 names the list mode a tree item belongs to: 1 for the normal list, where the items
    // of the file list in FileListLevelsAndFolderRows have 2.
    for (QTreeWidgetItemIterator it(window.LeftTree()); *it; ++it) EXPECT_EQ((*it)->text(6), QStringLiteral("1"));
    EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(FatImage, NoPreviewKeepsTheRootListed)
{
    window.Preview().ItemPreviewAnswer = [](qint64) { return false; };
    Scan();
    QTreeWidgetItem* root = window.TreeItemForId(1);
    ASSERT_NE(root, nullptr);
    QList<int64_t> rowIds = RowIds();
    std::set<int64_t> ids(rowIds.begin(), rowIds.end());
    std::set<int64_t> expected;
    // Keeps the direct children of root 1, both files and folders, since those are the rows the
    // root's listing should have.
    for (const auto& [id, parent, kind, name] : KvscanRows())
        if (parent == 1) expected.insert(id);
    EXPECT_EQ(ids, expected);
    ASSERT_EQ(SelectedRows().size(), 1);
    EXPECT_EQ(SelectedRows()[0], window.DetailsView()->topLevelItem(0));
    // Although every preview was refused, the picture area must not stay empty.
    EXPECT_FALSE(window.PreviewPicture()->pixmap().isNull());
    EXPECT_EQ(window.Views().ShownFolderId, 1u);
}

TEST_F(FatImage, EachFolderListsWhatTheScannerFinds)
{
    Scan();
    std::map<int64_t, std::set<QString>> expected;
    // Begins with the root's id, so that the root is checked along with the folders the scanner
    // reports. Being a set, it does no harm if the id turns up again.
    std::set<int64_t> folders{1};
    for (const auto& [id, parent, kind, name] : KvscanRows()) {
        expected[parent].insert(name);
        if (kind == QLatin1String("folder")) folders.insert(id);
    }
    // Makes sure the loop below has real work: if the scanner failed and gave no rows, the root
    // alone would remain and little would be compared.
    ASSERT_GE(folders.size(), 3u);
    for (int64_t folder : folders) {
        QTreeWidgetItem* item = window.TreeItemForId(folder);
        ASSERT_NE(item, nullptr) << folder;
        window.LeftTree()->clearSelection();
        item->setSelected(true);
        window.OnRightTreeWidgetItemShow(item, 0);
        std::set<QString> names;
        for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it) names.insert((*it)->text(0));
        // For a folder that is no entry's parent, the map lookup makes an empty set, so such a
        // folder is expected to list nothing.
        EXPECT_EQ(names, expected[folder]) << folder;
    }
    // The deleted photo and its date, as the scanner reads them.
    window.OnRightTreeWidgetItemShow(window.TreeItemForId(4), 0);
    QTreeWidgetItem* first = Row(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(8), QStringLiteral("Jan 05, 2010 03:07 PM"));
    QTreeWidgetItem* gone = Row(8);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->text(1), QStringLiteral("Deleted File"));
}

// With KV_DETAILS_SHOT set to a file name: the scanned image browsed in the
// details view, shown on the screen and saved as a picture.
TEST_F(FatImage, Screenshot)
{
    const QString path = qEnvironmentVariable("KV_DETAILS_SHOT");
    if (path.isEmpty()) GTEST_SKIP() << "KV_DETAILS_SHOT not set";
    window.resize(1100, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first remembered photo "shows": its folder opens, its row is selected.
    window.Preview().ItemPreviewAnswer = [](qint64) { return true; };
    Scan();
    QTest::qWait(1000);  // the scan's end signals, on a shown window
    // The window's switch to browsing, which the end of a scan makes: the
    // views take the place of the progress panels.
    window.ProgressPanel()->hide();
    window.PreviewArea()->hide();
    // Adding the frame to this layout takes it from wherever it was, and the stretch of 1 gives it
    // the spare height. Hiding the progress panels first frees their place.
    window.RightColumnLayout()->addWidget(window.ViewsFrame(), 1);
    window.ViewsFrame()->show();
    window.PreviewFrame()->show();
    // Then the user opens DCIM/100CANON.
    QTreeWidgetItem* folder = window.TreeItemForId(4);
    ASSERT_NE(folder, nullptr);
    folder->parent()->setExpanded(true);
    window.LeftTree()->clearSelection();
    folder->setSelected(true);
    window.OnRightTreeWidgetItemShow(folder, 0);
    window.DetailsView()->sortByColumn(0, Qt::AscendingOrder);
    QTest::qWait(500);
    // The count is checked before the picture is saved, so a wrong or empty listing is reported
    // even though an image file is written.
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 4);
    ASSERT_TRUE(window.grab().save(path));
}
