// The header file's rewrite and the Edit Header tab: sizes, removals and
// their renumbering, and a rewrite that cannot be written.
#include "app/shared/GlobalApp.h"
#include "carving/headers/HeaderFile.h"
#include "prefs/AdvancePreference.h"
#include "prefs/HeaderFileRewrite.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "tests/TestProcess.h"
#include "ui_AdvancePreferenceWdgt.h"
#ifdef KV_FAULTY_FUSE
#include "tests/failing_media/FaultyMedia.h"
#endif

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Two records compare equal here when their stored bytes do, which covers every stored field in
// one check. The in-memory links do not disturb it: records read into a linked list are compared
// this way with records_, whose links differ.
QByteArray Serialized(const HeaderRecord& r)
{
    uint8_t out[kHeaderRecordSize];
    SerializeHeaderRecord(r, out);
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(kHeaderRecordSize));
}

// The first user format id: the built-ins take the ids below it.
constexpr uint8_t kU = kFirstUserFormatId;

// The whole text of the box shown for a refused size, leading line break included, since the tests
// compare it in full.
const QString kRange = QStringLiteral("\nPlease enter file size between 1 KB and 2048 MB / ");

// Each test gets its own header file in a temporary directory: the built-ins followed by three
// user formats with ids kU, kU + 1 and kU + 2 and sizes of 100, 200 and 300 KB. Records stand in
// id order, so a format id is also an index into records_, and table row n shows the record at kU
// + n.
class HeaderPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        records_ = advtest::DefaultRecords();
        ASSERT_EQ(records_.size(), size_t(kBuiltInFormatCount));
        records_.push_back(advtest::UserRecord("First Own", "FO1", kU, kRecordGroupPhoto, 100));
        records_.push_back(advtest::UserRecord("Middle Own", "MO2", kU + 1, kRecordGroupAudio, 200));
        records_.push_back(advtest::UserRecord("Last Own", "LO3", kU + 2, kRecordGroupVideo, 300));
        path_ = dir_.filePath(QStringLiteral("HeaderFile.cfg"));
        ASSERT_TRUE(advtest::WriteHeaderFile(path_, records_));
        // The path is global and outlives the test, so the former value is kept for TearDown. The
        // new one must be in place before the file is loaded and the page is built.
        saved_ = GlobalApp::HeaderFilePath;
        GlobalApp::HeaderFilePath = path_;
        LoadHeaderFile();
        page_ = std::make_unique<AdvancePreference>(nullptr);
        page_->SetBoxRunner(boxes_.Runner());
        page_->show();
        // The header table sits on this tab. It has to be the current one for the mouse clicks to
        // land on laid-out, visible rows.
        page_->Form()->tabWidget->setCurrentIndex(1);
    }
    void TearDown() override
    {
        // The page goes first, while the path and the loaded lists it was built on are still
        // there. This also ends it before boxes_, whose runner it was given: left to the
        // destructor, boxes_ would go first, being declared later.
        page_.reset();
        GlobalApp::HeaderFilePath = saved_;
        FreeHeaderLists();
    }
    QTableWidget* Table() { return page_->Form()->tableWidget; }
    void ClickRow(int row)
    {
        // visualRect gives viewport coordinates, so the click is sent to the viewport and not to
        // the table itself. A real click takes the page through its own row selection, which sets
        // up the edit and remove buttons.
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {},
                          Table()->visualRect(Table()->model()->index(row, 0)).center());
    }
    void EditSize(int row, const QString& text, const char* unit)
    {
        // The row is clicked on every call because a saved size ends the selection and disables
        // the button, and click() on a disabled button does nothing.
        ClickRow(row);
        page_->Form()->NewSizelineEdit->setText(text);
        page_->Form()->NewSizeComboBox->setCurrentText(QLatin1String(unit));
        page_->Form()->EditSizeButton->click();
    }
    QTemporaryDir dir_;
    QString path_, saved_;
    std::vector<HeaderRecord> records_;
    std::unique_ptr<AdvancePreference> page_;
    advtest::BoxRecorder boxes_;
};

}  // namespace

TEST_F(HeaderPage, RewriteKeepsEveryFieldWithZeroLinks)
{
    std::vector<HeaderRecord> linked = records_;
    for (HeaderRecord& r : linked) r.Next = r.Prev = &r;  // what memory holds must not reach the file
    // Owner read and write plus group read is unlike the mode a new file commonly gets, so a
    // rewrite that did not carry the mode over would show.
    ASSERT_TRUE(QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QString error;
    ASSERT_TRUE(RewriteHeaderFile(path_, linked, &error)) << error.toStdString();
    const QByteArray bytes = ReadAll(path_);
    // Qt can also report the current user's own rights in separate flags, which were not part of
    // what was set above. The mask leaves only owner, group and other bits to compare.
    const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                        QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path_) & modeBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup)
        << "the new file keeps the old one's mode";
    ASSERT_EQ(bytes.size(), qsizetype(records_.size() * kHeaderRecordSize));
    for (size_t i = 0; i < records_.size(); ++i) {
        const QByteArray one = bytes.mid(qsizetype(i * kHeaderRecordSize), qsizetype(kHeaderRecordSize));
        // Checked apart from the full comparison below, whose expected bytes come from the
        // serializer itself and so could not reveal links that it wrote out.
        EXPECT_EQ(one.left(8), QByteArray(8, '\0')) << i;
        EXPECT_EQ(one, Serialized(records_[i])) << i;
    }
    LoadHeaderFile();
    size_t i = 0;
    for (const HeaderRecord* r = GlobalApp::HeaderRecords; r; r = r->Next, ++i) {
        // Stops the walk before records_ is indexed past its end if the list is too long; the
        // count after the loop catches one that is too short.
        ASSERT_LT(i, records_.size());
        EXPECT_EQ(Serialized(*r), Serialized(records_[i])) << i;
    }
    EXPECT_EQ(i, records_.size());
    // Hidden entries must be asked for, as a name with a leading dot is otherwise left out. The
    // header file itself does not match the filter, having no dot before its name.
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".HeaderFile")).isEmpty())
        << "no temporary file is left behind";
}

TEST_F(HeaderPage, NumberedLoadGivesPositionsAsIds)
{
    std::vector<HeaderRecord> ten;
    // Stored ids run down from 200 to 191, so none equals its position from 0 to 9. The numbered
    // load must replace them all, while the plain reload below still gives the stored 200 for the
    // first.
    for (int i = 0; i < 10; ++i) ten.push_back(advtest::UserRecord("T", "T", uint8_t(200 - i), kRecordGroupPhoto, 1));
    const QString file = dir_.filePath(QStringLiteral("ten.cfg"));
    ASSERT_TRUE(advtest::WriteHeaderFile(file, ten));
    const std::vector<HeaderRecord> numbered = LoadNumberedHeaderRecords(file);
    ASSERT_EQ(numbered.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(numbered[size_t(i)].FormatId, i);
    EXPECT_EQ(ReloadHeaderRecords(file)[0].FormatId, 200);
}

TEST_F(HeaderPage, ListsOnlyAverageSizeFormats)
{
    // The file holds the built-ins as well, yet only the three user formats get a row.
    ASSERT_EQ(Table()->rowCount(), 3);
    EXPECT_EQ(Table()->item(0, 0)->text(), QStringLiteral("First Own"));
    EXPECT_EQ(Table()->item(1, 1)->text(), QStringLiteral("MO2"));
    EXPECT_EQ(Table()->item(2, 2)->text(), QStringLiteral("300"));
    EXPECT_EQ(Table()->item(2, 3)->text(), QString::number(kU + 2));
    EXPECT_TRUE(Table()->isColumnHidden(3));
    QStringList titles;
    for (int c = 0; c < 4; ++c) titles << Table()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles, QStringList({"File Type", "Extension", "Size(KB)", "Id"}));
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(Table()->item(row, 0)->icon().isNull());
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int id = 0; id < 256; ++id) EXPECT_FALSE(AdvancePreference::FormatIcon(uint8_t(id)).isNull()) << id;
}

TEST_F(HeaderPage, SizesAreStoredInKb)
{
    const struct {
        const char* Text;
        const char* Unit;
        // Sizes are stored in KB, so MB entries are multiplied by 1024: 2048 MB gives 2097152, the
        // largest size accepted, and 1 KB is the smallest.
        int32_t Kb;
    } cases[] = {{"2048", "MB", 2097152}, {"5", "MB", 5120}, {"1", "KB", 1}};
    for (const auto& c : cases) {
        EditSize(1, QLatin1String(c.Text), c.Unit);
        EXPECT_TRUE(boxes_.Take().isEmpty()) << c.Text;
        EXPECT_EQ(Table()->item(1, 2)->text(), QString::number(c.Kb)) << c.Text;
        const std::vector<HeaderRecord> now = ReloadHeaderRecords(path_);
        ASSERT_EQ(now.size(), records_.size());
        // The expected record differs from the former one in its size alone, so a change to any
        // other stored field fails the comparison.
        HeaderRecord expected = records_[kU + 1];
        expected.FixedSize = c.Kb;
        EXPECT_EQ(Serialized(now[kU + 1]), Serialized(expected)) << c.Text;
        // The loaded list has to follow the file, or the new size would not count until the next
        // load.
        EXPECT_EQ(advtest::FindRecord(GlobalApp::ActiveHeaderRecords, kU + 1)->FixedSize, c.Kb) << c.Text;
        EXPECT_FALSE(page_->Form()->EditSizeButton->isEnabled());
        EXPECT_FALSE(page_->Form()->NewSizelineEdit->isVisible());
        records_ = now;
    }
}

TEST_F(HeaderPage, SizesOutOfRangeChangeNothing)
{
    const QByteArray before = ReadAll(path_);
    const struct {
        const char* Text;
        // 2049 MB is one step past the limit. 4194304 MB is 2^32 KB, which would wrap to 0 in 32
        // bits, and 99999999999 does not fit 32 bits even before any conversion. "12abc" must be
        // refused as a whole, not read as 12.
        const char* Unit;
    } cases[] = {{"2049", "MB"},  {"0", "KB"},   {"", "KB"},        {"-3", "KB"},
                 {"12abc", "KB"}, {"1.5", "MB"}, {"4194304", "MB"}, {"99999999999", "KB"}};
    for (const auto& c : cases) {
        EditSize(0, QLatin1String(c.Text), c.Unit);
        EXPECT_EQ(boxes_.Take(), QStringList{kRange}) << c.Text;
        EXPECT_EQ(ReadAll(path_), before) << c.Text;
        EXPECT_EQ(Table()->item(0, 2)->text(), QStringLiteral("100")) << c.Text;
        EXPECT_TRUE(page_->Form()->EditSizeButton->isEnabled()) << "a failed check keeps the row chosen";
    }
}

TEST_F(HeaderPage, RemovingRenumbersTheRecordsAfterIt)
{
    ClickRow(1);
    EXPECT_TRUE(page_->Form()->RemoveButton->isEnabled());
    page_->Form()->RemoveButton->click();
    const std::vector<HeaderRecord> now = ReloadHeaderRecords(path_);
    ASSERT_EQ(now.size(), records_.size() - 1);
    // Ids must stay equal to positions: with kU + 1 removed, the last format moves from kU + 2 to
    // kU + 1, in the file and in the table's hidden id column.
    for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].FormatId, i) << i;
    for (size_t i = 0; i < kU; ++i) EXPECT_EQ(Serialized(now[i]), Serialized(records_[i])) << i;
    EXPECT_EQ(QString::fromLatin1(now[kU + 1].Description), QStringLiteral("Last Own"));
    ASSERT_EQ(Table()->rowCount(), 2);
    EXPECT_EQ(Table()->item(1, 3)->text(), QString::number(kU + 1));
    EXPECT_EQ(ActiveHeaderRecordCount(), int(now.size()));
    EXPECT_FALSE(page_->Form()->RemoveButton->isEnabled());

    // A chosen id that matches no user format rewrites nothing.
    const QByteArray before = ReadAll(path_);
    // Set directly, because the table has no row for a built-in and a click could not choose one.
    page_->SelectedId = 16;  // a built-in
    page_->OnRemoveHeaderListEntry();
    EXPECT_EQ(ReadAll(path_), before);
}

TEST_F(HeaderPage, TheNextScanUsesTheNewSize)
{
    // The former 100 KB would exceed the whole 32 KB image, so a result of 3072 bytes can only
    // come from the edit. The test does not reload the header file before scanning.
    EditSize(0, QStringLiteral("3"), "KB");
    // A file that starts with the first user record's signature.
    std::vector<uint8_t> image(64 * 512, 0x11);
    // The signature of a test user record ends in the id it was made with. It is placed at byte
    // 4096, the start of sector 8.
    const uint8_t magic[] = {0xAB, 0xCD, kU};
    std::memcpy(image.data() + 8 * 512, magic, sizeof magic);
    std::vector<uint64_t> sizes;
    for (const auto& item : advtest::CarveImage(std::move(image), 0, 64))
        if (item.Start == 8) sizes.push_back(item.Size);
    EXPECT_EQ(sizes, std::vector<uint64_t>{3 * 1024});
}

// Root ignores file modes; a read-only FUSE mount stops it.
TEST_F(HeaderPage, ARewriteOnAReadOnlyMountFailsVisibly)
{
#ifndef KV_FAULTY_FUSE
    GTEST_SKIP() << "built without FUSE";
#else
    // Optional, so that the mount can be dropped at a chosen point before the test ends.
    std::optional<FaultyMount> readOnly;
    readOnly.emplace(path_, std::set<uint64_t>{999999999}, dir_.filePath(QStringLiteral("ro")));
    if (!readOnly->Why().empty()) GTEST_SKIP() << readOnly->Why();
    const QString served = readOnly->Image();
    const QByteArray before = ReadAll(served);
    QString error;
    EXPECT_FALSE(RewriteHeaderFile(served, records_, &error));
    EXPECT_FALSE(error.isEmpty());

    GlobalApp::HeaderFilePath = served;
    // The table was filled while the path named the ordinary file, so it is filled again under the
    // mounted path before the edit.
    page_->FillHeaderTable();
    EditSize(0, QStringLiteral("7"), "KB");
    const QStringList shown = boxes_.Take();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("\nThe new size could not be saved."))) << shown[0].toStdString();
    EXPECT_EQ(Table()->item(0, 2)->text(), QStringLiteral("100")) << "the size cell keeps the stored size";
    // Read while the mount still serves the file. The path is then set back before the mount goes,
    // so the global does not name a file that is no longer there.
    const QByteArray after = ReadAll(served);
    GlobalApp::HeaderFilePath = path_;
    readOnly.reset();
    EXPECT_EQ(after, before);
#endif
}

// An install's header file, written before the last built-in was added: its
// first own format has the id the new built-in takes. Start-up brings the file
// up to date, and the user's format still finds its files with its size.
TEST(HeaderFileUpdate, AnExistingFileKeepsItsFormatsWhenABuiltInIsAdded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<HeaderRecord> old = advtest::DefaultRecords();
    ASSERT_EQ(old.size(), size_t(kBuiltInFormatCount));
    old.pop_back();
    // With N built-ins, N - 1 remain after the pop, so the user's format takes id N - 1, the very
    // id of the dropped built-in. The update must put that built-in back at N - 1 and move the
    // user's format to N.
    const uint8_t oldId = uint8_t(old.size());
    old.push_back(advtest::UserRecord("First Own", "FO1", oldId, kRecordGroupPhoto, 3));
    const QString path = dir.filePath(QStringLiteral("HeaderFile.cfg"));
    ASSERT_TRUE(advtest::WriteHeaderFile(path, old));

    std::vector<uint8_t> image(64 * 512, 0x11);
    // These bytes keep the old id even after the update renumbers the format, so the last scan
    // also shows that the signature is left as it was.
    const uint8_t magic[] = {0xAB, 0xCD, oldId};
    std::memcpy(image.data() + 8 * 512, magic, sizeof magic);
    // Loads the file afresh and frees the lists on each call, so the scans before and after the
    // update share no records. The image is passed without a move because it is scanned twice.
    const auto sizesAt8 = [&] {
        LoadHeaderFile(path);
        std::vector<uint64_t> sizes;
        for (const auto& item : advtest::CarveImage(image, 0, 64))
            if (item.Start == 8 && !item.IsFolder) sizes.push_back(item.Size);
        FreeHeaderLists();
        return sizes;
    };
    EXPECT_TRUE(sizesAt8().empty()) << "unmigrated, the new built-in's parser takes the user's id";

    QString why;
    ASSERT_TRUE(UpdateHeaderFileBuiltIns(path, &why)) << why.toStdString();
    const std::vector<HeaderRecord> now = ReloadHeaderRecords(path);
    ASSERT_EQ(now.size(), size_t(kBuiltInFormatCount) + 1);
    EXPECT_EQ(Serialized(now[oldId]), Serialized(advtest::DefaultRecords()[oldId]));
    EXPECT_EQ(QString::fromLatin1(now.back().Description), QStringLiteral("First Own"));
    EXPECT_EQ(now.back().FormatId, kFirstUserFormatId);
    EXPECT_EQ(sizesAt8(), std::vector<uint64_t>{3 * 1024});

    // An up-to-date file is left alone.
    const QByteArray bytes = ReadAll(path);
    // Running the update again must succeed and leave the bytes identical, so a repeated start-up
    // neither adds the built-in twice nor shifts the user's ids again.
    ASSERT_TRUE(UpdateHeaderFileBuiltIns(path, &why));
    EXPECT_EQ(ReadAll(path), bytes);
}
