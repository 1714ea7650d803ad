#pragma once
// The cover flow's geometry in integer fixed point: values with 10 fraction
// bits (1024 is 1.0), angles in 1/1024 of a full turn (256 is a right
// angle), the sine from a 65-entry table. The widget's state (slides and the
// place of every visible one) and its animator live here, apart from any
// drawing, so both can be checked without a window.

#include <QImage>
#include <QRgb>
#include <QString>
#include <QTimer>
#include <QVector>
#include <cstdint>
#include <memory>

// a × b with 10 fraction bits.
int FixedMul(int a, int b);
// a / b with 10 fraction bits; 0 when b is 0 (a ray parallel to a slide).
int FixedDiv(int a, int b);
// The sine of an angle, from the stored table with linear steps between its
// entries; the cosine of a is fsin(a + 256).
int fsin(int angle);
inline int fcos(int angle) { return fsin(angle + 256); }

// Where one drawn slide stands.
struct SlideInfo {
    int Slide = 0;      // index into the slide list; outside it nothing is drawn
    int Rotation = 0;   // about the vertical axis; positive on the left side
    int Across = 0;     // centre, fixed pixels from the widget's middle
    int Depth = 0;      // centre, fixed pixels behind the screen plane
    int Opacity = 256;  // 0 invisible to 256 opaque
};

struct CoverFlowState {
    CoverFlowState();
    ~CoverFlowState();
    CoverFlowState(const CoverFlowState&) = delete;
    CoverFlowState& operator=(const CoverFlowState&) = delete;

    QRgb BackgroundColor = 0;
    int SlideWidth = 150;
    int SlideHeight = 200;
    // 0 no reflection, 2 blurred, any other value plain.
    int ReflectionKind = 2;
    // One entry per slide: its image (null until loaded), a serial that
    // changes whenever the image is replaced (so a surface is never matched
    // by a reused address), the item id, whether the image was asked for,
    // and the title.
    QVector<QImage*> SlideImages;
    QVector<uint64_t> SlideSerials;
    QVector<ulong> SlideIds;
    QVector<long> SlideLoaded;
    QVector<QString> SlideTitles;
    int TiltAngle = 0;
    int Spacing = 40;
    int SideOffsetAcross = 0;
    int SideOffsetDepth = 0;
    SlideInfo CentreSlide;
    QVector<SlideInfo> LeftSlides;
    QVector<SlideInfo> RightSlides;
    int64_t CentreIndex = 0;

    int SlideCount() const { return int(SlideImages.size()); }
    // Stores a copy of image (a null image stays null) as slide i's picture.
    void SetSlideImage(int i, const QImage& image);
    void DeleteSlideImages();
    void ComputeOffsets();
    // Every slide at rest around the centre index.
    void ResetPositions();
    // The side slides numbered outward from the centre slide.
    void RenumberSides();

private:
    uint64_t nextSerial_ = 1;
};

// Slides the row toward a target slide, easing in and out. The position is
// 64-bit: with 16 fraction bits a 32-bit one wraps beyond slide 32,767.
class CoverFlowAnimator {
public:
    explicit CoverFlowAnimator(CoverFlowState* state);

    void AnimateTo(int slide);
    void StopAt(int slide);
    // One step of the animation.
    void Advance();

    int Target = 0;
    int Step = 0;
    int64_t Position = 0;
    QTimer Timer;

private:
    CoverFlowState* state_;
};
