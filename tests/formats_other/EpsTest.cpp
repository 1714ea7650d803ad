/*
 * Checks how GetEpsSize finds the end of an EPS file, and which text and state it takes from the
 * header comments. One test uses files written by ImageMagick and Ghostscript, where the file
 * length is the expected size. The others build their input: DosEps wraps PostScript in a binary
 * header with previews, and PlainEps puts markers at fixed offsets in blank text, so that the
 * expected size can be worked out by hand. Every input goes through PlantAndParse, and the tables
 * say what must come back.
 */
#include "tests/formats_other/FormatFixture.h"

#include <QFile>
#include <algorithm>

namespace {

class EpsTest : public FormatFixture {};

TEST_F(EpsTest, FilesWrittenByRealToolsAreSizedWhole)
{
    struct Case {
        QString program;
        QStringList args;
        // A null text turns off both the text and the state check for that row.
        const char* text;
    } cases[] = {
        {"convert", {"-size", "60x40", "gradient:red-blue", "eps2:out.eps"}, "out"},
        {"convert", {"-size", "60x40", "gradient:red-blue", "eps3:out.eps"}, "out"},
        {"convert", {"-size", "60x40", "gradient:red-blue", "EPSI:out.eps"}, "out"},
        // Ghostscript's prolog reads "(%%EOF)" from its own file long before the end.
        {"gs",
         {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=eps2write", "-sOutputFile=out.eps", "in.ps"},
         nullptr},
    };
    // The Ghostscript row reads this file, so it must be written and closed, and thereby flushed,
    // before the loop starts a tool.
    QFile ps(FilePath("in.ps"));
    ASSERT_TRUE(ps.open(QIODevice::WriteOnly));
    ps.write("%!PS\n%%BoundingBox: 0 0 100 100\n/Helvetica findfont 12 scalefont setfont 10 10 moveto (Hi) show "
             "0 0 moveto 100 100 lineto stroke showpage\n");
    ps.close();
    for (const Case& c : cases) {
        // Only the rows of the missing tool are passed over; GTEST_SKIP would drop the others with
        // them.
        if (!HaveTool(c.program)) continue;
        // All rows write to the same name. Without the removal, a tool that failed could leave the
        // previous row's output to be tested in its place.
        QFile::remove(FilePath("out.eps"));
        QByteArray file = RunTool(c.program, c.args, "out.eps");
        ASSERT_FALSE(file.isEmpty());
        ParseOutcome r = PlantAndParse(&RawFileSys::GetEpsSize, file);
        std::string name = c.args.join(' ').toStdString();
        EXPECT_TRUE(r.Recognised) << name;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << name;
        if (c.text) {
            EXPECT_EQ(r.InfoText, QString::fromLatin1(c.text)) << name;
            EXPECT_EQ(r.EpsState, 1) << name;
        }
    }
}

// The header takes 30 bytes (4 of magic, six 4-byte fields, 2 at the end), so a smaller psOffset
// would cut into it. A part that is absent is passed as offset 0 and length 0.
QByteArray DosEps(uint32_t psOffset, uint32_t psLength, uint32_t wmfOffset, uint32_t wmfLength, uint32_t tiffOffset,
                  uint32_t tiffLength, const QByteArray& ps)
{
    QByteArray file = Bytes({0xC5, 0xD0, 0xD3, 0xC6}) + Le32(psOffset) + Le32(psLength) + Le32(wmfOffset) +
                      Le32(wmfLength) + Le32(tiffOffset) + Le32(tiffLength) + Be16(0xFFFF);
    file.resize(int(psOffset), '\0');
    file += ps;
    // The part that ends last decides the length, whatever the order: 1030 + 5000 = 6030 beats 30
    // + 1000. The resize fills up a ps shorter than its declared length, and would cut a longer
    // one.
    uint32_t end = std::max({psOffset + psLength, wmfOffset + wmfLength, tiffOffset + tiffLength});
    file.resize(int(end), '\x44');
    return file;
}

// A plain EPS of the given version whose body puts text at fixed offsets.
QByteArray PlainEps(const char* version, std::initializer_list<std::pair<int, const char*>> marks, int length)
{
    QByteArray file = QByteArray("%!PS-Adobe-3.0 ") + version + "\n%%BoundingBox: 0 0 10 10\n";
    file.resize(length, ' ');
    // Each text replaces as many blanks as it has characters, so later offsets stay put. A mark
    // must end within length, or the file would grow.
    for (const auto& [at, text] : marks) file.replace(at, int(qstrlen(text)), text);
    return file;
}

TEST_F(EpsTest, SizeRules)
{
    // These are 945 bytes, less than the 1000 declared in the rows below, and DosEps fills the
    // gap.
    QByteArray ps = QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%Title: drawing.eps\n") + QByteArray(900, ' ');
    struct Case {
        const char* name;
        QByteArray file;
        bool recognised;
        // In the 1.2 rows the size runs 3 bytes past the marker: showpage at 5000 ends at 5008 and
        // gives 5011. In the later versions it includes the line end: 7 characters at 7000 give
        // 7007, while the end comment at 2100, inside the setup section, is passed over. Where
        // zeros follow, the size stops at the last text byte, 9000, and not at the sector boundary
        // 9216. The 3.1 row is recognised but gets size 0.
        uint64_t size;
    } cases[] = {
        {"dos, tiff after ps", DosEps(30, 1000, 0, 0, 1030, 5000, ps), true, 6030},
        {"dos, no tiff", DosEps(30, 1000, 0, 0, 0, 0, ps), true, 1030},
        // The metafile preview after the PostScript belongs to the file.
        {"dos, metafile last", DosEps(30, 1000, 1030, 3000, 0, 0, ps), true, 4030},
        {"1.2, showpage", PlainEps("EPSF-1.2", {{5000, "showpage"}}, 6000), true, 5011},
        {"1.2, end before showpage", PlainEps("EPSF-1.2", {{4000, "\n%%EOF"}, {5000, "showpage"}}, 6000), true, 4009},
        // A prolog that names showpage ends nothing; the end comment does.
        {"1.2, showpage in prolog", PlainEps("EPSF-1.2", {{1000, "showpage"}, {4000, "\n%%EOF"}}, 6000), true, 4009},
        {"2.0, end comment", PlainEps("EPSF-2.0", {{9000, "\n%%EOF\n"}}, 9007), true, 9007},
        // Without an end comment the text runs to wiped sectors, else to the
        // source's end (random bytes follow the planted file).
        {"2.0, no end comment", PlainEps("EPSF-2.0", {}, 9000), true, 9000 + 256 * 1024},
        {"2.0, no end comment, zeros after", PlainEps("EPSF-2.0", {}, 9000) + QByteArray(2048, '\0'), true, 9000},
        {"3.0, no end comment, zeros after",
         PlainEps("EPSF-3.0", {{1000, "\n%%BeginProlog\n"}, {2000, "\n%%EndProlog\n"}}, 5000) + QByteArray(1024, '\0'),
         true, 5000},
        {"3.0, no setup", PlainEps("EPSF-3.0", {{8999, "\n%%EOF\n"}}, 9006), true, 9006},
        {"3.0, crlf", PlainEps("EPSF-3.0", {{2000, "%%BeginProlog\r\n"}, {8998, "\r\n%%EOF\r\n"}}, 9007), true, 9007},
        {"3.0, setup section",
         PlainEps("EPSF-3.0",
                  {{1000, "\n%%BeginProlog\n"},
                   {2000, "\n%%BeginSetup\n"},
                   {2100, "\n%%EOF\n"},
                   {3000, "\n%%EndSetup\n"},
                   {7000, "\n%%EOF\n"}},
                  7007),
         true, 7007},
        {"3.1", PlainEps("EPSF-3.1", {}, 2000), true, 0},
        {"no version", QByteArray("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 1 1\n") + QByteArray(600, ' '), false, 0},
    };
    for (const Case& c : cases) {
        ParseOutcome r = PlantAndParse(&RawFileSys::GetEpsSize, c.file);
        EXPECT_EQ(r.Recognised, c.recognised) << c.name;
        // Checked for refused input too, which must leave the size at 0.
        EXPECT_EQ(r.Info.Size, c.size) << c.name;
    }
    ParseOutcome dos = PlantAndParse(&RawFileSys::GetEpsSize, DosEps(30, 1000, 0, 0, 1030, 5000, ps));
    // The title is read from the PostScript inside the binary wrapper, and its extension is
    // dropped.
    EXPECT_EQ(dos.InfoText, QStringLiteral("drawing"));
    EXPECT_EQ(dos.EpsState, 1);
}

TEST_F(EpsTest, HeaderComments)
{
    struct Case {
        const char* comments;
        // The first of title and creation date wins, even when it is empty: a bare title line
        // gives no text although a date follows. A title loses its opening bracket but keeps the
        // closing one, while a date is kept as written, with its line feed.
        const char* text;
        // Becomes 1 once either comment is found, whether or not it holds text, and stays 0 when
        // there is neither.
        uint8_t state;
    } cases[] = {
        {"%%Title: (Report)\n%%CreationDate: today\n", "Report) ", 1},
        {"%%CreationDate: (1/2/12)\n%%Title: (Later)\n", "(1/2/12)\n", 1},
        {"%%Title:\n%%CreationDate: 1/2/12\n", "", 1},
        {"%%CreationDate: 1/2/12\n%%Pages: 1\n", "1/2/12\n", 1},
        {"%%Title: logo.ai\n", "logo", 1},
        {"%%Pages: 1\n", "", 0},
    };
    for (const Case& c : cases) {
        // The comments directly follow the version line, and the end comment closes the file, so
        // the size must be the whole length whatever the comments say.
        QByteArray file = QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n") + c.comments + QByteArray(1200, ' ') + "\n%%EOF\n";
        ParseOutcome r = PlantAndParse(&RawFileSys::GetEpsSize, file);
        ASSERT_TRUE(r.Recognised) << c.comments;
        EXPECT_EQ(r.InfoText, QString::fromLatin1(c.text)) << c.comments;
        EXPECT_EQ(r.EpsState, c.state) << c.comments;
        EXPECT_EQ(r.Info.Size, uint64_t(file.size())) << c.comments;
    }
}

}  // namespace
