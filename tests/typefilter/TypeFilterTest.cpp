// The extension test that decides which found entries a file-system scan
// reports, and the folded-label index it keeps per header list.
#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"
#include "fs/common/TypeFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

HeaderRecord Record(const char* label, uint8_t formatId)
{
    HeaderRecord r;
    std::strncpy(r.TypeLabel, label, sizeof r.TypeLabel);
    r.FormatId = formatId;
    return r;
}

QString LabelOf(const QString& name)
{
    const HeaderRecord* r = MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, name);
    return r ? QString::fromLatin1(r->TypeLabel, qsizetype(strnlen(r->TypeLabel, sizeof r->TypeLabel))) : QString();
}

class TypeFilterTest : public ::testing::Test {
protected:
    void TearDown() override { FreeHeaderLists(); }
};

TEST_F(TypeFilterTest, NamesMatchFoldedLabels)
{
    LoadHeaderRecords(DefaultHeaderRecords());
    const struct {
        QString Name;
        const char* Label;  // "" when nothing matches
    } cases[] = {
        {QStringLiteral("IMG_0001.JPG"), "JPEG, JPG"},
        {QStringLiteral("img.jpeg"), "JPEG, JPG"},
        {QStringLiteral("a.b.Tif"), "TIFF, TIF"},
        {QStringLiteral("song.mid"), "MIDI, MID"},
        {QStringLiteral("raw.nef"), "NEF"},
        {QStringLiteral("README"), ""},
        {QStringLiteral("notes.txt"), ""},
        {QStringLiteral("x."), ""},
        // Trailing dots and blanks, which Windows drops, tell no type.
        {QStringLiteral("x.jpg."), "JPEG, JPG"},
        {QStringLiteral("x.jpg . "), "JPEG, JPG"},
        {QStringLiteral("..."), ""},
        {QString::fromUtf16(u"a.jpg\0junk", 10), "JPEG, JPG"},  // a zero unit ends the extension
        {QStringLiteral("a.jpgé"), ""},
        {QStringLiteral("a.JPGJPGJPGJPGJPGJPGJPGJPGJPGJPGJPGJPG"), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabelOf(c.Name), QString::fromLatin1(c.Label)) << qPrintable(c.Name);
        const QString typed = TypedName(c.Name).toString();
        QString ext = typed.mid(typed.lastIndexOf(u'.') + 1);
        EXPECT_EQ(typed.contains(u'.') && IsWantedExtension(GlobalApp::ActiveHeaderRecords, ext), *c.Label != 0)
            << qPrintable(c.Name);
    }
    EXPECT_TRUE(IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"IMG_0001.JPG"));
    EXPECT_FALSE(IsWantedFileName(GlobalApp::ActiveHeaderRecords, u"IMG_0001"));
    QString ext = QStringLiteral("jpg");
    IsWantedExtension(GlobalApp::ActiveHeaderRecords, ext);
    EXPECT_EQ(ext, QStringLiteral("JPEG"));  // folded in place
}

TEST_F(TypeFilterTest, FollowsListChangesAndEnabledFlags)
{
    LoadHeaderRecords({Record("JPEG, JPG", 16), Record("JPEG", 200)});
    const HeaderRecord* first = MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("a.jpg"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, GlobalApp::ActiveHeaderRecords);
    // An enabled flag changes without a new list: the next enabled record of the label answers.
    GlobalApp::ActiveHeaderRecords->IsEnabled = 0;
    EXPECT_EQ(MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("a.jpg")),
              GlobalApp::ActiveHeaderRecords->Next);
    GlobalApp::ActiveHeaderRecords->Next->IsEnabled = 0;
    EXPECT_EQ(MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("a.jpg")), nullptr);

    // A rebuilt list is seen at once, on this thread and on another.
    LoadHeaderRecords({Record("ZZZ", 200), Record("STRA\xDF"
                                                  "E",
                                                  201)});
    EXPECT_EQ(MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("a.jpg")), nullptr);
    EXPECT_EQ(LabelOf(QStringLiteral("a.zzz")), QStringLiteral("ZZZ"));
    // A sharp s upper-cases to two letters, from the label and from the name alike.
    EXPECT_EQ(LabelOf(QStringLiteral("a.strasse")), QString::fromLatin1("STRA\xDF"
                                                                        "E"));
    EXPECT_EQ(LabelOf(QStringLiteral("a.straße")), QString::fromLatin1("STRA\xDF"
                                                                       "E"));
    bool other = false;
    std::thread t(
        [&other] { other = MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("b.ZzZ")) != nullptr; });
    t.join();
    EXPECT_TRUE(other);
    AppendHeaderRecord(Record("JPEG", 202));
    EXPECT_NE(MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("a.jpeg")), nullptr);
    FreeHeaderLists();
    EXPECT_EQ(MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("a.zzz")), nullptr);

    // A label that fills its field has no terminator.
    HeaderRecord full;
    std::memset(full.TypeLabel, 'Q', sizeof full.TypeLabel);
    LoadHeaderRecords({full});
    EXPECT_NE(MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("x.qqqqqqqqqqqqqqqq")), nullptr);
    EXPECT_EQ(MatchedHeaderRecord(GlobalApp::ActiveHeaderRecords, QStringLiteral("x.qqqqqqqqqqqqqqq")), nullptr);
}

}  // namespace
