/*
 * Checks how signature records get from a file on disk into the two global linked lists, and how
 * the user's editable copy of that file is made. The tests build records in memory, serialize them
 * or lay out the bytes by hand, write them to a temporary folder and load them back. Loading fills
 * a stored list, which keeps the fields as read, and an active list, whose offsets may be adjusted
 * for comparing. Both lists are process-wide, so they are freed after each test to keep records
 * from leaking into the next one.
 */
#include "CarvingTestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>

using namespace carvetest;

namespace {

class HeaderFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    void TearDown() override { FreeHeaderLists(); }

    QString Write(const char* name, const QByteArray& bytes)
    {
        QString path = dir_.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The QFile is closed and flushed as it goes out of scope here, so the caller can load the
        // path at once. Opening with WriteOnly truncates, so writing the same name again replaces
        // the earlier content.
        return path;
    }
    static QByteArray Serialized(const std::vector<HeaderRecord>& records)
    {
        QByteArray out;
        for (const HeaderRecord& r : records) {
            uint8_t buf[kHeaderRecordSize];
            SerializeHeaderRecord(r, buf);
            out.append(reinterpret_cast<const char*>(buf), kHeaderRecordSize);
        }
        return out;
    }
    // Follows Next only, until null, so an empty list gives an empty vector. The Prev links need
    // their own walk from the tail.
    static std::vector<std::string> Labels(HeaderRecord* head)
    {
        std::vector<std::string> out;
        for (HeaderRecord* r = head; r; r = r->Next) out.emplace_back(r->TypeLabel);
        return out;
    }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(HeaderFileTest, ThreeRecordsLoadInFileOrderInBothLists)
{
    std::vector<HeaderRecord> recs = {UserRecord("AAAA", 1, "A"), UserRecord("BBBB", 2, "B", 5, 4, 111),
                                      UserRecord("CCCC", 3, "C", 3, 8, 112)};
    HeaderLoadResult r = LoadHeaderFile(Write("three.cfg", Serialized(recs)));
    EXPECT_TRUE(r.Opened);
    EXPECT_EQ(r.Loaded, 3);
    EXPECT_TRUE(r.Message.isEmpty());
    std::vector<std::string> want = {"A", "B", "C"};
    EXPECT_EQ(Labels(GlobalApp::HeaderRecords), want);
    EXPECT_EQ(Labels(GlobalApp::ActiveHeaderRecords), want);
    // The active copy is linked both ways; the tails are the last records.
    std::vector<std::string> back;
    for (HeaderRecord* p = LoadedHeaderLists().ActiveTail; p; p = p->Prev) back.emplace_back(p->TypeLabel);
    EXPECT_EQ(back, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_STREQ(LoadedHeaderLists().RecordsTail->TypeLabel, "C");
    // The lists must not share nodes, because the active copy can hold a different offset from the
    // stored record.
    EXPECT_NE(GlobalApp::HeaderRecords, GlobalApp::ActiveHeaderRecords);
    EXPECT_EQ(GlobalApp::ActiveHeaderRecords->Next->SignatureOffset, 4);
    EXPECT_EQ(LoadedHeaderLists().ActiveTail->FixedSize, 3);
    EXPECT_EQ(LoadedHeaderLists().ActiveTail->Group, 3);
}

TEST_F(HeaderFileTest, WholeRecordsOnlyAndTheFieldsAreBigEndian)
{
    QByteArray two = Serialized({UserRecord("AAAA", 1, "A"), UserRecord("BBBB", 1, "B")});
    // Padded to 700 bytes: two records of 321 bytes take 642, and the remaining 58 are too few for
    // a third, so they are counted as trailing and not loaded.
    QByteArray seven = two + QByteArray(700 - two.size(), 'x');
    HeaderLoadResult r = LoadHeaderFile(Write("700.cfg", seven));
    EXPECT_EQ(r.Loaded, 2);
    EXPECT_EQ(r.TrailingBytes, 58);
    EXPECT_EQ(LoadHeaderFile(Write("200.cfg", QByteArray(200, 'x'))).Loaded, 0);
    EXPECT_EQ(GlobalApp::HeaderRecords, nullptr);
    EXPECT_EQ(LoadHeaderFile(Write("empty.cfg", QByteArray())).Loaded, 0);

    // Bytes as the file holds them; garbage in the link words is ignored.
    QByteArray rec(kHeaderRecordSize, 0);
    std::memcpy(rec.data(), "\xde\xad\xbe\xef\x01\x02\x03\x04", 8);
    std::memcpy(rec.data() + 8, "Twelve chars", 12);
    // The length is the first two bytes, high byte first: 00 0c gives 12, the length of the text
    // above. Read the other way round it would be 3072.
    std::memcpy(rec.data() + 268, "\x00\x0c\x00\x00", 4);
    std::memcpy(rec.data() + 272, "ABC", 3);
    std::memcpy(rec.data() + 292, "\x00\x00\x00\x06", 4);
    rec[296] = 3;
    std::memcpy(rec.data() + 297, "XYZ", 3);
    rec[312] = 1;
    rec[314] = char(115);
    // Four bytes, high byte first: 00 00 01 f4 is 256 + 244 = 500. They start at the odd position
    // 315, so the fields are packed without alignment.
    std::memcpy(rec.data() + 315, "\x00\x00\x01\xf4", 4);
    rec[320] = 5;
    ASSERT_EQ(LoadHeaderFile(Write("one.cfg", rec)).Loaded, 1);
    const HeaderRecord& h = *GlobalApp::HeaderRecords;
    EXPECT_EQ(h.DescriptionLength, 12u);
    EXPECT_EQ(h.SignatureOffset, 6);
    EXPECT_EQ(h.FixedSize, 500);
    EXPECT_EQ(h.FormatId, 115);
    EXPECT_EQ(h.Group, 5);
    EXPECT_STREQ(h.Description, "Twelve chars");
    EXPECT_EQ(h.Next, nullptr);

    uint8_t again[kHeaderRecordSize];
    SerializeHeaderRecord(h, again);
    // The first eight bytes are left out because they held garbage links on input. Serializing
    // writes zeros there, as the next check shows, so no in-memory pointer reaches the file.
    EXPECT_EQ(std::memcmp(again + 8, rec.constData() + 8, kHeaderRecordSize - 8), 0);
    EXPECT_EQ(std::memcmp(again, "\0\0\0\0\0\0\0\0", 8), 0);
}

TEST_F(HeaderFileTest, RecordsWhoseSignatureLeavesTheSectorAreRefused)
{
    struct Case {
        const char* what;
        int32_t offset;
        int8_t length;
        uint8_t formatId;
        bool refused;
    };
    // For ordinary records, offset plus length may not exceed 512: 505 + 8 = 513 is refused, while
    // 504 + 8 = 512 just fits. The length has limits of its own: 16 is refused even at offset 0,
    // and so is a negative one, but 0 is accepted.
    const Case cases[] = {
        {"negative offset", -1, 4, 110, true},
        {"offset past the sector", 600, 1, 110, true},
        {"reaches one byte past", 505, 8, 110, true},
        {"ends at the last byte", 504, 8, 110, false},
        {"length 16", 0, 16, 110, true},
        {"negative length", 0, -2, 110, true},
        {"length 0", 0, 0, 110, false},
        {"CRW compares at 6 whatever it stores", 500, 8, 2, false},
        {"CRW at 6 with 15 bytes", 0, 15, 2, false},
    };
    for (const Case& c : cases) {
        HeaderRecord bad = UserRecord("ABCDEFGH", 1, "BAD", 6, c.offset, c.formatId);
        // Overwritten after the record is built, so that the stored length can disagree with the
        // eight-character text, as with 16 or -2.
        bad.SignatureLength = c.length;
        // The bad record sits between two good ones, so a count of 2 shows that a refusal drops
        // that record alone and loading goes on after it.
        QByteArray bytes = Serialized({UserRecord("GOOD", 1, "A"), bad, UserRecord("LAST", 1, "C")});
        HeaderLoadResult r = LoadHeaderFile(Write("bad.cfg", bytes));
        EXPECT_EQ(r.Refused, c.refused ? 1 : 0) << c.what;
        EXPECT_EQ(r.Loaded, c.refused ? 2 : 3) << c.what;
        EXPECT_EQ(ActiveHeaderRecordCount(), r.Loaded) << c.what;
        if (c.refused) {
            EXPECT_FALSE(r.Message.isEmpty()) << c.what;
        }
    }
    // The active copy of a CRW record compares at 6.
    HeaderRecord crw = UserRecord("HEAPCCDR", 1, "CRW", 6, 0, 2);
    LoadHeaderFile(Write("crw.cfg", Serialized({crw})));
    EXPECT_EQ(GlobalApp::HeaderRecords->SignatureOffset, 0);
    EXPECT_EQ(GlobalApp::ActiveHeaderRecords->SignatureOffset, 6);
}

TEST_F(HeaderFileTest, AMissingFileGivesEmptyListsAndSaysWhy)
{
    LoadHeaderRecords({UserRecord("AAAA", 1)});
    ASSERT_NE(GlobalApp::HeaderRecords, nullptr);
    // The generation has to change even when the load fails, since the earlier lists are gone by
    // then and anything keyed to the old number would be out of date.
    uint64_t before = HeaderListsGeneration();
    HeaderLoadResult r = LoadHeaderFile(dir_.filePath(QStringLiteral("missing/HeaderFile.cfg")));
    EXPECT_FALSE(r.Opened);
    EXPECT_EQ(r.Loaded, 0);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("cannot be opened"))) << r.Message.toStdString();
    EXPECT_EQ(GlobalApp::HeaderRecords, nullptr);
    EXPECT_EQ(GlobalApp::ActiveHeaderRecords, nullptr);
    EXPECT_EQ(LoadedHeaderLists().ActiveTail, nullptr);
    EXPECT_NE(HeaderListsGeneration(), before);
    EXPECT_FALSE(LoadHeaderFile(QString()).Opened);
}

TEST_F(HeaderFileTest, TheProgramWorksOnACopyInItsDataFolder)
{
    QByteArray bytes = Serialized({UserRecord("AAAA", 1, "A"), UserRecord("BBBB", 1, "B")});
    QString installed = Write("installed.cfg", bytes);
    // The source is made read-only because a plain file copy takes over its permissions. The
    // ReadWrite open below fails unless the copy is made writable.
    QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QString data = dir_.filePath(QStringLiteral("data/sub"));

    QString copy = EnsureWritableHeaderFile(installed, data);
    // The folder data/sub does not exist beforehand, so the call has to create the whole path as
    // well as the file.
    ASSERT_EQ(copy, QDir(data).filePath(QStringLiteral("HeaderFile.cfg")));
    QFile c(copy);
    ASSERT_TRUE(c.open(QIODevice::ReadWrite));
    EXPECT_EQ(c.readAll(), bytes);
    // An existing copy is kept as it is, edits included.
    c.seek(c.size());
    c.write(bytes.left(static_cast<int>(kHeaderRecordSize)));
    c.close();
    EXPECT_EQ(EnsureWritableHeaderFile(installed, data), copy);
    // Two copied records plus the one appended make three, 963 bytes. A second call that copied
    // again would bring the size back to 642 and lose the user's edit.
    EXPECT_EQ(QFileInfo(copy).size(), 3 * qint64(kHeaderRecordSize));
    QFile orig(installed);
    ASSERT_TRUE(orig.open(QIODevice::ReadOnly));
    EXPECT_EQ(orig.readAll(), bytes);
    // No file with the .new suffix may be left beside the finished copy.
    EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".new")));

    // With no source to copy, the result is an empty path and not the name of a file that was
    // never made.
    EXPECT_TRUE(EnsureWritableHeaderFile(dir_.filePath(QStringLiteral("none.cfg")), dir_.filePath(QStringLiteral("d2")))
                    .isEmpty());
}
