// The format tables: the rows a header file gives, the checks written into
// the working list, the group boxes, and the choice applied to the active
// list and to the task window's kind boxes.
#include "app/shared/GlobalApp.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "ui/setup/FileListWidget.h"
#include "ui/setup/FormatIcons.h"
#include "ui_FileListWidget.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using advtest::FindRecord;

namespace {

constexpr uint8_t kJpegId = 16;
// The one row that stands for ids 38 to 46 as well: they have no rows of their own and take their
// state from this one.
constexpr uint8_t kQuickTimeId = 37;

// Each test starts from a header file written to a temporary folder and loaded through the global
// path. Loading fills two lists: clicks in the tables change the working list,
// GlobalApp::HeaderRecords, and ApplyFormatSelection carries the choice over to
// GlobalApp::ActiveHeaderRecords. Most checks below ask which of the two has changed.
class FormatTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        std::vector<HeaderRecord> records = advtest::DefaultRecords();
        // DefaultRecords gives an empty list when the default file cannot be opened, so this stops
        // the set-up before tests run on user records alone.
        ASSERT_EQ(records.size(), size_t(kBuiltInFormatCount));
        // Two user formats with one description, and one that differs from
        // another only in its first letter's case.
        records.push_back(advtest::UserRecord("Same", "SA1", kFirstUserFormatId, kRecordGroupPhoto, 300));
        // Same description as the record before but the next id, so the id is what tells the two
        // rows apart in the sorting test.
        records.push_back(advtest::UserRecord("Same", "SA2", kFirstUserFormatId + 1, kRecordGroupPhoto, 400));
        records.push_back(advtest::UserRecord("aFoo", "AFO", kFirstUserFormatId + 2, kRecordGroupPhoto, 500));
        records.push_back(advtest::UserRecord("Foo", "FOO", kFirstUserFormatId + 3, kRecordGroupPhoto, 600));
        path_ = dir_.filePath(QStringLiteral("HeaderFile.cfg"));
        ASSERT_TRUE(advtest::WriteHeaderFile(path_, records));
        // The order matters from here: the old path is kept before it is replaced, the new one is
        // in place before the load, which takes no path argument, and the tables are refreshed
        // only once the lists are filled.
        saved_ = GlobalApp::HeaderFilePath;
        GlobalApp::HeaderFilePath = path_;
        FileListWidget::LoadHeaderFile();
        list_.RefreshTables();
        list_.show();
    }
    void TearDown() override
    {
        GlobalApp::HeaderFilePath = saved_;
        FreeHeaderLists();
    }
    // A user's click on a cell (not on the check indicator), as the table
    // reports it.
    static void ClickCell(QTableWidget* table, int row, int column)
    {
        // The rectangle is in the coordinates of the viewport, so the click must be sent there and
        // not to the table itself. Its centre is well clear of the check indicator at the left
        // edge, so the click does not flip the check.
        const QRect rect = table->visualRect(table->model()->index(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Unchecks a row's box the way the indicator does, then the click.
    static void ToggleRow(QTableWidget* table, int row, Qt::CheckState state)
    {
        // Setting the state changes only what the row shows. The record and the group box follow
        // when the click on column 0 is reported, so both steps are needed, in this order.
        table->item(row, 0)->setCheckState(state);
        ClickCell(table, row, 0);
    }
    // Finds a row by the format id, kept as text in column 3, which is hidden from the user. Rows
    // are sorted by description, so a row number cannot be worked out from an id. Gives -1 when
    // the id has no row.
    static int RowOf(QTableWidget* table, uint8_t id)
    {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 3)->text().toInt() == id) return row;
        return -1;
    }
    QTemporaryDir dir_;
    QString path_, saved_;
    FileListWidget list_;
};

}  // namespace

TEST_F(FormatTables, RowsAreSortedByDescriptionLaterRecordFirstOnTies)
{
    QTableWidget* photo = list_.PhotoTable;
    QStringList names;
    for (int row = 0; row < photo->rowCount(); ++row) names << photo->item(row, 0)->text();
    QStringList sorted = names;
    // The expected order is by code unit, not by locale: "Foo" starts with 70 and "aFoo" with 97,
    // so "Foo" comes first.
    std::stable_sort(sorted.begin(), sorted.end());  // QString's < compares UTF-16 units
    EXPECT_EQ(names, sorted);
    const int foo = names.indexOf(QStringLiteral("Foo"));
    const int afoo = names.indexOf(QStringLiteral("aFoo"));
    ASSERT_GE(foo, 0);
    ASSERT_GE(afoo, 0);
    EXPECT_LT(foo, afoo) << "capitals sort before small letters";
    const int same = names.indexOf(QStringLiteral("Same"));
    ASSERT_GE(same, 0);
    // indexOf finds the upper of the two "Same" rows. It must hold the second record added, with
    // id kFirstUserFormatId + 1, and the row below it the first one: the reverse of their order in
    // the file.
    EXPECT_EQ(photo->item(same, 3)->text(), QString::number(kFirstUserFormatId + 1));
    EXPECT_EQ(photo->item(same + 1, 3)->text(), QString::number(kFirstUserFormatId));
}

TEST_F(FormatTables, RowsShowWhatTheRecordsHold)
{
    for (uint8_t id = 38; id <= 46; ++id) EXPECT_EQ(RowOf(list_.VideoTable, id), -1) << int(id);
    EXPECT_GE(RowOf(list_.VideoTable, kQuickTimeId), 0);

    QTableWidget* photo = list_.PhotoTable;
    const int jpeg = RowOf(photo, kJpegId);
    ASSERT_GE(jpeg, 0);
    // A record of exact size shows this text in the size column. The user record below has
    // ExactSize 0 and a FixedSize of 500, so it shows the number.
    EXPECT_EQ(photo->item(jpeg, 2)->text(), QStringLiteral("Exact Size"));
    EXPECT_EQ(photo->item(jpeg, 0)->checkState(), Qt::Checked);
    const int user = RowOf(photo, kFirstUserFormatId + 2);
    ASSERT_GE(user, 0);
    EXPECT_EQ(photo->item(user, 1)->text(), QStringLiteral("AFO"));
    EXPECT_EQ(photo->item(user, 2)->text(), QStringLiteral("500"));
    // Icons cannot be compared directly, so each is drawn at 48 by 48 and the images are compared.
    // The null check matters: with a picture that failed to load, a row without an icon would
    // count as equal.
    const QImage generic = QIcon(QStringLiteral(":/images/img_FileInfo.png")).pixmap(48, 48).toImage();
    ASSERT_FALSE(generic.isNull());
    EXPECT_EQ(photo->item(user, 0)->icon().pixmap(48, 48).toImage(), generic);
    EXPECT_NE(photo->item(jpeg, 0)->icon().pixmap(48, 48).toImage(), generic);
    EXPECT_EQ(photo->columnWidth(0), 222);
    EXPECT_TRUE(photo->isColumnHidden(3));
}

TEST_F(FormatTables, IconTablesOfBothListsDifferOnlyWhereTheyShould)
{
    // Each row gives an id and the file each table has for it. The tables part at 37 and 46, where
    // the film picture and the generic one change places, and at 94. User ids, up to the largest
    // byte value 255, get the generic picture in both.
    const struct {
        uint8_t Id;
        const char* Scan;
        const char* Headers;
    } cases[] = {
        {16, "Jpg.png", "Jpg.png"},
        {37, "mov.png", "img_FileInfo.png"},
        {45, "img_FileInfo.png", "img_FileInfo.png"},
        {46, "img_FileInfo.png", "mov.png"},
        {94, "img_M4Ricon.png", "img_m4r.png"},
        {109, "img_Eps.png", "img_Eps.png"},
        {kFirstUserFormatId, "img_FileInfo.png", "img_FileInfo.png"},
        {255, "img_FileInfo.png", "img_FileInfo.png"},
    };
    // The two lookups are checked apart, so a failure tells which table is wrong.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatIconFile(c.Id, FormatIconTable::ScanSettings), QStringLiteral(":/images/") + c.Scan);
        EXPECT_EQ(FormatIconFile(c.Id, FormatIconTable::HeaderList), QStringLiteral(":/images/") + c.Headers);
    }
    // Every picture either table names is compiled in.
    for (int id = 0; id < 256; ++id)
        for (FormatIconTable t : {FormatIconTable::ScanSettings, FormatIconTable::HeaderList})
            EXPECT_FALSE(QPixmap(FormatIconFile(uint8_t(id), t)).isNull())
                << FormatIconFile(uint8_t(id), t).toStdString();
}

TEST_F(FormatTables, RowChecksReachTheWorkingListAndTheGroupBox)
{
    QTableWidget* photo = list_.PhotoTable;
    QCheckBox* box = list_.Form()->PhotoCheckBox;
    EXPECT_EQ(box->checkState(), Qt::Checked);
    const int jpeg = RowOf(photo, kJpegId);

    // A click on the Extension cell changes no record, whatever the row shows.
    photo->item(jpeg, 0)->setCheckState(Qt::Unchecked);
    ClickCell(photo, jpeg, 1);
    // The row now shows unchecked while its record is still enabled, and the group box has not
    // been worked out anew either: only clicks in column 0 count.
    EXPECT_EQ(FindRecord(GlobalApp::HeaderRecords, kJpegId)->IsEnabled, 1);
    EXPECT_EQ(box->checkState(), Qt::Checked);

    ToggleRow(photo, jpeg, Qt::Unchecked);
    EXPECT_EQ(FindRecord(GlobalApp::HeaderRecords, kJpegId)->IsEnabled, 0);
    // One row off and the others on gives the middle state; once the loop below has switched off
    // the last row, the box goes to unchecked.
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    for (int row = 0; row < photo->rowCount(); ++row) ToggleRow(photo, row, Qt::Unchecked);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // Walks the list instead of the table, so that a photo record without a row of its own would
    // be noticed too.
    for (const HeaderRecord* r = GlobalApp::HeaderRecords; r; r = r->Next)
        if (r->Group == kRecordGroupPhoto) {
            EXPECT_EQ(r->IsEnabled, 0) << int(r->FormatId);
        }

    // A click on a partly checked group box checks every row and record.
    ToggleRow(photo, jpeg, Qt::Checked);
    // The click below is meant to start from the middle state, so the test stops here if that was
    // not reached.
    ASSERT_EQ(box->checkState(), Qt::PartiallyChecked);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_EQ(box->checkState(), Qt::Checked);
    for (int row = 0; row < photo->rowCount(); ++row) EXPECT_EQ(photo->item(row, 0)->checkState(), Qt::Checked);
    for (const HeaderRecord* r = GlobalApp::HeaderRecords; r; r = r->Next)
        if (r->Group == kRecordGroupPhoto) {
            EXPECT_EQ(r->IsEnabled, 1) << int(r->FormatId);
        }
    // The active list has not moved yet.
    EXPECT_EQ(FindRecord(GlobalApp::ActiveHeaderRecords, kJpegId)->IsEnabled, 1);
}

TEST_F(FormatTables, OneTableOpenAtATime)
{
    // The panel is 393 high with a table open and 143 with none, a difference of 250. Switching
    // from one table to another leaves the height alone.
    EXPECT_EQ(list_.ContentPanel->size(), QSize(410, 393));
    EXPECT_TRUE(list_.PhotoTable->isVisibleTo(&list_));
    // Opening one group closes the other and releases its button, so at most one table shows.
    list_.Form()->AudioGroupButton->click();
    EXPECT_TRUE(list_.AudioTable->isVisibleTo(&list_));
    EXPECT_FALSE(list_.PhotoTable->isVisibleTo(&list_));
    EXPECT_FALSE(list_.Form()->PhotoGroupButton->isChecked());
    EXPECT_EQ(list_.ContentPanel->size(), QSize(410, 393));
    // A second click on the open group's button closes it and opens no other, which leaves all
    // tables hidden.
    list_.Form()->AudioGroupButton->click();
    EXPECT_EQ(list_.ContentPanel->size(), QSize(410, 143));
    EXPECT_FALSE(list_.AudioTable->isVisibleTo(&list_));
}

TEST_F(FormatTables, QuickTimeVariantsFollowTheirRowWhenApplied)
{
    QTableWidget* video = list_.VideoTable;
    // ToggleRow sends real mouse clicks to the table's viewport, so the video table has to be open
    // first; at the start the photo table is the open one.
    list_.Form()->VideoGroupButton->click();
    ASSERT_TRUE(video->isVisible());
    const int row = RowOf(video, kQuickTimeId);
    // Off first, then on again: every record starts enabled, so the other order would let the
    // first pass succeed without anything being carried over.
    for (Qt::CheckState state : {Qt::Unchecked, Qt::Checked}) {
        ToggleRow(video, row, state);
        list_.ApplyFormatSelection();
        for (uint8_t id = 38; id <= 46; ++id) {
            const HeaderRecord* active = FindRecord(GlobalApp::ActiveHeaderRecords, id);
            // An id in this span that the default file does not hold is passed over.
            if (!active) continue;
            EXPECT_EQ(active->IsEnabled, state == Qt::Checked ? 1 : 0) << int(id);
        }
    }
    // The group box takes the variants along.
    list_.Form()->VideoCheckBox->click();
    // The loop ended with the row checked, so this click switches the group off. The variants are
    // then looked up in the working list, which changes at once and needs no apply.
    EXPECT_EQ(list_.Form()->VideoCheckBox->checkState(), Qt::Unchecked);
    for (uint8_t id = 38; id <= 46; ++id)
        if (const HeaderRecord* r = FindRecord(GlobalApp::HeaderRecords, id)) {
            EXPECT_EQ(r->IsEnabled, 0) << int(id);
        }
}

TEST_F(FormatTables, AppliedChoiceSetsTheVisibleTaskWindowsBoxes)
{
    QWidget recovery;
    // ApplyFormatSelection is handed no window, so this widget has to be recognised by its object
    // name and those of its boxes, and it must be visible. There is no video box here, and the
    // apply has to cope with that.
    recovery.setObjectName(QStringLiteral("PhotoRecoveryWindow"));
    auto* photoBox = new QCheckBox(&recovery);
    photoBox->setObjectName(QStringLiteral("PhotoCheckBox"));
    auto* audioBox = new QCheckBox(&recovery);
    audioBox->setObjectName(QStringLiteral("AudioCheckBox"));
    int clicks = 0;
    // Qt sends clicked for a user's click or a call of click(), but not when the state is set from
    // code. The count therefore tells how the boxes were changed.
    QObject::connect(photoBox, &QCheckBox::clicked, [&clicks] { ++clicks; });
    recovery.show();

    ToggleRow(list_.PhotoTable, RowOf(list_.PhotoTable, kJpegId), Qt::Unchecked);
    list_.Form()->AudioCheckBox->click();  // audio off as a group
    list_.ApplyFormatSelection();
    // One photo format is off and the rest are on, so the window's box takes the middle state,
    // just like the one in the list.
    EXPECT_EQ(photoBox->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(audioBox->checkState(), Qt::Unchecked);
    EXPECT_EQ(clicks, 0) << "the window's own slots react to clicks only";
    EXPECT_EQ(FindRecord(GlobalApp::ActiveHeaderRecords, kJpegId)->IsEnabled, 0);
    // Another record is still enabled: the partial choice reached the active list record by record
    // and did not switch off the whole group.
    EXPECT_EQ(FindRecord(GlobalApp::ActiveHeaderRecords, 19)->IsEnabled, 1);
    for (const HeaderRecord* r = GlobalApp::ActiveHeaderRecords; r; r = r->Next)
        if (r->Group == kRecordGroupAudio) {
            EXPECT_EQ(r->IsEnabled, 0) << int(r->FormatId);
        }
}

TEST_F(FormatTables, MissingHeaderFileGivesEmptyTables)
{
    // The set-up has already loaded a full file, so this also checks that a failed load drops the
    // old lists and does not keep them.
    GlobalApp::HeaderFilePath = dir_.filePath(QStringLiteral("none.cfg"));
    FileListWidget::LoadHeaderFile();
    list_.RefreshTables();
    for (QTableWidget* t : {list_.PhotoTable, list_.AudioTable, list_.VideoTable}) EXPECT_EQ(t->rowCount(), 0);
    // With no rows to count, a group box is unchecked, not checked.
    for (QCheckBox* b : {list_.Form()->PhotoCheckBox, list_.Form()->AudioCheckBox, list_.Form()->VideoCheckBox})
        EXPECT_EQ(b->checkState(), Qt::Unchecked);
    // Applying must work with no records at all, and the active list stays null.
    list_.ApplyFormatSelection();
    EXPECT_EQ(GlobalApp::ActiveHeaderRecords, nullptr);
}

TEST_F(FormatTables, ANewTaskShowsTheFilesStatesAgain)
{
    list_.Form()->PhotoCheckBox->click();
    EXPECT_EQ(list_.Form()->PhotoCheckBox->checkState(), Qt::Unchecked);
    // The choice now stands in the active list too, so the reload below has to replace both lists.
    list_.ApplyFormatSelection();
    // The home window reloads the lists whenever a task is chosen.
    FileListWidget::LoadHeaderFile();
    list_.RefreshTables();
    // Applying changes only the lists in memory. The file still has every photo format enabled, so
    // the reload brings the box and the active record back to on.
    EXPECT_EQ(list_.Form()->PhotoCheckBox->checkState(), Qt::Checked);
    EXPECT_EQ(FindRecord(GlobalApp::ActiveHeaderRecords, kJpegId)->IsEnabled, 1);
}
