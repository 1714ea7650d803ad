/*
 * Checks the pieces that hold a found file's record and text: the tree item that copies a reader's
 * record, the bounded length of a raw wide name, and the two text types used inside a record. Each
 * text type is built from a Qt string or byte array and must give the same value back after
 * conversion, copy, move and assignment, with that Qt value as the reference.
 */
#include "store/FoundFileInfo.h"

#include <gtest/gtest.h>
#include <vector>

TEST(TreeItem, EmptyNameBecomesTheDecimalId)
{
    for (int64_t id : {int64_t(1234), int64_t(-1)}) {
        FoundFileInfo work;
        work.Id = id;
        QString name;
        // The constructor writes the decimal id back through its name argument, so a named QString
        // is needed here. For id -1 the text is "-1".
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
    // Two items made from one record must own two separate records.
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
    // There is no terminator in these 300 units, so only the bound of 255 ends the count.
    std::vector<char16_t> longName(300, u'a');
    EXPECT_EQ(WideNameLength(longName.data()), 255u);
    // Here the terminator sits at index 254, just inside the bound, so it decides the length.
    std::vector<char16_t> n254(255, u'b');
    n254[254] = 0;
    EXPECT_EQ(WideNameLength(n254.data()), 254u);
}

TEST(ItemText, HoldsBytesAsAByteArrayWould)
{
    // A NUL inside the text is data (the saved-scan writer cuts at it).
    const QByteArray cases[] = {QByteArray(), QByteArray("20170101111756"), QByteArray("ab\0cd", 5),
                                QByteArray(300, 'y')};
    // The explicit length 5 above keeps the bytes after the NUL; without it the array would end at
    // "ab".
    for (const QByteArray& bytes : cases) {
        ItemText t = bytes;
        EXPECT_EQ(t.isEmpty(), bytes.isEmpty());
        EXPECT_EQ(t.size(), bytes.size());
        EXPECT_EQ(QByteArray(t), bytes);
        EXPECT_EQ(t.indexOf('\0'), bytes.indexOf('\0'));
        // A terminator must follow the last byte even when the text is empty, so that constData()
        // works as a C string.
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

TEST(FoundName, KeepsEveryNameUnitForUnit)
{
    const QString longLatin1(300, QChar(u'\xe9'));
    QString withNul = QStringLiteral("ab");
    withNul += QChar(u'\0');
    withNul += QStringLiteral("cd");
    const QString cases[] = {
        QString(),
        QStringLiteral("IMG_0001.JPG"),
        QStringLiteral("ABCDEFGHIJK.JPG"),    // 15 units, the most held in place
        QStringLiteral("ABCDEFGHIJKL.JPEG"),  // 17
        QString::fromUtf16(u"caf\u00e9 \u00ff.jpg"),
        QString::fromUtf16(u"\u0100.JPG"),  // the first unit past Latin-1
        QString::fromUtf16(u"\u5199\u771f.jpg"),
        QString::fromUtf16(u"\U0001F4F7.png"),            // a surrogate pair
        QString(1, QChar(0xD800)) + QStringLiteral("x"),  // unpaired high surrogate
        QStringLiteral("y") + QString(1, QChar(0xDC00)),  // unpaired low surrogate
        withNul,
        longLatin1.left(255),
        longLatin1,
        QString(256, QChar(0x3042)),
    };
    for (const QString& name : cases) {
        // Hex keeps the trace readable for names with a NUL or an unpaired surrogate.
        SCOPED_TRACE(name.toUtf8().toHex().toStdString());
        const FoundName n = name;
        EXPECT_EQ(n.size(), name.size());
        EXPECT_EQ(n.isEmpty(), name.isEmpty());
        const QString back = n;
        EXPECT_EQ(back, name);
        EXPECT_EQ(back.size(), name.size());
        EXPECT_TRUE(n == name);
        EXPECT_TRUE(n == FoundName(name));

        FoundName copy = n;
        FoundName moved = std::move(copy);
        EXPECT_EQ(QString(moved), name);
        // The moved-from name is read on purpose: it must be empty, not just valid.
        EXPECT_TRUE(copy.isEmpty());
        moved = QStringLiteral("other");
        EXPECT_EQ(QString(n), name);  // copies share nothing
        FoundName assigned;
        assigned = n;
        // Going through a reference makes this a real self-assignment, which must not lose the
        // text.
        const FoundName& self = assigned;
        assigned = self;
        EXPECT_EQ(QString(assigned), name);
    }
}

TEST(FoundName, TellsNamesApart)
{
    // Names that agree in their first units or only in their Latin-1 form.
    const QString names[] = {QString(),
                             QStringLiteral("A"),
                             QStringLiteral("a"),
                             QStringLiteral("IMG_0001.JPG"),
                             QStringLiteral("IMG_0001.JPG "),
                             QString::fromUtf16(u"IMG_0001.JP\u0147"),
                             QStringLiteral("ABCDEFGHIJKLMNOP"),
                             QStringLiteral("ABCDEFGHIJKLMNOQ")};
    for (const QString& a : names)
        for (const QString& b : names) {
            // U+0147 cut to its low byte is 0x47, 'G', so comparing narrowed units would wrongly
            // match IMG_0001.JPG. The two 16-unit names differ only in their last unit.
            EXPECT_EQ(FoundName(a) == FoundName(b), a == b) << a.toStdString() << " / " << b.toStdString();
            EXPECT_EQ(FoundName(a) == b, a == b);
        }
}
