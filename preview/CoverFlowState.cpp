/*
 * Computes where each visible slide stands and moves the row step by step toward a target.
 * ComputeOffsets must run before ResetPositions, which places the slides with the tilt and offsets
 * it sets. AnimateTo only sets the target and starts the timer; each Advance then moves Position,
 * derives every place anew from it and, on arrival, stops and restores the rest positions. The
 * animator writes straight into the shared state, which must outlive it.
 */
#include "preview/CoverFlowState.h"

#include <algorithm>

namespace {

// The stored sine values, 1024 × sin(2π i / 64) give or take a few; the
// geometry is defined by these as they are.
constexpr int kSineTable[65] = {3,    103,  202,  300,  394,  485,  571,  652,   726,   793,   853,   904,   947,
                                980,  1004, 1019, 1023, 1018, 1003, 978,  944,   901,   849,   789,   721,   647,
                                566,  479,  388,  294,  196,  97,   -4,   -104,  -203,  -301,  -395,  -486,  -572,
                                -653, -727, -794, -854, -905, -948, -981, -1005, -1020, -1024, -1019, -1004, -979,
                                -945, -902, -850, -790, -722, -648, -567, -480,  -389,  -295,  -197,  -98,   3};

constexpr int64_t kOne = 65536;  // one slide in animator units

}  // namespace

// The product is formed in 64 bits before the shift: 1.5 × 2.0 is 1536 × 2048 >> 10 = 3072, which
// is 3.0.
int FixedMul(int a, int b) { return int((int64_t(a) * int64_t(b)) >> 10); }

int FixedDiv(int a, int b)
{
    if (b == 0) return 0;
    // The dividend gets 20 extra bits and the quotient loses 10 again: 3072 / 2048 gives 1536,
    // which is 1.5.
    return int(((int64_t(a) << 20) / int64_t(b)) >> 10);
}

int fsin(int angle)
{
    // Adding whole turns keeps the low 10 bits, so the mask is the same as
    // adding 1024 until the angle is not negative.
    const int a = int(unsigned(angle) & 1023u);
    const int i = a / 16;
    // The 65th entry serves i + 1 when i is 63. For angle 199, i is 12, p 947 and q 980, so the
    // result is 947 + 33 × 7 / 16 = 961.
    const int p = kSineTable[i], q = kSineTable[i + 1];
    return p + (q - p) * (a - 16 * i) / 16;
}

CoverFlowState::CoverFlowState() = default;

CoverFlowState::~CoverFlowState() { DeleteSlideImages(); }

void CoverFlowState::SetSlideImage(int i, const QImage& image)
{
    // Only SlideImages is checked, so SlideSerials must have the same length.
    if (i < 0 || i >= SlideImages.size()) return;
    delete SlideImages[i];
    SlideImages[i] = new QImage(image);
    SlideSerials[i] = nextSerial_++;
}

void CoverFlowState::DeleteSlideImages()
{
    // Ids, load marks and titles are not touched here. The serial counter runs on, so later images
    // never get a serial of a deleted one.
    qDeleteAll(SlideImages);
    SlideImages.clear();
    SlideSerials.clear();
}

void CoverFlowState::ComputeOffsets()
{
    const int w = SlideWidth;
    TiltAngle = 199;
    Spacing = 40;
    // With a width of 150, fcos(199) is 347, so the offset across is 677 × 75 + 153600 = 204375,
    // just under 200 pixels.
    SideOffsetAcross = (1024 - fcos(TiltAngle)) * (w / 2) + w * 1024;
    SideOffsetDepth = fsin(TiltAngle) * (w / 2) + w * 256;
}

void CoverFlowState::ResetPositions()
{
    const int k = int(CentreIndex);
    CentreSlide = SlideInfo{k, 0, 0, 0, 256};
    LeftSlides.resize(6);
    RightSlides.resize(6);
    for (int i = 0; i < 6; ++i) {
        // The sixth slide on each side is invisible at rest; it is there to fade in when the row
        // moves.
        const int opacity = i == 4 ? 128 : i == 5 ? 0 : 256;
        LeftSlides[i] =
            SlideInfo{k - 1 - i, TiltAngle, -(Spacing * 1024 * i) - SideOffsetAcross, SideOffsetDepth, opacity};
        RightSlides[i] =
            SlideInfo{k + 1 + i, -TiltAngle, SideOffsetAcross + Spacing * 1024 * i, SideOffsetDepth, opacity};
    }
}

void CoverFlowState::RenumberSides()
{
    const int k = CentreSlide.Slide;
    for (int i = 0; i < LeftSlides.size(); ++i) LeftSlides[i].Slide = k - 1 - i;
    for (int i = 0; i < RightSlides.size(); ++i) RightSlides[i].Slide = k + 1 + i;
}

CoverFlowAnimator::CoverFlowAnimator(CoverFlowState* state) : state_(state) { Timer.setSingleShot(false); }

void CoverFlowAnimator::AnimateTo(int slide)
{
    Target = slide;
    // While the timer runs only the target changes; Advance turns the direction round itself when
    // the new target lies behind.
    if (Timer.isActive() || !state_) return;
    Step = slide >= state_->CentreSlide.Slide ? 1 : -1;
    Timer.start(0);
}

void CoverFlowAnimator::StopAt(int slide)
{
    Step = 0;
    Target = slide;
    Position = int64_t(slide) * kOne;
    Timer.stop();
}

void CoverFlowAnimator::Advance()
{
    if (!Timer.isActive() || Step == 0 || !state_) return;
    CoverFlowState& s = *state_;

    // Eased speed: 512 at the target, fastest from two slides away.
    int64_t d = Position - int64_t(Target) * kOne;
    if (d < 0) d = -d;
    d = std::min<int64_t>(d, 2 * kOne);
    // The distance, capped at two slides, maps to angles from -256 to 256. One slide away gives
    // angle 0 and a speed of 16896 + 16 × 3 = 16944, about a quarter of a slide; the top speed is
    // 33264, about half a slide.
    const int ia = int(1024 * (d - kOne) / (4 * kOne));
    const int speed = 16896 + 16 * fsin(ia);

    Position += int64_t(speed) * Step;
    int64_t index = Position >> 16;
    const int pos = int(Position & 0xFFFF);
    const int neg = 65536 - pos;
    int tick = pos;
    // Moving back, index is the slide being left and tick the way covered from it. One step of
    // 16944 back from slide 5 gives a shifted index of 4 and pos 48592, hence index 5 and tick
    // 16944.
    if (Step < 0) {
        tick = neg;
        index += 1;
    }
    // From 16 to 10 fraction bits, as FixedMul expects: a full slide, 65536, becomes 1024.
    const int ft = tick / 64;

    if (s.CentreIndex != index) {
        s.CentreIndex = index;
        Position = index * kOne;
        s.CentreSlide.Slide = int(index);
        s.RenumberSides();
    }

    SlideInfo& centre = s.CentreSlide;
    // The centre slide turns into the first side place: with Step 1 and a full tick it has the
    // tilt and offset of the first left slide.
    centre.Rotation = int((int64_t(s.TiltAngle) * Step * tick) >> 16);
    centre.Across = -Step * FixedMul(s.SideOffsetAcross, ft);
    centre.Depth = FixedMul(s.SideOffsetDepth, ft);

    // Returns before the code below can overwrite the rest positions.
    if (Target == s.CentreIndex) {
        StopAt(Target);
        s.ResetPositions();
        return;
    }

    for (int i = 0; i < s.LeftSlides.size(); ++i) {
        SlideInfo& si = s.LeftSlides[i];
        si.Rotation = s.TiltAngle;
        // Over a full step the row shifts by one Spacing, so each slide ends where its neighbour
        // stood and the renumbering causes no jump.
        si.Across = -1024 * s.Spacing * i - s.Spacing * Step * ft - s.SideOffsetAcross;
        si.Depth = s.SideOffsetDepth;
    }
    for (int i = 0; i < s.RightSlides.size(); ++i) {
        SlideInfo& si = s.RightSlides[i];
        si.Rotation = -s.TiltAngle;
        si.Across = s.SideOffsetAcross + 1024 * s.Spacing * i - s.Spacing * Step * ft;
        si.Depth = s.SideOffsetDepth;
    }

    // The slide turning toward the centre.
    if (Step <= 0 && !s.LeftSlides.isEmpty()) {
        // Replaces the row place set above. pos falls toward 0 when moving back, and the tilt,
        // offset and depth shrink with it: at pos 32768 the rotation is 99 of 199.
        SlideInfo& si = s.LeftSlides[0];
        si.Rotation = int((int64_t(pos) * s.TiltAngle) >> 16);
        si.Across = -FixedMul(s.SideOffsetAcross, pos / 64);
        si.Depth = FixedMul(s.SideOffsetDepth, pos / 64);
    } else if (Step > 0 && !s.RightSlides.isEmpty()) {
        SlideInfo& si = s.RightSlides[0];
        si.Rotation = -int((int64_t(neg) * s.TiltAngle) >> 16);
        si.Across = FixedMul(s.SideOffsetAcross, neg / 64);
        si.Depth = FixedMul(s.SideOffsetDepth, neg / 64);
    }

    // Takes effect from the next step on, after the target was changed to one already passed.
    if (index > Target && Step > 0) Step = -1;
    if (index < Target && Step < 0) Step = 1;

    // The outer slides fade in and out as the row moves.
    const int half = (pos / 256) / 2;
    const int nl = int(s.LeftSlides.size());
    for (int j = 0; j < nl; ++j) {
        int o = 256;
        if (Step > 0) {
            if (j == nl - 1) o = 0;
            else if (j == nl - 2) o = 128 - half;
            else if (j == nl - 3) o = 256 - half;
        } else {
            if (j == nl - 1) o = 128 - half;
            else if (j == nl - 2) o = 256 - half;
        }
        s.LeftSlides[j].Opacity = o;
    }
    const int nr = int(s.RightSlides.size());
    for (int j = 0; j < nr; ++j) {
        int o = 256;
        if (Step > 0) {
            if (j == nr - 1) o = half;
            else if (j == nr - 2) o = 128 + half;
        } else {
            if (j == nr - 1) o = 0;
            else if (j == nr - 2) o = half;
            else if (j == nr - 3) o = 128 + half;
        }
        s.RightSlides[j].Opacity = o;
    }
}
