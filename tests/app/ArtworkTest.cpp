// The compiled-in pictures: every one a window names is drawn, at the size
// the window shows it, with real content; button states differ; and the
// drawing tool refuses a source it cannot fully resolve.

#include "app/shared/AboutDlg.h"
#include "app/shared/GlobalApp.h"
#include "tests/TestProcess.h"
#include "ui_AboutDialog.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString SourceDir() { return qEnvironmentVariable("KV_SOURCE_DIR"); }

QStringList AllPictures()
{
    QStringList names;
    QDirIterator it(QStringLiteral(":/images"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names << it.next();
    names.sort();
    return names;
}

struct ColourCount {
    int Distinct = 0;
    double LargestShare = 0;  // of the opaque-enough pixels
};

ColourCount CountColours(const QImage& image)
{
    QHash<QRgb, int> counts;
    int total = 0;
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            ++counts[row[x]];
            ++total;
        }
    }
    ColourCount c;
    c.Distinct = static_cast<int>(counts.size());
    int largest = 0;
    for (int n : counts) largest = std::max(largest, n);
    c.LargestShare = total ? static_cast<double>(largest) / total : 1;
    return c;
}

// Mean lightness of the visible pixels, 0..255.
double Lightness(const QImage& image)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    double weight = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = QColor::fromRgba(img.pixel(x, y));
            sum += c.lightness() * c.alphaF();
            weight += c.alphaF();
        }
    }
    return weight > 0 ? sum / weight : 0;
}

// The names a window loads, taken from the sources the windows are built
// from, so a picture added to a window without its artwork fails here.
QSet<QString> NamesTheCodeLoads()
{
    static const QRegularExpression ref(QStringLiteral(R"(:/images/([A-Za-z0-9_./-]+\.(?:png|gif)))"));
    QSet<QString> names;
    for (const char* folder :
         {"app", "ui", "forms", "prefs", "preview", "save", "resume", "imaging", "store", "carving"}) {
        QDirIterator it(SourceDir() + '/' + folder,
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(f.readAll());
            auto m = ref.globalMatch(text);
            while (m.hasNext()) names.insert(QStringLiteral(":/images/") + m.next().captured(1));
        }
    }
    return names;
}

TEST(Artwork, EveryPictureTheWindowsNameIsThere)
{
    ASSERT_FALSE(SourceDir().isEmpty());
    const QSet<QString> names = NamesTheCodeLoads();
    // The home window and the dialogs are built already, so the scan must
    // find at least their pictures; an empty scan would prove nothing.
    ASSERT_TRUE(names.contains(":/images/Resources/img_RecoverData.png"));
    for (const QString& name : names)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString() << " is named by a window but not drawn";
}

// The sizes the windows show these pictures at (their widgets' fixed sizes).
TEST(Artwork, PicturesHaveTheSizeTheirWidgetShows)
{
    const struct {
        const char* name;
        int w, h;
    } cases[] = {
        {"Resources/img_RecoverData.png", 570, 89},
        {"Resources/img_RecoverDataHover.png", 570, 89},
        {"Resources/img_RecoverDataPressed.png", 570, 89},
        {"Resources/img_CreateImage.png", 273, 60},
        {"Resources/img_CreateImageHover.png", 273, 60},
        {"Resources/img_ResumeRecoveryPressed.png", 273, 60},
        {"Resources/img_About.png", 43, 25},
        {"Resources/img_HelpDisable.png", 43, 25},
        {"Resources/img_MainSettingsPressed.png", 43, 25},
        {"Resources/img_Back.png", 26, 24},
        {"Resources/img_Run.png", 26, 24},
        {"Resources/img_DetailsViewSelected.png", 28, 32},
        {"Resources/img_ThumbView.png", 28, 32},
        {"Resources/img_TopLogo.png", 571, 200},
        {"Resources/img_OkButton.png", 110, 31},
        {"Resources/img_Continue.png", 117, 32},
        {"Resources/img_Stop.png", 117, 32},
        {"Resources/img_SelectCheckBox.png", 16, 16},
        {"Resources/img_UnSelectCheckBox.png", 16, 16},
        {"Resources/img_PartiallyCheckBox.png", 16, 16},
        {"img_ProgressLogo.png", 101, 111},
        {"img_AboutPixmap.png", 181, 293},
        {"img_SideImage.png", 455, 233},
        {"img_Product.png", 60, 60},
        {"img_ScanCompleted.png", 366, 182},
        {"img_PhotoGroup.png", 410, 31},
        {"img_Normal.png", 85, 28},
        {"img_SelectRegion.png", 210, 32},
        {"img_Stop.png", 25, 25},
        {"img_Hide.png", 16, 16},
        {"img_FileListAdd.png", 15, 15},
        {"Jpg.png", 48, 48},
        {"nikon_logo.png", 48, 48},
        {"img_FileInfo.png", 48, 48},
        {"hicolor/16x16/apps/kestrin-vorlane.png", 16, 16},
        {"hicolor/256x256/apps/kestrin-vorlane.png", 256, 256},
    };
    for (const auto& c : cases) {
        const QImage image(QStringLiteral(":/images/") + c.name);
        EXPECT_EQ(image.size(), QSize(c.w, c.h)) << c.name;
    }
}

// A placeholder is one flat colour with a border; real artwork has shading,
// text or a symbol.
TEST(Artwork, NoPictureIsAPlaceholder)
{
    const QStringList names = AllPictures();
    ASSERT_GT(names.size(), 150);
    for (const QString& name : names) {
        const QImage image(name);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        const ColourCount c = CountColours(image);
        EXPECT_GE(c.Distinct, 3) << name.toStdString();
        // Buttons and icons must not be one flat face; rules and page
        // backgrounds are mostly one colour by design.
        const bool flatByDesign = name.contains(QLatin1String("Line")) || name.contains(QLatin1String("Seperator")) ||
                                  name.contains(QLatin1String("Pixmap")) || name.contains(QLatin1String("img_Pixel")) ||
                                  name.contains(QLatin1String("BlankTitle")) ||
                                  name.contains(QLatin1String("img_Header"));
        if (!flatByDesign) {
            EXPECT_LE(c.LargestShare, 0.9) << name.toStdString() << " is " << c.LargestShare * 100 << "% one colour";
        }
    }
}

// Every state picture differs from the picture it is a state of.
TEST(Artwork, ButtonStatesDiffer)
{
    static const QRegularExpression state(
        QStringLiteral(R"(^(.*?)(Hover|Pressed|Press|Disabled|Disable|Selected|Select)\.png$)"));
    int pairs = 0;
    for (const QString& name : AllPictures()) {
        const auto m = state.match(name);
        if (!m.hasMatch()) continue;
        const QString base = m.captured(1) + QStringLiteral(".png");
        if (!QFile::exists(base)) continue;
        ++pairs;
        EXPECT_FALSE(QImage(name) == QImage(base)) << name.toStdString() << " looks like " << base.toStdString();
    }
    EXPECT_GT(pairs, 40);
}

// The home window's task buttons: lighter under the mouse, darker pressed.
TEST(Artwork, TaskButtonsLightenOnHoverAndDarkenWhenPressed)
{
    for (const char* button : {"RecoverData", "CreateImage", "ResumeRecovery"}) {
        const QString base = QStringLiteral(":/images/Resources/img_") + button;
        const double normal = Lightness(QImage(base + QStringLiteral(".png")));
        const double hover = Lightness(QImage(base + QStringLiteral("Hover.png")));
        const double pressed = Lightness(QImage(base + QStringLiteral("Pressed.png")));
        EXPECT_GT(hover, normal + 2) << button;
        EXPECT_LT(pressed, normal - 2) << button;
    }
}

// The busy signs are animations that Qt plays: several frames, each of them
// decoded whole and different from the one before.
TEST(Artwork, AnimationsPlay)
{
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{":/images/img_Scan.gif", {40, 40}}, {":/images/img_InitProgress.gif", {230, 25}}};
    for (const auto& c : cases) {
        QMovie movie(QString::fromLatin1(c.name));
        ASSERT_TRUE(movie.isValid()) << c.name;
        EXPECT_GE(movie.frameCount(), 8) << c.name;
        QImage previous;
        for (int i = 0; i < movie.frameCount(); ++i) {
            ASSERT_TRUE(movie.jumpToFrame(i)) << c.name << " frame " << i;
            const QImage frame = movie.currentImage();
            EXPECT_EQ(frame.size(), c.size) << c.name;
            EXPECT_GE(CountColours(frame).Distinct, 3) << c.name << " frame " << i;
            EXPECT_FALSE(frame == previous) << c.name << " frame " << i;
            previous = frame;
        }
    }
}

// The About box's labels were laid out for narrower letters than Linux has:
// every text must show whole, inside the box's frame.
TEST(Artwork, AboutBoxShowsEveryTextWhole)
{
    QTemporaryDir dir;
    const QString plistPath = dir.filePath(QStringLiteral("KestrinVorlanePhotoRecovery.plist"));
    {
        QSettings plist(plistPath, QSettings::IniFormat);
        plist.setValue(QStringLiteral("SupportName"), QStringLiteral("Kestrin Vorlane Support"));
        plist.setValue(QStringLiteral("SupportLink"), QStringLiteral("https://www.example.com/support/"));
    }
    GlobalApp::ProductPlistPath = plistPath;
    AboutDlg about;
    QWidget* frame = about.Form()->frame;
    int checked = 0;
    for (QLabel* label : frame->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->isHidden() || label->text().isEmpty()) continue;
        ++checked;
        const std::string name = label->objectName().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << name;
        EXPECT_TRUE(frame->rect().contains(label->geometry())) << name;
    }
    EXPECT_GE(checked, 10);
}

// The drawing tool, run on a small table of its own.
class RenderArtTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Under the sanitizers the tool's run must not fail on what the font
        // libraries keep until exit; this process read its options already.
        qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":detect_leaks=0");
        art_ = dir_.filePath(QStringLiteral("art"));
        out_ = dir_.filePath(QStringLiteral("out"));
        QDir().mkpath(art_);
        Write(QStringLiteral("palette.txt"), "# colours\nink = #123456\n");
        Write(QStringLiteral("label.svg"),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{{w}}\" height=\"{{h}}\" viewBox=\"0 0 {{w}} {{h}}\">"
              "<rect x=\"0\" y=\"0\" width=\"{{= w/2}}\" height=\"{{h}}\" fill=\"{{ink}}\"/>"
              "<text x=\"4\" y=\"20\" font-size=\"12\" fill=\"#ffffff\">{{label}}</text></svg>");
    }
    void Write(const QString& name, const QByteArray& text)
    {
        QFile f(art_ + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    ProcessResult Run(const QByteArray& table)
    {
        Write(QStringLiteral("table.txt"), table);
        return Exec(QStringLiteral(KV_RENDER_ART), {art_ + QStringLiteral("/table.txt"), art_, out_});
    }

    QTemporaryDir dir_;
    QString art_, out_;
};

TEST_F(RenderArtTool, DrawsWithPaletteSizeAndWorkedOutValues)
{
    const ProcessResult r = Run("a/b.png | 40x30 | label.svg | label=Photo, Audio & Video <1>\n");
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    const QImage image(out_ + QStringLiteral("/a/b.png"));
    ASSERT_EQ(image.size(), QSize(40, 30));
    // {{= w/2}} fills the left half with the palette's ink, not the right.
    EXPECT_EQ(image.pixel(5, 28), qRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(qAlpha(image.pixel(35, 28)), 0);
}

TEST_F(RenderArtTool, RefusesWhatItCannotResolve)
{
    const struct {
        const char* why;
        QByteArray table;
    } cases[] = {
        {"unknown key", "x.png | 10x10 | label.svg\n"},  // no label
        {"missing source", "x.png | 10x10 | none.svg | label=a\n"},
        {"bad size", "x.png | 10 | label.svg | label=a\n"},
        {"frames in a png", "x.png | 10x10 | label.svg | label=a;b\n"},
        {"no key=value", "x.png | 10x10 | label.svg | label\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Run(c.table);
        EXPECT_EQ(r.Status, 1) << c.why;
        EXPECT_FALSE(r.Err.isEmpty()) << c.why;
        EXPECT_FALSE(QFile::exists(out_ + QStringLiteral("/x.png"))) << c.why;
    }
}

}  // namespace
