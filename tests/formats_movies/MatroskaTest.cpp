// Matroska and WebM (Segment size), MXF (KLV walk) and the three VID
// layouts.
#include "MovieTestSupport.h"

using namespace movies;

namespace {

// An EBML header of the given size (its body zero-filled), so the Segment
// starts at 5 + headerSize.
Bytes EbmlHeader(uint8_t headerSize)
{
    // The size is a one-byte EBML length: the top bit marks the width and the low seven bits hold
    // the value, so headerSize must stay below 127. With 35 the byte is 0xA3 and the Segment
    // starts at offset 40.
    Bytes b = {0x1A, 0x45, 0xDF, 0xA3, uint8_t(0x80 | headerSize)};
    Append(b, Bytes(headerSize, 0));
    return b;
}

// Takes the size field already encoded, so a case can choose its width or mark it unknown. No body
// is added; a case that needs one appends it.
Bytes Segment(const Bytes& sizeField)
{
    Bytes b = {0x18, 0x53, 0x80, 0x67};
    Append(b, sizeField);
    return b;
}

Bytes Element(std::initializer_list<uint8_t> id, const Bytes& body)
{
    Bytes b(id);
    b.push_back(uint8_t(0x80 | body.size()));  // bodies here are below 127 bytes
    Append(b, body);
    return b;
}

// A KLV packet with a universal-label key and the given BER length bytes.
Bytes Klv(std::initializer_list<uint8_t> length, size_t body, bool partition = false)
{
    // Byte 4 is all that tells the two kinds of key apart here: 0x02 for a partition pack, 0x01
    // for other packets.
    Bytes b = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
    if (!partition) b[4] = 0x01;
    // The length bytes are copied without a check against body, so callers must keep the two
    // equal. {0x83, 0x00, 0x00, 0x58} goes with a body of 0x58, giving 16 + 4 + 88 = 108 bytes.
    Append(b, Bytes(length));
    Append(b, Bytes(body, 0x11));
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

}  // namespace

TEST(MatroskaTest, FfmpegFilesAreCarvedWhole)
{
    struct Row {
        const char* File;
        Parser Parse;
        uint8_t Exact;
    };
    const Row rows[] = {
        {"movie.mkv", &RawFileSys::GetMkvSize, 0},
        {"movie.webm", &RawFileSys::GetMkvSize, 0},
        {"movie.mxf", &RawFileSys::GetMxfSize, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        Bytes file = Fixtures::Instance().Load(QString::fromLatin1(row.File));
        if (file.empty()) {
            // The skip returns from the whole test, so the rows after a missing fixture are not
            // run either.
            GTEST_SKIP() << "ffmpeg could not make " << row.File;
        }
        Carved c = Carve(file, row.Parse);
        ASSERT_TRUE(c.Recognised);
        EXPECT_EQ(c.Info.Size, file.size());
        EXPECT_EQ(c.Exact, row.Exact);
    }
}

TEST(MatroskaTest, SegmentSizes)
{
    struct Case {
        const char* Name;
        Bytes File;
        bool Recognised;
        uint64_t Size;
        QString InfoText = {};
    };
    const Bytes clusterBody = Element({0xE7}, {0x01});
    // An eight-byte size with all value bits set means unknown size, so the end has to be found
    // from the elements inside. Each such cluster takes 12 + 3 + 42 = 57 bytes.
    const Bytes unknownCluster = Cat({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                      clusterBody, Element({0xA3}, Bytes(40, 0x22))});
    // The Segment size is unknown too. Carve puts random bytes behind the file, so the expected
    // size holds only if the walk crosses both clusters and stops right after the last element.
    const Bytes unknownSegment = Cat({EbmlHeader(35), Segment({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                                      Element({0x15, 0x49, 0xA9, 0x66}, Bytes(20, 0x33)), unknownCluster,
                                      unknownCluster, Element({0x1C, 0x53, 0xBB, 0x6B}, Bytes(10, 0x44))});
    // A SeekHead whose first entry points at Info with a 2-byte position;
    // Info holds a writing-application text before its Duration.
    const std::string writer = "Kestrin Vorlane Test Writer";
    // The position counts from the start of the Segment body: a 5-byte SeekHead header plus these
    // 15 bytes puts Info at 20. Changing the length of this entry means changing that last byte.
    Bytes seek = {0x4D, 0xBB, 0x8C, 0x53, 0xAB, 0x84, 0x15, 0x49, 0xA9, 0x66, 0x53, 0xAC, 0x82, 0x00, 20};
    // The text length must fit the one-byte size; the 27 characters here give 0x9B.
    Bytes info = {0x57, 0x41, uint8_t(0x80 | writer.size())};
    Put(info, info.size(), writer);
    Append(info, {0x44, 0x89, 0x84, 0x46, 0x1C, 0x40, 0x00});
    // 0x40 marks a two-byte size whose value sits in the low byte: 37 here, from 3 + 27 bytes of
    // text element and 7 of Duration.
    Bytes infoHeader = {0x15, 0x49, 0xA9, 0x66, 0x40, uint8_t(info.size())};
    const Bytes segmentBody = Cat({Bytes{0x11, 0x4D, 0x9B, 0x74, uint8_t(0x80 | seek.size())}, seek, infoHeader, info});
    // Only the last size byte is filled in, so segmentBody must stay below 256 bytes; it is 5 + 15
    // + 6 + 37 = 63.
    Bytes withInfo = Cat({EbmlHeader(35), Segment({0x01, 0, 0, 0, 0, 0, 0, uint8_t(segmentBody.size())}), segmentBody});
    // Most Segments here are headers without a body, so the expected size comes from the size
    // field even where it runs past the image. 0x123456 is 1193046, and 52 is the 40 bytes before
    // the Segment plus its 4-byte ID and 8-byte size. Of the writing application, just the last 20
    // characters are expected.
    const Case cases[] = {
        {"Info found through the SeekHead", withInfo, true, withInfo.size(),
         QString::fromLatin1(writer.substr(writer.size() - 20))},
        {"35-byte EBML header", Cat({EbmlHeader(35), Segment({0x01, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56})}), true,
         1193046 + 52},
        {"19-byte EBML header", Cat({EbmlHeader(19), Segment({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00})}), true,
         256 + 36},
        // WebM writers' 31-byte header puts the Segment at 36.
        {"31-byte EBML header, 2-byte size", Cat({EbmlHeader(31), Segment({0x41, 0x00})}), true, 256 + 42},
        {"Segment past 4 GiB", Cat({EbmlHeader(35), Segment({0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10})}), true,
         (uint64_t(1) << 32) + 16 + 52},
        {"Segment of unknown size", unknownSegment, true, unknownSegment.size()},
        {"no Segment", Cat({EbmlHeader(35), Bytes(20, 0x55)}), false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        Carved c = Carve(k.File, &RawFileSys::GetMkvSize);
        ASSERT_EQ(c.Recognised, k.Recognised);
        if (!k.Recognised) continue;
        EXPECT_EQ(c.Info.Size, k.Size);
        EXPECT_EQ(c.InfoText, k.InfoText);
    }
}

TEST(MatroskaTest, MxfPacketWalk)
{
    struct Case {
        const char* Name;
        Bytes File;
        bool Recognised;
    };
    const Bytes partition = Klv({0x83, 0x00, 0x00, 0x58}, 0x58, true);
    Bytes darkKey = Klv({0x81, 0x30}, 0x30);
    // Replaces the start of the universal label. As this is the last packet, the expected size is
    // reached only if the walk also accepts a key with another prefix.
    darkKey[0] = 0x80, darkKey[1] = 0x53, darkKey[2] = 0x08, darkKey[3] = 0x00;
    // The lengths cover the short form and long forms of 1, 3, 4, 7 and 8 bytes. A partition pack
    // followed by bytes that form no packet is not enough to be recognised.
    const Case cases[] = {
        {"BER forms 83, 87, 88, short, 84",
         Cat({partition, Klv({0x87, 0, 0, 0, 0, 0, 0x01, 0x00}, 0x100), Klv({0x88, 0, 0, 0, 0, 0, 0, 0, 0x20}, 0x20),
              Klv({0x10}, 0x10), Klv({0x84, 0, 0, 0x02, 0x00}, 0x200), darkKey}),
         true},
        {"only the partition pack", Cat({partition, Bytes(64, 0x77)}), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        Carved c = Carve(k.File, &RawFileSys::GetMxfSize);
        ASSERT_EQ(c.Recognised, k.Recognised);
        if (!k.Recognised) continue;
        EXPECT_EQ(c.Info.Size, k.File.size());
        EXPECT_EQ(c.Exact, 1);
    }
    // A file that ends where the source ends is still reported.
    Bytes whole = Cat({partition, Klv({0x83, 0, 0x01, 0x80}, 0x180)});
    // 108 bytes of partition pack plus 16 + 4 + 384 make exactly one sector, so the source ends
    // with the file.
    ASSERT_EQ(whole.size(), 512u);
    Bytes image = RandomBytes(kPlantSector * 512, 3);
    Append(image, whole);
    // Carve would add a random tail, so the image is built by hand and passed as a memory source.
    Carved c = CarveSource(std::make_shared<MemorySource>(image), &RawFileSys::GetMxfSize, kPlantSector);
    ASSERT_TRUE(c.Recognised);
    EXPECT_EQ(c.Info.Size, whole.size());
}

TEST(MatroskaTest, VidLayouts)
{
    Bytes res;
    Put(res, 0, "RES ");
    // The field leaves out the 8 bytes before the text at offset 8, hence the + 8 in the expected
    // size.
    PutLe32(res, 4, 100u << 20);
    Put(res, 8, "VID HEAD");
    Bytes flash = {0x46, 0x57, 0x53, 0x07};
    // Unlike the RES length, this little-endian field counts the whole file, header included.
    PutLe32(flash, 4, 5000);
    Bytes apple = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
    Put(apple, 8, "Mac OS X");
    // These are the offset and length in the second 12-byte AppleDouble entry, which starts at 38.
    // The file ends where that entry ends: 3000 + 1200 = 4200.
    PutBe32(apple, 42, 3000);
    PutBe32(apple, 46, 1200);
    Put(apple, 84, "ATTR");
    // The name is taken from after "name=" up to and including the dot, so "holiday." is expected
    // without its extension.
    Put(apple, 120, "xx&name=holiday.mov;&other=1");
    // Keeps the valid length field and changes just the text at offset 8, so the rejection depends
    // on that text.
    Bytes notRes = res;
    Put(notRes, 8, "VID TAIL");
    struct Case {
        const char* Name;
        Bytes File;
        bool Recognised;
        uint64_t Size;
        QString InfoText;
    };
    const Case cases[] = {
        // The length field is the file's: a file over 20 MiB is carved whole.
        {"RES", res, true, (100u << 20) + 8, QString()},
        {"Flash 7", flash, true, 5000, QString()},
        {"AppleDouble", apple, true, 4200, QStringLiteral("holiday.")},
        {"RES without VID HEAD", notRes, false, 0, QString()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Name);
        Carved c = Carve(k.File, &RawFileSys::GetVidSize);
        ASSERT_EQ(c.Recognised, k.Recognised);
        if (!k.Recognised) continue;
        EXPECT_EQ(c.Info.Size, k.Size);
        EXPECT_EQ(c.InfoText, k.InfoText);
    }
}
