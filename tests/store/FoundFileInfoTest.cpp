#include "store/FoundFileInfo.h"

#include <gtest/gtest.h>
#include <vector>

TEST(TreeItem, EmptyNameBecomesTheDecimalId)
{
    for (int64_t id : {int64_t(1234), int64_t(-1)}) {
        FoundFileInfo work;
        work.Id = id;
        QString name;
        TREEITEM item(work, name);
        EXPECT_EQ(item.Info()->Name, QString::number(id));
        EXPECT_EQ(name, QString::number(id));  // the caller's text changes too
    }
}

TEST(TreeItem, KeepsItsOwnCopies)
{
    FoundFileInfo work;
    work.Id = 9;
    work.Size = 4096;
    work.InfoText = "20170101111756";
    QString name = QStringLiteral("IMG_0001.JPG");
    TREEITEM a(work, name);
    TREEITEM b(work, name);
    // The reader reuses its work record and its name buffer at once.
    name = QStringLiteral("overwritten");
    work.InfoText[0] = 'X';
    work.Size = 0;
    EXPECT_NE(a.Info(), b.Info());
    EXPECT_EQ(a.Info()->Name, QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(a.Info()->InfoText, QByteArray("20170101111756"));
    EXPECT_EQ(a.Info()->Size, 4096u);
}

TEST(TreeItem, WideNameLengthIsBounded)
{
    EXPECT_EQ(WideNameLength(nullptr), 0u);
    const char16_t empty[] = {0};
    EXPECT_EQ(WideNameLength(empty), 0u);
    std::vector<char16_t> longName(300, u'a');
    EXPECT_EQ(WideNameLength(longName.data()), 255u);
    std::vector<char16_t> n254(255, u'b');
    n254[254] = 0;
    EXPECT_EQ(WideNameLength(n254.data()), 254u);
}

TEST(ItemText, HoldsBytesAsAByteArrayWould)
{
    // A NUL inside the text is data (the saved-scan writer cuts at it).
    const QByteArray cases[] = {QByteArray(), QByteArray("20170101111756"), QByteArray("ab\0cd", 5), QByteArray(300, 'y')};
    for (const QByteArray& bytes : cases) {
        ItemText t = bytes;
        EXPECT_EQ(t.isEmpty(), bytes.isEmpty());
        EXPECT_EQ(t.size(), bytes.size());
        EXPECT_EQ(QByteArray(t), bytes);
        EXPECT_EQ(t.indexOf('\0'), bytes.indexOf('\0'));
        EXPECT_EQ(t.constData()[t.size()], '\0');
        ItemText copy = t;
        ItemText moved = std::move(copy);
        EXPECT_EQ(QByteArray(moved), bytes);
        moved = QByteArray("other");
        EXPECT_EQ(QByteArray(t), bytes);  // copies share nothing
        t.clear();
        EXPECT_TRUE(t.isEmpty());
    }
}
