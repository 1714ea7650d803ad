// The cover flow: its fixed-point geometry, the surfaces its renderer builds
// from slide images, the frames it draws, and the row's motion and input.
#include "preview/Browser.h"
#include "preview/PictureFlowSoftwareRenderer.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A slide picture of exactly the slide size, so no scaling blurs it: each
// pixel a colour of its own, shifted by seed.
QImage Pattern(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 2 + seed * 37) & 255, (y * 2 + seed * 11) & 255, (x + y + seed * 53) & 255));
    return image;
}

QImage Solid(QColor colour, int w = 120, int h = 100)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Runs the animation to its end (or a cap of steps), as its timer would.
int RunToRest(PictureFlow& flow, int cap = 100000)
{
    int steps = 0;
    while (flow.Animator().Timer.isActive() && steps < cap) {
        flow.updateAnimation();
        ++steps;
    }
    return steps;
}

// A 500 × 200 widget with 120 × 100 slides on black, as the results window has it.
struct Flow {
    Flow()
    {
        widget.resize(500, 200);
        widget.setSlideSize(QSize(120, 100));
        widget.setBackgroundColor(Qt::black);
    }
    void Add(int n, int seed = 0)
    {
        for (int i = 0; i < n; ++i) widget.addSlide(Pattern(120, 100, seed + i), ulong(1000 + i), QString::number(i));
    }
    // The frame as the next paint would compose it.
    const QImage& Frame()
    {
        widget.Renderer().UpdateForFrame();
        widget.Renderer().ComposeFrame();
        return widget.Renderer().FrameBuffer();
    }
    Browser widget;
};

}  // namespace

TEST(CoverFlowGeometry, FixedPointTable)
{
    struct SineCase {
        int Angle, Want;
    };
    for (const SineCase c :
         {SineCase{-256, -1024}, {0, 3}, {256, 1023}, {199, 961}, {-1024 + 199, 961}, {1024 + 256, 1023}})
        EXPECT_EQ(fsin(c.Angle), c.Want) << c.Angle;
    EXPECT_EQ(fcos(199), 347);
    EXPECT_EQ(FixedMul(3 * 1024, 1024 / 2), 1536);
    EXPECT_EQ(FixedDiv(3 * 1024, 2 * 1024), 1536);
    EXPECT_EQ(FixedDiv(-3 * 1024, 2 * 1024), -1536);
    // A ray parallel to a slide divides by zero: no answer, not a crash.
    EXPECT_EQ(FixedDiv(1024, 0), 0);

    // Where the first side slide stands, for the default width and the window's.
    for (int w : {150, 120}) {
        CoverFlowState s;
        s.SlideWidth = w;
        s.ComputeOffsets();
        EXPECT_EQ(s.TiltAngle, 199);
        EXPECT_EQ(s.SideOffsetAcross, (1024 - 347) * (w / 2) + w * 1024) << w;
        EXPECT_EQ(s.SideOffsetDepth, 961 * (w / 2) + w * 256) << w;
    }

    // One ray per column of a 500 × 200 widget.
    Flow f;
    f.Frame();
    const QVector<int>& rays = f.widget.Renderer().RayTable();
    ASSERT_EQ(rays.size(), 500);
    EXPECT_EQ(rays[0], -1277);
    EXPECT_EQ(rays[249], -2);
    EXPECT_EQ(rays[250], 2);
    EXPECT_EQ(rays[499], 1277);

    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), some = qRgb(10, 200, 99);
    EXPECT_EQ(MixColor(white, black, 128), qRgba(127, 127, 127, 255));
    EXPECT_EQ(MixColor(some, black, 256), some);
    EXPECT_EQ(MixColor(some, white, 0), white);
}

TEST(CoverFlowRenderer, SurfaceLayout)
{
    const QImage slide = Pattern(120, 100, 3);
    const QRgb bg = qRgb(0, 0, 80);
    const QImage plain = BuildSurface(slide, 120, 100, bg, 1);
    const QImage blurred = BuildSurface(slide, 120, 100, bg, 2);
    const QImage none = BuildSurface(slide, 120, 100, bg, 0);
    ASSERT_EQ(plain.size(), QSize(200, 120));
    ASSERT_EQ(blurred.size(), QSize(200, 120));
    for (int x = 0; x < 120; ++x) {
        // The slide lies on its side in columns 33 to 132.
        for (int y = 0; y < 100; ++y) ASSERT_EQ(blurred.pixel(33 + y, x), slide.pixel(x, y)) << x << ',' << y;
        for (int c = 0; c < 33; ++c) ASSERT_EQ(blurred.pixel(c, x), bg | 0xFF000000u);
        // The reflection in columns 133 to 199, fading from 128 to 1.
        for (int y = 0; y < 67; ++y) {
            const int weight = 128 * (67 - y) / 67;
            ASSERT_EQ(plain.pixel(133 + y, x), MixColor(slide.pixel(x, 99 - y), bg, weight)) << x << ',' << y;
            ASSERT_EQ(none.pixel(133 + y, x), bg | 0xFF000000u);
        }
    }
    EXPECT_EQ(128 * (67 - 0) / 67, 128);
    EXPECT_EQ(128 * (67 - 66) / 67, 1);
    // The blur reaches the reflection only: left of column 100 nothing
    // changed, and in the reflection most pixels did.
    int changed = 0;
    for (int x = 0; x < 120; ++x) {
        for (int c = 0; c < 133; ++c) ASSERT_EQ(blurred.pixel(c, x), plain.pixel(c, x));
        for (int c = 133; c < 200; ++c) changed += blurred.pixel(c, x) != plain.pixel(c, x);
    }
    EXPECT_GT(changed, 120 * 67 / 2);
    // A blur that started at 100 carries the slide's last columns into the
    // reflection's first: a flat slide over a flat reflection stays flat at 133.
    const QImage flat = BuildSurface(Solid(Qt::white), 120, 100, qRgb(0, 0, 0), 2);
    const QImage flatPlain = BuildSurface(Solid(Qt::white), 120, 100, qRgb(0, 0, 0), 1);
    EXPECT_GT(qRed(flat.pixel(133, 60)), qRed(flatPlain.pixel(133, 60)));
}

TEST(CoverFlowRenderer, PlaceholderAndBackground)
{
    Flow f;
    f.widget.addSlide(QImage(), 1, QStringLiteral("none"));
    f.widget.addSlide(QImage(), 2, QStringLiteral("picture"));
    f.widget.setSlide(1, Solid(Qt::red));
    const QImage frame = f.Frame();
    // The null image: the black placeholder with its grey frame, reflected.
    const QImage* placeholder = f.widget.Renderer().SlideSurface(0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder, f.widget.Renderer().PlaceholderSurface());
    ASSERT_EQ(placeholder->size(), QSize(200, 120));
    EXPECT_EQ(placeholder->pixel(33 + 2, 50), qRgb(64, 64, 64));  // the frame's top edge
    EXPECT_EQ(placeholder->pixel(33 + 50, 2), qRgb(64, 64, 64));  // its left edge
    EXPECT_EQ(placeholder->pixel(33 + 50, 50), qRgb(0, 0, 0));    // inside
    // The centre slide is the placeholder: grey frame lines in the frame.
    int grey = 0;
    for (int x = 0; x < 500; ++x)
        for (int y = 0; y < 200; ++y) grey += frame.pixel(x, y) == qRgb(64, 64, 64);
    EXPECT_GT(grey, 100);

    // A new background rebuilds the slide surfaces at the next frame ...
    const QImage* before = f.widget.Renderer().SlideSurface(1);
    EXPECT_EQ(before->pixel(0, 0), qRgb(0, 0, 0));
    f.widget.setBackgroundColor(QColor(0, 0, 200));
    f.Frame();
    EXPECT_EQ(f.widget.Renderer().BackgroundInForce(), qRgb(0, 0, 200));
    EXPECT_EQ(f.widget.Renderer().SlideSurface(1)->pixel(0, 0), qRgb(0, 0, 200));
    EXPECT_EQ(f.Frame().pixel(0, 0), qRgb(0, 0, 200));
    // ... but the placeholder keeps the old one until the widget is resized.
    EXPECT_EQ(f.widget.Renderer().PlaceholderSurface()->pixel(0, 0), qRgb(0, 0, 0));
    f.widget.resize(520, 200);
    f.Frame();
    EXPECT_EQ(f.widget.Renderer().SlideSurface(0)->pixel(0, 0), qRgb(0, 0, 200));
}

TEST(CoverFlowRenderer, GoldenFrame)
{
    // Fixed slides in a fixed state: a rendering change that alters a pixel
    // changes this checksum.
    Flow f;
    f.Add(13);
    f.widget.showSlide(6);
    RunToRest(f.widget);
    f.widget.showNext();
    for (int i = 0; i < 3; ++i) f.widget.updateAnimation();
    const QImage& frame = f.Frame();
    ASSERT_EQ(frame.size(), QSize(500, 200));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < frame.height(); ++y) hash.addData(QByteArrayView(frame.constScanLine(y), 500 * 4));
    if (qEnvironmentVariableIsSet("KV_SAVE_FRAME")) frame.save(qEnvironmentVariable("KV_SAVE_FRAME"));
    EXPECT_EQ(QString::fromLatin1(hash.result().toHex().left(16)), QStringLiteral("8668096ca922c706"));
}

TEST(CoverFlowMotion, RestOpacitiesAndLazyLoading)
{
    Flow f;
    QList<ulong> asked;
    f.widget.SlideImageSource = [&](ulong id) {
        asked.append(id);
        return Solid(Qt::green);
    };
    f.Add(10);
    const CoverFlowState& s = f.widget.State();
    for (const QVector<SlideInfo>* side : {&s.LeftSlides, &s.RightSlides}) {
        ASSERT_EQ(side->size(), 6);
        for (int i = 0; i < 4; ++i) EXPECT_EQ((*side)[i].Opacity, 256);
        EXPECT_EQ((*side)[4].Opacity, 128);
        EXPECT_EQ((*side)[5].Opacity, 0);
    }
    // The first seven on adding, the rest as the centre comes near.
    EXPECT_EQ(asked, (QList<ulong>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
    for (int i = 7; i < 10; ++i) EXPECT_FALSE(s.SlideLoaded[i]) << i;
    f.widget.showSlide(2);  // slides up to 7
    EXPECT_EQ(asked.size(), 8);
    EXPECT_EQ(asked.last(), 1007ul);
    RunToRest(f.widget);
    EXPECT_EQ(f.widget.centerIndex(), 2);
    f.widget.showNext();  // stepping loads 8 and 9 (centre + 6, + 7)
    EXPECT_EQ(asked.size(), 10);
    // Asked once only.
    f.widget.showSlide(9);
    RunToRest(f.widget);
    EXPECT_EQ(asked.size(), 10);
    EXPECT_EQ(f.widget.centerIndex(), 9);
}

TEST(CoverFlowMotion, SlidesAnsweredLater)
{
    // A look-up that answers later: the slides wait on the placeholder.
    Flow f;
    QList<ulong> asked;
    f.widget.SlideRequest = [&](ulong id) { asked.append(id); };
    QSignalSpy cleared(&f.widget, &PictureFlow::slidesCleared);
    f.Add(10);
    const CoverFlowState& s = f.widget.State();
    EXPECT_EQ(asked, (QList<ulong>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
    EXPECT_EQ(f.widget.SlidesWaiting(), 7);
    const QColor placeholder = QColor(f.Frame().pixel(250, 60));
    EXPECT_NE(placeholder, QColor(Qt::green));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(!s.SlideImages[i] || s.SlideImages[i]->isNull()) << i;

    // Answers in any order reach their own slide and ask for a repaint.
    f.widget.Renderer().Dirty = false;
    f.widget.SetSlidePicture(1003, Solid(Qt::red));
    f.widget.SetSlidePicture(1000, Solid(Qt::green));
    QTRY_VERIFY(f.widget.Renderer().Dirty);
    EXPECT_EQ(QColor(f.Frame().pixel(250, 60)), QColor(Qt::green));
    EXPECT_EQ(QColor(s.SlideImages[3]->pixel(60, 50)), QColor(Qt::red));
    EXPECT_EQ(f.widget.SlidesWaiting(), 5);
    // Answered twice, or never asked: dropped.
    f.widget.SetSlidePicture(1000, Solid(Qt::blue));
    f.widget.SetSlidePicture(1009, Solid(Qt::blue));
    EXPECT_EQ(QColor(s.SlideImages[0]->pixel(60, 50)), QColor(Qt::green));
    EXPECT_TRUE(!s.SlideImages[9] || s.SlideImages[9]->isNull());

    // Stepping asks with the no-picture fallback: a null answer becomes it;
    // a null answer to a plain ask stays the placeholder.
    f.widget.showSlide(1);  // asks slide 6 at most: already asked
    EXPECT_EQ(asked.size(), 7);
    RunToRest(f.widget);
    f.widget.showNext();  // asks 7 and 8 (centre + 6, + 7)
    ASSERT_EQ(asked.size(), 9);
    EXPECT_EQ(asked.mid(7), (QList<ulong>{1007, 1008}));
    f.widget.SetSlidePicture(1007, QImage());
    f.widget.SetSlidePicture(1004, QImage());
    EXPECT_EQ(*s.SlideImages[7], QImage(QStringLiteral(":/images/img_m4r.png")));
    EXPECT_TRUE(s.SlideImages[4]->isNull());

    // After clear() an answer to the old list is dropped, also for an id the new list asks again.
    f.widget.clear();
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_EQ(f.widget.SlidesWaiting(), 0);
    f.widget.SetSlidePicture(1001, Solid(Qt::red));
    EXPECT_EQ(f.widget.slideCount(), 0);
    asked.clear();
    f.widget.addSlide(QImage(), 1005, QString());
    f.widget.addSlide(QImage(), 1001, QString());
    EXPECT_EQ(asked, (QList<ulong>{1005, 1001}));
    f.widget.SetSlidePicture(1001, Solid(Qt::blue));
    EXPECT_EQ(QColor(s.SlideImages[1]->pixel(60, 50)), QColor(Qt::blue));
    EXPECT_TRUE(!s.SlideImages[0] || s.SlideImages[0]->isNull());
}

TEST(CoverFlowMotion, StepsReversalsAndJumps)
{
    Flow f;
    f.Add(30);
    CoverFlowAnimator& a = f.widget.Animator();

    // showNext during a leftward run turns it back to the present centre.
    f.widget.setCenterIndex(10);
    f.widget.showPrevious();
    EXPECT_EQ(a.Step, -1);
    EXPECT_EQ(a.Target, 9);
    f.widget.updateAnimation();
    const int centre = f.widget.centerIndex();
    f.widget.showNext();
    EXPECT_EQ(a.Target, centre);
    RunToRest(f.widget);
    EXPECT_EQ(f.widget.centerIndex(), centre);

    // During a rightward run it moves the target two on, capped at the last slide.
    f.widget.setCenterIndex(10);
    f.widget.showNext();
    f.widget.showNext();
    EXPECT_EQ(a.Target, 12);
    RunToRest(f.widget);
    EXPECT_EQ(f.widget.centerIndex(), 12);
    f.widget.setCenterIndex(28);
    f.widget.showNext();
    f.widget.showNext();
    EXPECT_EQ(a.Target, 29);

    // Control with the arrows: ten slides either way, clamped at the ends;
    // the signal names the slide the row moves to.
    QSignalSpy reported(&f.widget, qOverload<ulong>(&PictureFlow::showSlide));
    struct Jump {
        int From;
        Qt::Key Key;
        int To;
        Qt::KeyboardModifiers Keypad = {};
    };
    for (const Jump j : {Jump{15, Qt::Key_Left, 5},
                         {5, Qt::Key_Down, 0},
                         {3, Qt::Key_Right, 13},
                         {25, Qt::Key_Up, 29},
                         {20, Qt::Key_Left, 10, Qt::KeypadModifier}}) {
        f.widget.setCenterIndex(j.From);
        reported.clear();
        QTest::keyClick(&f.widget, j.Key, Qt::ControlModifier | j.Keypad);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported.first().first().value<ulong>(), ulong(1000 + j.To)) << j.From;
        RunToRest(f.widget);
        EXPECT_EQ(f.widget.centerIndex(), j.To) << j.From << "→" << j.To;
    }
    // Plain keys step by one; other keys pass on.
    f.widget.setCenterIndex(5);
    QTest::keyClick(&f.widget, Qt::Key_Right);
    RunToRest(f.widget);
    EXPECT_EQ(f.widget.centerIndex(), 6);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    f.widget.KeyPressSlot(&other);
    EXPECT_FALSE(other.isAccepted());

    // A click right of the middle steps forward and reports the slide it goes to.
    reported.clear();
    QTest::mouseClick(&f.widget, Qt::LeftButton, {}, QPoint(400, 100));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.first().first().value<ulong>(), 1007ul);
    RunToRest(f.widget);
    QTest::mouseClick(&f.widget, Qt::LeftButton, {}, QPoint(100, 100));
    RunToRest(f.widget);
    EXPECT_EQ(f.widget.centerIndex(), 6);

    // An empty widget: the centre is 0 and a click reports 0.
    Flow empty;
    empty.widget.setCenterIndex(7);
    EXPECT_EQ(empty.widget.centerIndex(), 0);
    QSignalSpy none(&empty.widget, qOverload<ulong>(&PictureFlow::showSlide));
    QTest::mouseClick(&empty.widget, Qt::LeftButton, {}, QPoint(400, 100));
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none.first().first().value<ulong>(), 0ul);
    EXPECT_EQ(empty.widget.slideId(3), 0ul);
    EXPECT_EQ(empty.widget.slideTitle(-1), QString());
}

TEST(CoverFlowMotion, LongRowsAndRefills)
{
    // Beyond slide 32,767 a position of 16 fraction bits needs more than 32 bits.
    Flow f;
    f.widget.SlideImageSource = [](ulong) { return QImage(); };
    for (int i = 0; i < 40000; ++i) f.widget.addSlide(QImage(), ulong(i), QString());
    f.widget.setCenterIndex(32765);
    f.widget.showSlide(32772);
    int last = f.widget.centerIndex();
    QSignalSpy moved(&f.widget, &PictureFlow::centerIndexChanged);
    while (f.widget.Animator().Timer.isActive()) {
        f.widget.updateAnimation();
        ASSERT_GE(f.widget.centerIndex(), last);
        ASSERT_LE(f.widget.centerIndex(), 32772);
        last = f.widget.centerIndex();
    }
    EXPECT_EQ(f.widget.centerIndex(), 32772);
    EXPECT_EQ(moved.size(), 7);
    f.widget.setCenterIndex(39999);
    f.widget.showPrevious();
    RunToRest(f.widget);
    EXPECT_EQ(f.widget.centerIndex(), 39998);

    // After clear() and a refill, the new slides are drawn, never the old surfaces.
    for (int round = 0; round < 20; ++round) {
        Flow g;
        const QColor first = round % 2 ? Qt::red : Qt::blue, second = round % 2 ? Qt::blue : Qt::red;
        for (int i = 0; i < 3; ++i) g.widget.addSlide(Solid(first), ulong(i), QString());
        EXPECT_EQ(QColor(g.Frame().pixel(250, 60)), first);
        g.widget.clear();
        for (int i = 0; i < 3; ++i) g.widget.addSlide(Solid(second), ulong(i), QString());
        ASSERT_EQ(QColor(g.Frame().pixel(250, 60)), second) << round;
        // The same for one slide replaced in place.
        g.widget.setSlide(0, Solid(first));
        ASSERT_EQ(QColor(g.Frame().pixel(250, 60)), first) << round;
    }
}

TEST(CoverFlowRenderer, PaintsThroughTheWidget)
{
    Flow f;
    f.Add(5);
    f.widget.show();
    const QImage shot = f.widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(500, 200));
    EXPECT_EQ(shot, f.widget.Renderer().FrameBuffer());
    // The centre slide fills the middle; the corners stay background.
    EXPECT_NE(shot.pixel(250, 60), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 0, 0));
}
