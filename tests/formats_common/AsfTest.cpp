/*
 * Checks that RawFileSys::GetAsfSize gives the exact length and the text of WMA and WMV files
 * written by ffmpeg, and that it accepts them under one Variant value and refuses them under the
 * other. An encoded file goes through Run, ReadFile and Plant, then to a fresh parser for either
 * variant, so nothing carries over between attempts.
 */
#include "FormatTestUtil.h"

class AsfTest : public FormatTest {};

// WMA and WMV from ffmpeg: carved whole (the larger of the data end and the
// File Size field), each under its own variant only.
TEST_F(AsfTest, FfmpegFiles)
{
    SKIP_WITHOUT("ffmpeg");
    struct Row {
        const char* name;
        QStringList args;
        int variant;
        const char* text;
    } rows[] = {
        {"audio.wma", {"-f", "lavfi", "-i", "sine=duration=10", "-c:a", "wmav2", "-metadata", "title=Tune"}, 1, "Tune"},
        {"video.wmv",
         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=3", "-f", "lavfi", "-i", "sine=duration=3",
          "-c:v", "wmv2", "-c:a", "wmav2", "-metadata", "author=Alice"},
         0,
         "Alice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString out = Path(QString::fromLatin1(row.name));
        ASSERT_TRUE(Run(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} << row.args << out));
        QByteArray file = ReadFile(out);
        QString path = Plant(file);
        for (int variant : {0, 1}) {
            RawFileSys fs;
            FoundFileInfo info;
            ParseArgs args;
            args.Variant = variant;
            bool ok = fs.GetAsfSize(info, path, 16, args);
            EXPECT_EQ(ok, variant == row.variant);
            // A refused variant has no size or text worth comparing.
            if (!ok) continue;
            EXPECT_EQ(info.Size, static_cast<uint64_t>(file.size()));
            EXPECT_EQ(fs.CarvedInfoText, QString::fromLatin1(row.text));
        }
    }
    RawFileSys fs;
    FoundFileInfo info;
    // A run of one repeated byte holds no ASF header, so it must be refused.
    EXPECT_FALSE(fs.GetAsfSize(info, Plant(QByteArray(600, '\x30')), 16, {}));
}
