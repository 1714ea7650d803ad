// RealMedia chunk walk (index chunks, play time, recording date) and the
// RealAudio header sizes.
#include "MovieTestSupport.h"

using namespace movies;

namespace {

// The size at offset 4 counts the 8 header bytes as well as the body, so a 42-byte body gives 50.
Bytes Chunk(const std::string& id, const Bytes& body)
{
    Bytes b;
    Put(b, 0, id);
    PutBe32(b, 4, uint32_t(8 + body.size()));
    Append(b, body);
    return b;
}

Bytes Prop(uint32_t milliseconds)
{
    Bytes body(42, 0);
    PutBe32(body, 22, milliseconds);  // chunk offset 30
    return Chunk("PROP", body);
}

Bytes Mdpr(const std::string& properties)
{
    Bytes body(32, 0);
    Put(body, body.size(), properties);
    return Chunk("MDPR", body);
}

// Name, 4 bytes, 16-bit value length, value.
std::string Property(const std::string& name, const std::string& value)
{
    std::string s = name + std::string(4, '\0');
    // The length goes in high byte first: a 19-character date gives 0x00 0x13.
    s += char(value.size() >> 8);
    s += char(value.size());
    return s + value;
}

// A 20-byte header and 14 bytes a record, so 10 records give 160 bytes, all counted in the size
// field. A next of 0 marks the last index; otherwise it is the file offset of the following one.
Bytes Index(uint32_t records, uint32_t next)
{
    Bytes b;
    Put(b, 0, "INDX");
    PutBe32(b, 4, 20 + 14 * records);
    PutBe16(b, 8, 0);
    PutBe32(b, 10, records);
    PutBe16(b, 14, 0);
    PutBe32(b, 16, next);
    Append(b, Bytes(14 * records, 0x21));
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

uint32_t Be32At(const Bytes& b, size_t off)
{
    // The shifted bytes are widened first, since 0x80 or more moved up 24 places would overflow a
    // signed int. The caller must keep off + 3 inside b.
    return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 | b[off + 3];
}

}  // namespace

TEST(RealMediaTest, ChunkWalk)
{
    const Bytes head = Cat(
        {Chunk(".RMF", Bytes(10)), Prop(125000), Chunk("CONT", Bytes(10)),
         Mdpr(Property("Creation Date", "2005-07-09 14:15:16") + Property("Modification Date", "2006-08-10 11:12:13")),
         Chunk("DATA", RandomBytes(3000, 9))});
    Bytes twoIndexes = head;
    // An index is equally long whatever its link says, so a throw-away one gives the offset: 3
    // records take 62 bytes, and the second index starts 62 bytes after head.
    const uint32_t second = uint32_t(head.size() + Index(3, 0).size());
    Append(twoIndexes, Index(3, second));
    Append(twoIndexes, Index(5, 0));
    struct Case {
        const char* Name;
        Bytes File;
        bool Recognised;
        QString InfoText;
    };
    // The 125,000 ms in PROP are 125 s, hence 00-02-05, and the date shown is the modification
    // date, not the creation date. The last case has neither .RMF nor DATA, yet PROP and an index
    // still make a file.
    const Case cases[] = {
        {"one index of 10 records", Cat({head, Index(10, 0)}), true, QStringLiteral("00-02-05(Aug 10, 2006 11-12 AM)")},
        {"two linked indexes", twoIndexes, true, QStringLiteral("00-02-05(Aug 10, 2006 11-12 AM)")},
        {"play time under a second", Cat({Chunk(".RMF", Bytes(10)), Prop(999), Chunk("DATA", Bytes(100)), Index(1, 0)}),
         true, QString()},
        {"no media header", Cat({Prop(5000), Index(1, 0)}), true, QStringLiteral("00-00-05")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        Carved c = Carve(k.File, &RawFileSys::GetRmSize);
        ASSERT_EQ(c.Recognised, k.Recognised);
        EXPECT_EQ(c.Info.Size, k.File.size());
        EXPECT_EQ(c.InfoText, k.InfoText);
    }
    Carved c = Carve(Cat({head, Index(10, 0)}), &RawFileSys::GetRmSize);
    // The same date as 14 bare digits, with the seconds that the display text drops.
    EXPECT_EQ(c.Info.InfoText, QByteArray("20060810111213"));
    // Without an index and without media data: not a file.
    EXPECT_FALSE(
        Carve(Cat({Chunk(".RMF", Bytes(10)), Prop(5000), Chunk("CONT", Bytes(4))}), &RawFileSys::GetRmSize).Recognised);
}

// ffmpeg writes no index: the file ends with its data chunk.
TEST(RealMediaTest, FilesWithoutIndexEndWithTheirData)
{
    struct Row {
        const char* File;
        QString InfoText;  // the play time, when PROP holds a second or more
    };
    for (const Row& row : {Row{"movie.rm", QStringLiteral("00-00-01")}, Row{"sound.rm", QString()}}) {
        const char* name = row.File;
        SCOPED_TRACE(name);
        Bytes file = Fixtures::Instance().Load(QString::fromLatin1(name));
        // The skip leaves the whole test, so a missing first fixture also leaves the second
        // unchecked.
        if (file.empty()) {
            GTEST_SKIP() << "ffmpeg could not make " << name;
        }
        // The declared end of the data chunk.
        size_t pos = 0;
        // Stops at DATA or when fewer than 8 bytes are left. In the latter case pos + 8 exceeds
        // the file size, and the assertion below fails before Be32At can read there.
        while (pos + 8 <= file.size() && std::string(file.begin() + pos, file.begin() + pos + 4) != "DATA")
            pos += Be32At(file, pos + 4);
        ASSERT_LT(pos + 8, file.size());
        const uint64_t declared = pos + Be32At(file, pos + 4);
        Carved c = Carve(file, &RawFileSys::GetRmSize);
        ASSERT_TRUE(c.Recognised);
        EXPECT_EQ(c.Info.Size, declared);
        EXPECT_GE(c.Info.Size, file.size());
        EXPECT_EQ(c.InfoText, row.InfoText);
    }
}

TEST(RealMediaTest, RealAudioHeaders)
{
    // The 39 at offset 12, added to the 16 bytes that end with it, gives 55, where the tag goes.
    // The length 1000 leaves out the 8 bytes of tag and length: 55 + 8 + 1000 = 1063.
    Bytes ra4 = {0x2E, 0x72, 0x61, 0xFD, 0x00, 0x04, 0x00, 0x00};
    Put(ra4, 8, ".ra4");
    PutBe32(ra4, 12, 39);
    ra4.resize(55, 0);
    Put(ra4, 55, "RaTC");
    PutBe32(ra4, 59, 1000);
    // Here the tag sits at offset 8 and the 700 is counted from the tag itself: 8 + 700 = 708.
    Bytes plain = {0x2E, 0x72, 0x61, 0xFD, 0x00, 0x03, 0x00, 0x00};
    Put(plain, 8, "RaTC");
    PutBe32(plain, 12, 700);
    Bytes missing = ra4;
    Put(missing, 55, "RaTX");
    EXPECT_EQ(Carve(ra4, &RawFileSys::GetRaSize).Info.Size, 55u + 1000 + 8);
    EXPECT_EQ(Carve(plain, &RawFileSys::GetRaSize).Info.Size, 708u);
    EXPECT_FALSE(Carve(missing, &RawFileSys::GetRaSize).Recognised);
}
