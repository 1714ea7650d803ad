// The icon, column and cover-flow views: sound and movie names, the size
// slider and thumbnail requests, the icon/list filler in both its views, the
// folder double-clicks, and the cover flow's slides and rows (store data
// added by a reader thread).
#include "tests/results/DetailsTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "preview/Browser.h"
#include "store/ReservedIds.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsCoverFlowView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace {

// Cut to 32 bits this id would become 3, and kBigFile would become 9. FillSample uses neither
// number, so code that shortens an id finds nothing and its test fails.
constexpr int64_t kBig = (int64_t(1) << 40) + 3;  // a folder id above 2^32
constexpr int64_t kBigFile = (int64_t(1) << 40) + 9;

// A null value removes the key, which lets a test tell "no setting" apart from a stored "false".
void SetThumbnails(const char* value)
{
    auto store = OpenInfoStore();
    if (value) store->setValue(QStringLiteral("ShowThumbPreview"), QString::fromLatin1(value));
    else store->remove(QStringLiteral("ShowThumbPreview"));
    // Writes the change out at once, so a store the window opens afterwards reads the new value.
    store->sync();
}

// What a window shows of its view state.
struct ViewState {
    int Mode;
    uint64_t Shown, Selected;
    QSize Thumb;
    // Compares all four members, so one EXPECT_EQ covers the whole view state of a window.
    bool operator==(const ViewState&) const = default;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// ViewState. Without it a failed comparison prints the struct as raw bytes.
void PrintTo(const ViewState& s, std::ostream* os)
{
    *os << "mode " << s.Mode << ", folder " << s.Shown << ", file " << s.Selected << ", thumbnails " << s.Thumb.width()
        << "x" << s.Thumb.height();
}

// Returns a copy of the values as they are now. A test can keep it and compare it with a later
// call to see whether anything moved.
ViewState StateOf(ScanResults& w)
{
    return {w.ListModes().Mode, w.Views().ShownFolderId, w.Views().SelectedFileId,
            QSize(w.Views().Icons().ThumbWidth, w.Views().Icons().ThumbHeight)};
}

// Puts a window with a filled store in front of each test. A test fills the store with Fill or
// FillSample, shows a folder with ShowIn, and reads the result back through the entry helpers
// (icon and column views) or the row helpers (details and cover flow).
class ViewsTest : public ResultsWindowFixture {
protected:
    void SetUp() override
    {
        ResultsWindowFixture::SetUp();
        // Starts from no stored value, whatever an earlier run left behind. Tests that want
        // thumbnails turn them on themselves.
        SetThumbnails(nullptr);
        // A set size keeps the layout from depending on the window's own default.
        window.resize(1100, 750);
    }
    void TearDown() override
    {
        // The setting lives in a store outside the window, so a test that turned thumbnails on
        // would otherwise pass it on to whatever runs next.
        SetThumbnails(nullptr);
        ResultsWindowFixture::TearDown();
    }
    // Store items, then the end of a scan: the root shown, the view buttons on.
    void Fill(const std::function<void(FoundItemStore&)>& add)
    {
        // The store has to be filled before ShowRootChild, since the tree items that Folder looks
        // up come from what was added here.
        FillFat(add);
        window.ShowRootChild();
    }
    static void AddFolder(FoundItemStore& s, int64_t id, int64_t parent, const QString& name, bool deleted = false)
    {
        FoundFileInfo f = FolderRecordOf(id, parent, deleted);
        s.AddFoundItem(f, name, kReaderFat, 1);
    }
    static void AddFile(FoundItemStore& s, int64_t id, int64_t parent, const QString& name, bool deleted = false)
    {
        // The third value is 1000 plus the last three digits of the id: 1100 for file 100 and 1785
        // for kBigFile. Ids above 2^32 therefore still give a small number between 1000 and 1999.
        FoundFileInfo f = FileRecord(id, parent, 1000 + uint64_t(id % 1000), deleted);
        s.AddFoundItem(f, name, kReaderFat, 1);
    }
    // Root 1 with DCIM (10: a.jpg, noext, SUB.D, the big folder), SUB.D (11:
    // one file), the big folder (kBig: one file of a big id), EMPTY (12) and
    // a deleted folder (13: one file).
    void FillSample()
    {
        // Each folder is added before anything it holds. Keep that order when adding items, and
        // update the tests that expect four entries in DCIM.
        Fill([](FoundItemStore& s) {
            AddFolder(s, 10, 1, QStringLiteral("DCIM"));
            AddFolder(s, 12, 1, QStringLiteral("EMPTY"));
            AddFolder(s, 13, 1, QStringLiteral("GONE"), true);
            AddFile(s, 130, 13, QStringLiteral("old.jpg"), true);
            AddFolder(s, 11, 10, QStringLiteral("SUB.D"));
            AddFolder(s, kBig, 10, QStringLiteral("CARVED"));
            AddFile(s, 100, 10, QStringLiteral("a.jpg"));
            AddFile(s, 101, 10, QStringLiteral("noext"));
            AddFile(s, 110, 11, QStringLiteral("b.png"));
            AddFile(s, kBigFile, kBig, QStringLiteral("c.jpg"));
        });
    }
    QTreeWidgetItem* Folder(int64_t id) { return window.TreeItemForId(id); }
    // The cast is unchecked and relies on the list holding nothing but ImageItem entries. An index
    // outside the list gives null.
    ImageItem* Entry(int i) { return static_cast<ImageItem*>(window.ThumbList()->item(i)); }
    // Searches the list from the start and gives null when no entry has the id. Tests that use the
    // result directly count on the folder having been listed.
    ImageItem* EntryFor(int64_t id)
    {
        for (int i = 0; i < window.ThumbList()->count(); ++i)
            if (Entry(i)->GetItemId() == id) return Entry(i);
        return nullptr;
    }
    // A set ignores the order of the entries and hides an entry listed twice, so tests that care
    // about the number check count() as well.
    std::set<int64_t> EntryIds()
    {
        std::set<int64_t> ids;
        for (int i = 0; i < window.ThumbList()->count(); ++i) ids.insert(Entry(i)->GetItemId());
        return ids;
    }
    // The details rows keep the item's id as text in column 2. It is read as a 64-bit number so
    // that ids above 2^32 come back whole.
    std::set<int64_t> RowIds()
    {
        std::set<int64_t> ids;
        for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it) ids.insert((*it)->text(2).toLongLong());
        return ids;
    }
    QStringList SelectedRowNames()
    {
        QStringList out;
        for (QTreeWidgetItem* r : window.DetailsView()->selectedItems()) out << r->text(0);
        return out;
    }
    // Selects a folder in the tree, as a click does before its handler runs.
    void Select(int64_t id)
    {
        // This changes the selection but sends no click, so nothing is listed yet. The caller goes
        // on to press a view button or call the window's handler. The folder must already be in
        // the tree, as a null item is not caught here.
        window.LeftTree()->clearSelection();
        Folder(id)->setSelected(true);
    }
    // Switches views by their buttons, with the folder selected.
    void ShowIn(QPushButton* button, int64_t folder)
    {
        // The selection has to come first: the button's handler fills its view from the folder
        // selected at that moment.
        Select(folder);
        button->click();
    }
    // Runs the event loop for 20 ms, so that work the window has queued for itself, such as a
    // thumbnail request, is done before the next check.
    void Settle() { QTest::qWait(20); }
    QString CheckedViewButtons()
    {
        // Gives one digit per button in the order icon, column, details, cover flow. "0100" means
        // the column button is down and also that the other three are up.
        QString out;
        for (QPushButton* b : {window.ToolBar().IconViewButton(), window.ToolBar().ColumnViewButton(),
                               window.ToolBar().DetailsViewButton(), window.ToolBar().CoverFlowViewButton()})
            out += b->isChecked() ? '1' : '0';
        return out;
    }
};

}  // namespace

TEST(ViewsNames, AudioAndVideoNames)
{
    // The types are looked for anywhere in the name, not just at its end. "PHOTO.RAW.AVI" shows
    // how the exceptions work: its ".RA" belongs to ".RAW" and does not count, but ".AVI" still
    // does. "clip.Hdmov" contains no ".mov", so it needs a match of its own.
    const struct {
        const char* Name;
        bool AudioVideo;
    } cases[] = {
        {"HOLIDAY.MOVIE.TXT", true},  // ".MOV" anywhere in the name
        {"SONG.RA", true},
        {"TRACK.AUX", true},  // ".AU"
        {"song.mp3", true},   // letter case does not matter
        {"clip.Hdmov", true},
        {"PHOTO.RAW", false},  // ".RA" but a camera raw
        {"PHOTO.RAF", false},
        {"PHOTO.TIFF", false},  // ".IFF" but a TIFF
        {"IMG.JPG", false},
        {"PHOTO.RAW.AVI", true},  // an exception does not hide another type
        {"noext", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultsIconView::IsAudioVideoFile(QString::fromLatin1(c.Name)), c.AudioVideo) << c.Name;
}

TEST_F(ViewsTest, SliderActsOnlyInTheIconViewWithThumbnailsOn)
{
    FillSample();
    // The first three rows have thumbnails on but the wrong view, the next two the right view but
    // thumbnails off or unset. The last row alone meets both conditions.
    const struct {
        const char* Case;
        QPushButton* Button;
        const char* Setting;
        bool Acts;
    } cases[] = {
        {"details view", window.ToolBar().DetailsViewButton(), "true", false},
        {"column view", window.ToolBar().ColumnViewButton(), "true", false},
        {"cover flow", window.ToolBar().CoverFlowViewButton(), "true", false},
        {"icon view, thumbnails off", window.ToolBar().IconViewButton(), "false", false},
        {"icon view, no setting", window.ToolBar().IconViewButton(), nullptr, false},
        {"icon view, thumbnails on", window.ToolBar().IconViewButton(), "true", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // The view is filled with the setting removed, so the fill itself asks for no thumbnails.
        // The case's own value goes in just before the slider moves, which means the slider has to
        // read the setting at that moment.
        SetThumbnails(nullptr);
        ShowIn(c.Button, 10);
        Settle();
        SetThumbnails(c.Setting);
        // Puts the size at a known start, because the slider step of an earlier case may have
        // changed it.
        window.Views().Icons().ThumbWidth = 62;
        window.Views().Icons().ThumbHeight = 62;
        // The counter runs on through all the cases, so each one compares with the value it found.
        const int requests = window.ThumbnailRequests;
        QList<QSize> hints;
        // The hints are kept so that a case where the slider must do nothing can show that no
        // entry changed its size.
        for (int i = 0; i < window.ThumbList()->count(); ++i) hints << Entry(i)->sizeHint();
        window.ToolBar().ThumbSizeSlider()->setValue(40);
        EXPECT_EQ(window.ThumbnailRequests, requests) << "the request waits for the event loop";
        Settle();
        if (c.Acts) {
            // The size is the base of 62 plus the slider's 40.
            EXPECT_EQ(window.Views().Icons().ThumbWidth, 102);
            EXPECT_EQ(window.Views().Icons().ThumbHeight, 102);
            ASSERT_EQ(window.ThumbList()->count(), 4);
            // The cell is the thumbnail plus 62 in width and plus 28 in height: 102 + 62 = 164 and
            // 102 + 28 = 130. The same sums give 124 by 90 at the base size of 62.
            for (int i = 0; i < window.ThumbList()->count(); ++i) EXPECT_EQ(Entry(i)->sizeHint(), QSize(164, 130));
            EXPECT_EQ(window.ThumbnailRequests, requests + 1);
        } else {
            EXPECT_EQ(window.Views().Icons().ThumbWidth, 62);
            QList<QSize> after;
            for (int i = 0; i < window.ThumbList()->count(); ++i) after << Entry(i)->sizeHint();
            EXPECT_EQ(after, hints);
            EXPECT_EQ(window.ThumbnailRequests, requests);
        }
        // A slider reports a change only when its value differs, so it must leave 40 before the
        // next case can set 40 again. The wait then lets any request from this move run before the
        // next case reads the counter.
        window.ToolBar().ThumbSizeSlider()->setValue(1);
        Settle();
    }
}

TEST_F(ViewsTest, IconViewFill)
{
    Fill([](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        AddFolder(s, 11, 10, QStringLiteral("SUB.D"));
        AddFile(s, 100, 10, QStringLiteral("a.jpg"));
        AddFile(s, 101, 10, QStringLiteral("noext"));
        // 300 letters and ".jpg" make 304 characters, past the 255 that the entry's name is
        // expected to keep.
        AddFile(s, 102, 10, QString(300, QLatin1Char('x')) + QStringLiteral(".jpg"));
    });
    // Moves the slider off 1 first, so that finding it at 1 after the fill proves the fill put it
    // back.
    window.ToolBar().ThumbSizeSlider()->setValue(7);
    ShowIn(window.ToolBar().IconViewButton(), 10);
    EXPECT_TRUE(window.Views().IconsActive());
    EXPECT_EQ(CheckedViewButtons(), QStringLiteral("1000"));
    // The fill is over by the time the click returns: the flag is down, the progress bar is hidden
    // and the toolbar buttons can be used.
    EXPECT_FALSE(GlobalApp::ViewFilling);
    EXPECT_EQ(window.ThumbList()->viewMode(), QListView::IconMode);
    EXPECT_EQ(window.ThumbList()->iconSize(), QSize(62, 62));
    EXPECT_EQ(window.ThumbList()->spacing(), 3);
    EXPECT_EQ(EntryIds(), (std::set<int64_t>{11, 100, 101, 102}));
    EXPECT_EQ(window.ToolBar().ThumbSizeSlider()->value(), 1);
    EXPECT_FALSE(window.ToolBar().ThumbSizeSlider()->isHidden());
    EXPECT_TRUE(window.ListingProgressBar()->isHidden());
    EXPECT_TRUE(window.ToolBar().IconViewButton()->isEnabled());
    EXPECT_TRUE(window.ToolBar().AboutButton()->isEnabled());
    EXPECT_TRUE(window.ToolBar().PreferencesButton()->isEnabled());
    EXPECT_TRUE(window.ToolBar().BackButton()->isEnabled());
    EXPECT_EQ(int64_t(window.Views().ShownFolderId), 10);
    for (int i = 0; i < window.ThumbList()->count(); ++i) {
        EXPECT_EQ(Entry(i)->sizeHint(), QSize(124, 90));
        EXPECT_EQ(Entry(i)->IconWidth(), 62);
        EXPECT_EQ(Entry(i)->GetParentId(), 10);
    }
    EXPECT_EQ(EntryFor(100)->Extension(), QStringLiteral("JPG"));
    EXPECT_EQ(EntryFor(101)->Extension(), QString());
    EXPECT_EQ(EntryFor(11)->Extension(), QString()) << "a folder has none, dot or not";
    // A folder's entry counts as having its picture from the start, while a file's entry begins
    // without one.
    EXPECT_EQ(EntryFor(11)->HasThumbnail(), 1);
    EXPECT_EQ(EntryFor(100)->HasThumbnail(), 0);
    EXPECT_EQ(EntryFor(102)->GetName().size(), 255);
    EXPECT_LT(EntryFor(102)->DisplayText().size(), 255) << "elided to the entry's width";
    Settle();
    EXPECT_EQ(window.ThumbnailRequests, 0) << "thumbnails are off";

    // With thumbnails on, one request after the fill.
    SetThumbnails("true");
    // Leaves the icon view first, so that the next press of its button is a real switch and fills
    // the list again.
    ShowIn(window.ToolBar().DetailsViewButton(), 10);
    ShowIn(window.ToolBar().IconViewButton(), 11);
    // The count is still 0 here because the request is queued during the fill and runs once the
    // event loop turns.
    EXPECT_EQ(window.ThumbnailRequests, 0);
    Settle();
    EXPECT_EQ(window.ThumbnailRequests, 1);
}

// A long name is cut in its middle to what its cell shows, keeping the
// number and extension that tell photos apart; the whole name is its tip.
TEST_F(ViewsTest, ShownNamesKeepTheirNumberAndFitTheirCell)
{
    // The two long IMG_ names differ only in the last digit before the extension, so a cut that
    // dropped the end would make them look the same. The W and i names are the wide and narrow
    // extremes, which tests that the cut goes by pixels and not by characters.
    const QStringList names{QStringLiteral("a.jpg"),
                            QStringLiteral("IMG_0042.JPG"),
                            QStringLiteral("IMG_20210704_181512.JPG"),
                            QStringLiteral("IMG_20210704_181513.JPG"),
                            QStringLiteral("(320x240)_holiday_at_the_sea.JPEG"),
                            QStringLiteral("WWWWWWWWWWWWWWWW.MOV"),
                            QStringLiteral("iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii.jpg"),
                            QString::fromUtf8("Fotos vom Gro\xc3\x9fvater \xc3\xbc\xc3\xa4\xc3\xb6 2021.jpg")};
    Fill([&](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        for (int i = 0; i < names.size(); ++i) AddFile(s, 100 + i, 10, names[i]);
    });
    QFont entryFont = window.ThumbList()->font();
    // The text is measured in the 10 point size used for the entries. If that size changes in the
    // view, it must change here too, or the widths below mean nothing.
    entryFont.setPointSize(10);
    const QFontMetrics metrics(entryFont);
    // The limits are smaller than the cells: 112 of the 124 pixels in the icon view and 270 of the
    // 300 in the column view.
    for (auto [button, width] :
         {std::pair{window.ToolBar().IconViewButton(), 112}, std::pair{window.ToolBar().ColumnViewButton(), 270}}) {
        ShowIn(button, 10);
        // Collects the shown texts. Two names cut to the same text would leave the set smaller
        // than the list of names.
        QSet<QString> shown;
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            const QString text = EntryFor(100 + i)->text();
            shown.insert(text);
            EXPECT_LE(metrics.horizontalAdvance(text), width) << text.toStdString();
            // A name that fits is shown unchanged and gets no tip, so the checks on the cut below
            // do not apply to it.
            if (text == names[i]) {
                EXPECT_TRUE(EntryFor(100 + i)->toolTip().isEmpty());
                continue;
            }
            EXPECT_EQ(EntryFor(100 + i)->toolTip(), names[i]);
            EXPECT_TRUE(text.contains(QChar(0x2026)) || text.contains(QStringLiteral("...")));
            // What follows the cut is the name's own end, the number's last digits and all.
            const QString tail = text.mid(text.lastIndexOf(QChar(0x2026)) + 1);
            EXPECT_TRUE(names[i].endsWith(tail)) << text.toStdString();
            if (names[i].startsWith(QStringLiteral("IMG_"))) {
                // Seven characters are three digits, the dot and a three-letter extension.
                EXPECT_GE(tail.size(), 7) << text.toStdString();  // "512.JPG"
            }
        }
        EXPECT_EQ(shown.size(), names.size()) << "every name shown apart";
        // A camera's short name is shown whole under its thumbnail.
        EXPECT_EQ(EntryFor(101)->text(), QStringLiteral("IMG_0042.JPG"));
    }
}

TEST_F(ViewsTest, IconViewProgressAndEventsEveryTwentiethEntry)
{
    Fill([](FoundItemStore& s) {
        AddFolder(s, 10, 1, QStringLiteral("DCIM"));
        for (int i = 0; i < 45; ++i) AddFile(s, 100 + i, 10, QStringLiteral("IMG_%1.JPG").arg(i));
    });
    std::set<int> progress;
    // Values of 0 are left out, since they come from resetting the bar and not from progress.
    QObject::connect(window.ListingProgressBar(), &QProgressBar::valueChanged, [&](int v) {
        if (v > 0) progress.insert(v);
    });
    // Entries listed whenever the fill lets the event loop turn.
    std::set<int> listedAtEvents;
    // A timer with no interval fires whenever the event loop runs, so it shows each point where
    // the fill lets events through.
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Turns of the event loop outside the fill are ignored.
        if (GlobalApp::ViewFilling) listedAtEvents.insert(window.ThumbList()->count());
    });
    probe.start();
    // Calls the filler directly instead of pressing the button. The active view has to be set
    // first, because the same filler serves both the icon and the column view.
    window.Views().SetActive(ResultsViews::View::Icon);
    window.Views().Icons().ShowRightThumbAndListWidgetItem(Folder(10));
    probe.stop();
    // The bar moves at the first entry and then at every twentieth: 1, 20 and 40 out of 45.
    EXPECT_EQ(progress, (std::set<int>{1, 20, 40}));
    // Events run before the current entry is added, so at entries 1, 20 and 40 the list holds 0,
    // 19 and 39.
    EXPECT_EQ(listedAtEvents, (std::set<int>{0, 19, 39}));
    EXPECT_EQ(window.ThumbList()->count(), 45);
}

TEST_F(ViewsTest, FileListLevelsChooseTheKindListed)
{
    FillSample();
    // A file-list type folder lists the files of kind 3 under it.
    FoundItemStore* store = window.Store();
    // Changes to the store go through the reader thread here, as they do when the items are first
    // added.
    RunAsReader([&] {
        for (int64_t id : {int64_t(100), int64_t(101)}) {
            FoundFileInfo* f = store->Item(id);
            f->FileListId = id;
            f->FileListParentId = 10;
            f->FileListState = 3;
        }
    });
    // Mode 2 makes the filler go by the file-list fields set above instead of the normal parent
    // ids.
    window.ListModes().Mode = 2;
    window.Views().SetActive(ResultsViews::View::Icon);
    const struct {
        const char* Level;
        std::set<int64_t> Listed;
    } cases[] = {{"2", {100, 101}}, {"1", {}}, {"3", {}}, {"7", {}}};
    // The files stay at kind 3 throughout and just the folder's level changes. Level 2 lists them,
    // while 1, 3 and the unknown 7 list nothing. Each call starts with a cleared list, so results
    // do not carry over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        // Column 7 of the tree item holds the level, and the filler reads it from there. It must
        // be set before the call.
        Folder(10)->setText(7, QLatin1String(c.Level));
        window.Views().Icons().ShowRightThumbAndListWidgetItem(Folder(10));
        EXPECT_EQ(EntryIds(), c.Listed);
    }
}

TEST_F(ViewsTest, ViewButtonsDuringAScanOrASaveChangeNothing)
{
    FillSample();
    ShowIn(window.ToolBar().ColumnViewButton(), 10);
    const int entries = window.ThumbList()->count();
    // Each flag is raised alone, to show that any one of them is enough to block the buttons. The
    // checks inside are EXPECT and not ASSERT, so a failure does not leave the loop with a global
    // flag still raised.
    for (auto flag : {&GlobalApp::WorkerRunning, &GlobalApp::ViewFilling, &GlobalApp::MediaPreviewRunning}) {
        *flag = true;
        for (QPushButton* b : {window.ToolBar().IconViewButton(), window.ToolBar().CoverFlowViewButton(),
                               window.ToolBar().ColumnViewButton()}) {
            // Qt changes a checkable button's state before its handler runs. A handler that just
            // returned would leave the wrong button down, so it has to restore the marks, even for
            // the column view's own button.
            b->click();
            EXPECT_TRUE(window.Views().ColumnsActive());
            EXPECT_FALSE(window.Views().IconsActive() || window.Views().CoverFlowActive());
            EXPECT_EQ(CheckedViewButtons(), QStringLiteral("0100"));
            EXPECT_EQ(window.ThumbList()->count(), entries);
            EXPECT_EQ(window.ThumbList()->viewMode(), QListView::ListMode);
        }
        *flag = false;
    }
}

// The active view belongs to its window: a window made meanwhile starts in
// the details view and leaves this one's as it was; a new scan goes back
// to the details view.
TEST_F(ViewsTest, EachWindowAndEachNewScanStartInTheDetailsView)
{
    FillSample();
    ShowIn(window.ToolBar().CoverFlowViewButton(), 10);
    ASSERT_TRUE(window.Views().CoverFlowActive());
    {
        // The second window lives in its own block, so the checks after it also cover what its
        // destruction might disturb.
        ScanResults other;
        EXPECT_TRUE(other.Views().DetailsActive());
        other.Views().SetActive(ResultsViews::View::Icon);
    }
    EXPECT_TRUE(window.Views().CoverFlowActive());
    EXPECT_EQ(CheckedViewButtons(), QStringLiteral("0001"));
    window.ResetForNewScan();
    EXPECT_TRUE(window.Views().DetailsActive());
}

// The list mode, the shown folder, the selected file and the thumbnail size
// are the window's own too: a window made after this one changed them starts
// with its own, and what it changes leaves this one's as they were.
TEST_F(ViewsTest, EachWindowKeepsItsOwnListModeFolderSelectionAndThumbnailSize)
{
    FillSample();
    ShowIn(window.ToolBar().IconViewButton(), 10);
    Settle();
    // The slider acts only with thumbnails on. Moving it to 40 gives this window a size of 102,
    // different from the 62 of a new one.
    SetThumbnails("true");
    window.ToolBar().ThumbSizeSlider()->setValue(40);
    Settle();
    ShowIn(window.ToolBar().DetailsViewButton(), 11);
    Settle();
    ASSERT_EQ(window.DetailsView()->topLevelItemCount(), 1);
    // Clears the selection first, so that selecting the row counts as a change even if the fill
    // had already selected it.
    window.DetailsView()->clearSelection();
    window.DetailsView()->topLevelItem(0)->setSelected(true);
    Settle();
    window.ListModes().OnFilteredList();
    // The filter runs on its own thread. The state is not read until that thread has ended and the
    // window has had time to handle the result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.ListModes().FilterThread().isFinished(); }, 5000));
    Settle();
    const ViewState first = StateOf(window);
    // These checks make sure every value differs from that of a new window (mode 1, no folder, no
    // file, 62 by 62). If one were equal, the comparisons below could pass even with shared state.
    ASSERT_EQ(first.Mode, 3);
    ASSERT_EQ(first.Thumb, QSize(102, 102));
    ASSERT_NE(first.Shown, 0u);
    ASSERT_NE(first.Selected, 0u);
    {
        ScanResults other;
        const ViewState fresh{1, 0, 0, QSize(62, 62)};
        EXPECT_EQ(StateOf(other), fresh);
        other.ResetForNewScan();
        EXPECT_EQ(StateOf(other), fresh);
        other.ListModes().Mode = 2;
        // Values this window never had.
        other.Views().ShownFolderId = 12345;
        other.Views().SelectedFileId = 54321;
        other.Views().Icons().ThumbWidth = other.Views().Icons().ThumbHeight = 80;
        // Compared once while the other window is alive and again after it is gone.
        EXPECT_EQ(StateOf(window), first);
    }
    EXPECT_EQ(StateOf(window), first);
    window.ResetForNewScan();
    EXPECT_EQ(window.ListModes().Mode, 1);
    EXPECT_EQ(StateOf(window).Thumb, QSize(62, 62));
}

// A click on a folder's box, not its name, leaves Qt's selection where it
// was. The folder clicked is then the one highlighted and shown, so no view
// keeps one folder's files showing another folder's marks.
TEST_F(ViewsTest, AClickOnAFoldersBoxShowsThatFolder)
{
    FillSample();
    // The window has to be on screen, since the test clicks at real positions in the tree.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeWidget* tree = window.LeftTree();
    // Finds the box by asking the style where it would draw it, using the same item rectangle,
    // icon size and text as the tree.
    auto clickBox = [&](QTreeWidgetItem* item) {
        QStyleOptionViewItem opt;
        opt.initFrom(tree);
        opt.rect = tree->visualItemRect(item);
        // The style lays out only the parts named here. Without HasCheckIndicator it would give no
        // rectangle for the box.
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                       QStyleOptionViewItem::HasDecoration;
        opt.decorationSize = tree->iconSize();
        opt.text = item->text(0);
        const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree);
        // Item views take mouse events on their viewport, and the item's rectangle is given in the
        // viewport's coordinates.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    };
    const struct {
        const char* View;
        QPushButton* Button;
        bool List;
    } views[] = {{"icon", window.ToolBar().IconViewButton(), true},
                 {"column", window.ToolBar().ColumnViewButton(), true},
                 {"details", window.ToolBar().DetailsViewButton(), false}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.View);
        // Each view starts with DCIM shown, so a list left as it was would still hold DCIM's
        // entries and fail the checks.
        ShowIn(v.Button, 10);
        Settle();
        ASSERT_EQ(int64_t(window.Views().ShownFolderId), 10);
        clickBox(Folder(13));
        Settle();
        ASSERT_EQ(Folder(13)->checkState(0), Qt::Checked) << "the click missed the box";
        EXPECT_EQ(tree->currentItem(), Folder(13));
        EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{Folder(13)});
        EXPECT_EQ(int64_t(window.Views().ShownFolderId), 13);
        // GONE holds the single file 130. The icon and column views list it as an entry, the
        // details view as a row.
        EXPECT_EQ(v.List ? EntryIds() : RowIds(), std::set<int64_t>{130});
        if (v.List) {
            ImageItem* gone = EntryFor(130);
            ASSERT_NE(gone, nullptr);
            EXPECT_EQ(gone->checkState(), Qt::Checked);
        }
        EXPECT_NE(window.Store()->Item(100)->NormalListCheck, kChecked) << "DCIM's files stay unmarked";
        // A second click takes the mark off again, so the next view starts from an unmarked
        // folder.
        clickBox(Folder(13));
        Settle();
        ASSERT_EQ(Folder(13)->checkState(0), Qt::Unchecked);
    }
}

TEST_F(ViewsTest, ColumnViewFillAndReselection)
{
    FillSample();
    // Set before the switch: the fill looks for this file among the entries and selects it.
    window.Views().SelectedFileId = 101;
    ShowIn(window.ToolBar().ColumnViewButton(), 10);
    EXPECT_EQ(CheckedViewButtons(), QStringLiteral("0100"));
    EXPECT_EQ(window.ThumbList()->viewMode(), QListView::ListMode);
    EXPECT_EQ(window.ThumbList()->iconSize(), QSize(16, 16));
    EXPECT_EQ(window.ThumbList()->spacing(), 0);
    EXPECT_FALSE(window.PreviewFrame()->isHidden());
    EXPECT_TRUE(window.ToolBar().ThumbSizeSlider()->isHidden());
    ASSERT_EQ(window.ThumbList()->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Entry(i)->sizeHint(), QSize(300, 20));
        EXPECT_EQ(Entry(i)->IconHeight(), 16);
    }
    ASSERT_EQ(window.ThumbList()->selectedItems().size(), 1);
    EXPECT_EQ(static_cast<ImageItem*>(window.ThumbList()->selectedItems()[0])->GetItemId(), 101);

    // A refill keeps the item when it is listed, else selects the first entry.
    window.OnRightTreeWidgetItemShow(Folder(10), 0);
    ASSERT_EQ(window.ThumbList()->selectedItems().size(), 1);
    EXPECT_EQ(static_cast<ImageItem*>(window.ThumbList()->selectedItems()[0])->GetItemId(), 101);
    Select(11);
    window.OnRightTreeWidgetItemShow(Folder(11), 0);
    ASSERT_EQ(window.ThumbList()->selectedItems().size(), 1);
    EXPECT_EQ(window.ThumbList()->selectedItems()[0], window.ThumbList()->item(0));
    // File 101 is not in SUB.D, so the selection falls back to the first entry, which is the
    // folder's single file 110.
    EXPECT_EQ(Entry(0)->GetItemId(), 110);
    Settle();
    EXPECT_EQ(window.ThumbnailRequests, 0) << "the column view asks for no thumbnails";
}

TEST_F(ViewsTest, ColumnViewOfAnEmptyFolderRightAfterTheSwitch)
{
    FillSample();
    ShowIn(window.ToolBar().ColumnViewButton(), 12);
    EXPECT_EQ(window.ThumbList()->count(), 0);
    // With nothing to list the spacing is 2, while a filled column view has 0.
    EXPECT_EQ(window.ThumbList()->spacing(), 2);
    EXPECT_TRUE(window.ThumbList()->selectedItems().isEmpty());
}

TEST_F(ViewsTest, ColumnViewOfACarvingCategoryShowsTheClickToPreviewPicture)
{
    // The record is changed first and then handed to the session again.
    source.Record().FileSystemType = 0;
    window.Session().SetSource(source.Record());
    FoundItemStore* store = window.Store();
    RunAsReader([&] {
        store->SetDirTreeItem();
        const int64_t folderId = store->NextCarvedId();
        FoundFileInfo work = FolderRecordOf(folderId, PhotosFolderId);
        // Puts a JPEG folder with one file under the photo category. The audio category added
        // below stays empty, so the test covers a category with content and one without.
        store->GetDirRawRecovery(work, QStringLiteral("JPEG"), kGroupPhoto);
        FoundFileInfo f = FileRecord(kCarvedFileIdBase + 1, folderId, 4096);
        store->AddCarvedFile(f, QStringLiteral("f1.jpg"));
        store->SetDirTreeItem(char(kGroupAudio), uint32_t(AudioFolderId));
    });
    window.ShowRootChild();
    ASSERT_NE(Folder(PhotosFolderId), nullptr);
    ASSERT_NE(Folder(AudioFolderId), nullptr) << "an empty category";
    for (int64_t category : {int64_t(PhotosFolderId), int64_t(AudioFolderId)}) {
        SCOPED_TRACE(category);
        // Clears and hides the picture first, so that finding it shown must be the work of this
        // fill.
        window.PreviewPicture()->clear();
        window.PreviewPicture()->hide();
        // The first category is reached by switching to the column view, the second by a click in
        // the tree while that view is active. The picture must appear both ways.
        if (window.Views().ColumnsActive()) {
            Select(category);
            window.OnRightTreeWidgetItemShow(Folder(category), 0);
        } else {
            ShowIn(window.ToolBar().ColumnViewButton(), category);
        }
        EXPECT_FALSE(window.PreviewPicture()->isHidden());
        EXPECT_FALSE(window.PreviewPicture()->pixmap().isNull());
    }
}

TEST_F(ViewsTest, DoubleClicksOpenFoldersInTheirView)
{
    FillSample();
    enum class View { Icon, Column, Details };
    // In each row Shown is listed first and Clicked must be one of its entries. An Opened of 0
    // means the folder must stay the same: for "file entry" the test expects folder 10 both before
    // and after.
    const struct {
        const char* Case;
        View In;
        int64_t Shown;    // the folder shown before the double-click
        int64_t Clicked;  // the entry or row double-clicked
        std::atomic<bool>* Busy;
        int64_t Opened;  // the folder shown after; 0: nothing happens
    } cases[] = {
        {"icon view folder", View::Icon, 10, 11, nullptr, 11},
        {"icon view folder above 2^32", View::Icon, 10, kBig, nullptr, kBig},
        {"column view folder", View::Column, 10, 11, nullptr, 11},
        {"column view folder above 2^32", View::Column, 10, kBig, nullptr, kBig},
        {"file entry", View::Icon, 10, 100, nullptr, 0},
        {"during a fill", View::Icon, 10, 11, &GlobalApp::ViewFilling, 0},
        {"during a media preview", View::Column, 10, 11, &GlobalApp::MediaPreviewRunning, 0},
        {"during a worker run", View::Icon, 10, 11, &GlobalApp::WorkerRunning, 0},
        {"details view folder above 2^32", View::Details, 10, kBig, nullptr, kBig},
        {"details view deleted folder", View::Details, 1, 13, nullptr, 13},
        {"details view deleted file", View::Details, 13, 130, nullptr, 0},
        {"details view during a worker run", View::Details, 10, 11, &GlobalApp::WorkerRunning, 0},
        {"details view during a fill", View::Details, 10, 11, &GlobalApp::ViewFilling, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QPushButton* button = c.In == View::Icon     ? window.ToolBar().IconViewButton()
                              : c.In == View::Column ? window.ToolBar().ColumnViewButton()
                                                     : window.ToolBar().DetailsViewButton();
        ShowIn(window.ToolBar().CoverFlowViewButton(), 1);  // a switch away makes the next button refill
        ShowIn(button, c.Shown);
        ASSERT_EQ(int64_t(window.Views().ShownFolderId), c.Shown);
        // The flag goes up only after the view is filled, because the view buttons do nothing
        // while it is raised.
        if (c.Busy) *c.Busy = true;
        if (c.In == View::Details) {
            QTreeWidgetItem* row = nullptr;
            for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it)
                if ((*it)->text(2).toLongLong() == c.Clicked) row = *it;
            ASSERT_NE(row, nullptr);
            // Sends the signal itself instead of a mouse event, so no position on screen is needed
            // and the row does not have to be visible.
            emit window.DetailsView()->itemDoubleClicked(row, 0);
        } else {
            ImageItem* entry = EntryFor(c.Clicked);
            ASSERT_NE(entry, nullptr);
            emit window.ThumbList()->itemDoubleClicked(entry);
        }
        if (c.Busy) *c.Busy = false;
        const int64_t expected = c.Opened ? c.Opened : c.Shown;
        EXPECT_EQ(int64_t(window.Views().ShownFolderId), expected);
        ASSERT_EQ(window.LeftTree()->selectedItems().size(), 1);
        // The folder tree keeps the id in column 1, unlike the details rows, which keep it in
        // column 2.
        EXPECT_EQ(window.LeftTree()->selectedItems()[0]->text(1).toLongLong(), expected);
        // The view stays what it was.
        EXPECT_EQ(window.Views().IconsActive(), c.In == View::Icon);
        EXPECT_EQ(window.Views().ColumnsActive(), c.In == View::Column);
        EXPECT_EQ(window.Views().DetailsActive(), c.In == View::Details);
        // The listing is checked too, since an id cut on its way to the filler could leave the
        // right folder selected with the wrong files shown.
        if (c.Opened == kBig) {
            const std::set<int64_t> big{kBigFile};
            EXPECT_EQ(c.In == View::Details ? RowIds() : EntryIds(), big);
        }
    }
    // An entry whose item is gone opens nothing.
    ShowIn(window.ToolBar().IconViewButton(), 10);
    // The entry has the folder attribute but an id, 999, that was never added to the store. The
    // list it is created in takes ownership of it.
    auto* gone = new ImageItem(62, 62, QStringLiteral("X"), QString(), kAttrFolder, 0, 1, 10, 999, QIcon(),
                               QStringLiteral("X"), window.ThumbList());
    emit window.ThumbList()->itemDoubleClicked(gone);
    EXPECT_EQ(int64_t(window.Views().ShownFolderId), 10);
    // The four entries of DCIM plus the added one. A fifth entry still in place shows that the
    // list was not filled again.
    EXPECT_EQ(window.ThumbList()->count(), 5);
}

// The cover flow animates its moves: runs its animation to the end, as its timer would.
static void SettleFlow(Browser* flow)
{
    // Steps the animation by hand, without waiting for real time, until its timer stops. The limit
    // keeps an animation that does not end from hanging the test.
    for (int i = 0; i < 100000 && flow->Animator().Timer.isActive(); ++i) flow->updateAnimation();
}

TEST_F(ViewsTest, CoverFlowFillMakesASlidePerRow)
{
    FillSample();
    // Set before the fill, which looks for this item among the new rows. It is the folder with the
    // big id, so selecting it also shows that the id was compared whole.
    window.Views().SelectedFileId = uint64_t(kBig);
    ShowIn(window.ToolBar().CoverFlowViewButton(), 10);
    EXPECT_EQ(CheckedViewButtons(), QStringLiteral("0001"));
    EXPECT_FALSE(window.CoverFlow()->isHidden());
    EXPECT_FALSE(window.DetailsView()->isHidden());
    EXPECT_TRUE(window.ThumbList()->isHidden());
    Browser* flow = window.CoverFlow();
    ASSERT_EQ(flow->slideCount(), window.DetailsView()->topLevelItemCount());
    ASSERT_EQ(flow->slideCount(), 4);
    // Rows stay in slide order; each slide carries its row's whole id.
    for (int i = 0; i < flow->slideCount(); ++i) {
        EXPECT_EQ(flow->slideId(i), window.DetailsView()->topLevelItem(i)->text(2).toULong());
        EXPECT_EQ(flow->slideTitle(i), window.DetailsView()->topLevelItem(i)->text(0));
    }
    // The remembered item is in the folder: its row selected, its slide centred.
    SettleFlow(flow);
    // The cast keeps the id whole only where unsigned long has 64 bits, as on 64-bit Linux.
    EXPECT_EQ(flow->slideId(flow->centerIndex()), ulong(kBig));
    EXPECT_EQ(SelectedRowNames(), QStringList{QStringLiteral("CARVED")});
    EXPECT_EQ(window.CoverFlowCaption()->text(), QStringLiteral("CARVED"));

    // A slide click selects its row; making a row current centres its slide.
    const ulong a = 100;
    // The signal carries the item's id and not the slide's position, so 100 stands for a.jpg
    // wherever its slide is.
    emit flow->showSlide(a);
    EXPECT_EQ(SelectedRowNames(), QStringList{QStringLiteral("a.jpg")});
    EXPECT_EQ(window.CoverFlowCaption()->text(), QStringLiteral("a.jpg"));
    QTreeWidgetItem* noext = nullptr;
    for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it)
        if ((*it)->text(0) == QLatin1String("noext")) noext = *it;
    window.DetailsView()->setCurrentItem(noext);
    // The centre slide changes as the animation runs, so it must be finished before centerIndex is
    // read.
    SettleFlow(flow);
    EXPECT_EQ(flow->slideTitle(flow->centerIndex()), QStringLiteral("noext"));
    EXPECT_EQ(window.Views().SelectedFileId, 101u);

    // The remembered item elsewhere: slide 0 centred, no row selected.
    window.Views().SelectedFileId = 130;
    Select(11);
    window.OnRightTreeWidgetItemShow(Folder(11), 0);
    EXPECT_EQ(flow->slideCount(), 1);
    EXPECT_EQ(flow->centerIndex(), 0);
    EXPECT_TRUE(window.DetailsView()->selectedItems().isEmpty());

    // An empty folder: no rows, slides or caption.
    window.CoverFlowCaption()->setText(QStringLiteral("before"));
    Select(12);
    window.OnRightTreeWidgetItemShow(Folder(12), 0);
    EXPECT_EQ(flow->slideCount(), 0);
    EXPECT_EQ(window.DetailsView()->topLevelItemCount(), 0);
    EXPECT_TRUE(window.CoverFlowCaption()->text().isEmpty());
}

TEST_F(ViewsTest, CoverFlowRowsFollowTheFolderCheckState)
{
    FillSample();
    FoundItemStore* store = window.Store();
    ShowIn(window.ToolBar().CoverFlowViewButton(), 1);
    // Before is the file's mark in the store and After what the fill must leave there. A folder
    // that is fully checked or unchecked passes its state on to the file; a partly checked one
    // leaves the file's own mark alone.
    const struct {
        const char* Case;
        Qt::CheckState Folder;
        uint8_t Before;
        Qt::CheckState Row;
        const char* Text;
        uint8_t After;
    } cases[] = {
        {"checked folder", Qt::Checked, kUnchecked, Qt::Checked, "1", kChecked},
        {"unchecked folder", Qt::Unchecked, kChecked, Qt::Unchecked, "0", kUnchecked},
        {"partly checked, file checked", Qt::PartiallyChecked, kChecked, Qt::Checked, "1", kChecked},
        {"partly checked, file partly", Qt::PartiallyChecked, kPartlyChecked, Qt::PartiallyChecked, "2",
         kPartlyChecked},
        {"partly checked, file never set", Qt::PartiallyChecked, kCheckNever, Qt::Unchecked, "0", kCheckNever},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Both the file's mark and the folder's state must be in place before the fill, since the
        // row is made from the two together.
        store->Item(100)->NormalListCheck = c.Before;
        Folder(10)->setCheckState(0, c.Folder);
        window.Views().CoverFlow().ShowCoverFlowWidgetItem(Folder(10));
        QTreeWidgetItem* row = nullptr;
        for (QTreeWidgetItemIterator it(window.DetailsView()); *it; ++it)
            if ((*it)->text(2) == QLatin1String("100")) row = *it;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->checkState(0), c.Row);
        // Column 11 repeats the row's state as text: "1" for checked, "0" for unchecked and "2"
        // for partly checked.
        EXPECT_EQ(row->text(11), QLatin1String(c.Text));
        // A file marked kCheckNever keeps that mark in the store although its row shows unchecked,
        // so listing a folder does not count as unmarking its files.
        EXPECT_EQ(store->Item(100)->NormalListCheck, c.After);
    }
}
