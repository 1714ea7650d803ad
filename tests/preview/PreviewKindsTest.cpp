// What preview a name allows: the picture predicates and the classification
// the selection previews share.
#include "carving/headers/HeaderRecord.h"
#include "preview/PreviewKinds.h"

#include <gtest/gtest.h>
#include <cstring>

// Feeds tables of file names to the picture predicates and to ClassifyPreviewName and compares
// each answer with the expected one. The predicates judge the text after the last dot. The
// classification goes further: it can also be given a chain of header records, and it takes the
// name by reference because it may trim it. The later tests therefore check the name after the
// call as well as the kind returned. SCOPED_TRACE puts the failing name into the message, since
// the rows of a table share their assertions.
TEST(PreviewKinds, PicturePredicates)
{
    struct Case {
        const char* Name;
        bool Image, Raw;
    };
    // Case does not matter and the last ending decides: "x.tar.X3F" is judged as X3F. "NEF" has no
    // dot and "x.jpg " ends in a space, so neither is a picture. K25 and DCR are previewable but
    // not camera raw, while KDC is both.
    const Case cases[] = {
        {"a.nef", true, true},       {"A.JPEG", true, false},       {"x.tar.X3F", true, true},
        {"photo.k25", true, false},  {"photo.dcr", true, false},    {"photo.KDC", true, true},
        {"NEF", false, false},       {"x.", false, false},          {"photo.jpe", false, false},
        {"x.jpg ", false, false},    {"photo.jpegx", false, false}, {"photo.jpg", true, false},
        {"dir.nef/x", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IsPreviewableImage(QString::fromUtf8(c.Name)), c.Image);
        EXPECT_EQ(IsCameraRawFile(QString::fromUtf8(c.Name)), c.Raw);
    }
    // The extension is passed without its dot, so ".tif" is refused.
    EXPECT_TRUE(IsPreviewableExtension(QStringLiteral("tif")));
    EXPECT_TRUE(IsPreviewableExtension(QStringLiteral("Tiff")));
    EXPECT_FALSE(IsPreviewableExtension(QStringLiteral(".tif")));
}

namespace {

HeaderRecord Record(const char* label, uint8_t exact)
{
    HeaderRecord r;
    // Copying one byte less than the array leaves its last byte alone; strncpy fills the rest with
    // zeros after a short label.
    std::strncpy(r.TypeLabel, label, sizeof r.TypeLabel - 1);
    r.ExactSize = exact;
    return r;
}

}  // namespace

TEST(PreviewKinds, Classification)
{
    struct Case {
        const char* Name;
        PreviewKind Kind;
    };
    // An unknown or missing ending ("a.rafx", "file") counts as a picture candidate, while known
    // endings such as "mpg" or "iff" give NoPreview. "clip.avi " is still a video despite its
    // trailing space.
    const Case cases[] = {
        {"holiday.avi", PreviewKind::Video},
        {"book.m4b", PreviewKind::Video},
        {"CLIP.AVI.JPG", PreviewKind::Image},
        {"song.mp3", PreviewKind::Audio},
        {"Track.mid", PreviewKind::Audio},
        {"Track.midi", PreviewKind::Audio},
        {"a.mp3.jpg", PreviewKind::Image},
        {"clip.mpg", PreviewKind::NoPreview},
        {"clip.mpeg", PreviewKind::NoPreview},
        {"clip.3g2", PreviewKind::NoPreview},
        {"sound.ra", PreviewKind::NoPreview},
        {"photo.raf", PreviewKind::Image},
        {"photo.raw", PreviewKind::Image},
        {"pic.iff", PreviewKind::NoPreview},
        {"pic.tiff", PreviewKind::Image},
        {"x.rmvb", PreviewKind::NoPreview},
        {"file", PreviewKind::Image},
        {"x.jpg", PreviewKind::Image},
        {"MOVIE.MOV.jpg", PreviewKind::Image},
        {"x.jpg.mov", PreviewKind::Video},
        {"take.wav.pgm", PreviewKind::NoPreview},
        {"a.rafx", PreviewKind::Image},
        {"clip.avi ", PreviewKind::Video},
        {"avi", PreviewKind::Image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString name = QString::fromUtf8(c.Name);
        EXPECT_EQ(ClassifyPreviewName(name, nullptr), c.Kind);
    }
}

TEST(PreviewKinds, FixedSizeRecordsHaveNoPreview)
{
    HeaderRecord exact = Record("JPG", 1), fixed = Record("abc", 0);
    // The chain runs from exact to fixed, so the record with ExactSize 0 is found only by walking
    // past the first one.
    exact.Next = &fixed;
    struct Case {
        const char* Name;
        const HeaderRecord* Records;
        PreviewKind Kind;
        const char* After;
    };
    // "file.ABC" meets the label "abc" whatever its case, but "file.abcd" does not. With a
    // fixed-size record in the chain the name is trimmed, and one without an ending gives
    // NoPreview instead of Image.
    const Case cases[] = {
        {"file.ABC", &exact, PreviewKind::NoPreview, "file.ABC"},
        {"  file ", &exact, PreviewKind::NoPreview, "file"},
        {" file.jpg ", &exact, PreviewKind::Image, "file.jpg"},
        {"file.abcd", &exact, PreviewKind::Image, "file.abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString name = QString::fromUtf8(c.Name);
        EXPECT_EQ(ClassifyPreviewName(name, c.Records), c.Kind);
        EXPECT_EQ(name, QString::fromUtf8(c.After));
    }
    // With every record exact the name keeps its form and is a picture candidate.
    exact.Next = nullptr;
    QString name = QStringLiteral(" file ");
    EXPECT_EQ(ClassifyPreviewName(name, &exact), PreviewKind::Image);
    EXPECT_EQ(name, QStringLiteral(" file "));
}
