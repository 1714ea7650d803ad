/*
 * Turns slide images into surfaces and casts one ray per screen column to fill a frame buffer,
 * which is then painted whole. PaintFrame drives it: UpdateForFrame compares size, background and
 * reflection kind with the values last used, and ComposeFrame redraws if Dirty is set.
 * DrawAllSlides works outward from the centre slide, fetching surfaces through SlideSurface, which
 * builds them on demand. Widget and State must be set before a slide can be drawn. Positions and
 * slopes are integers with ten fractional bits, so 1024 stands for 1.
 */
#include "preview/PictureFlowSoftwareRenderer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kMaxSurfaces = 100;

// One smoothing pass along a line of n pixels, step apart, on one channel.
void SmoothLine(QRgb* first, int n, int step, int shift)
{
    if (n <= 0) return;
    // The running value keeps four fractional bits and moves halfway to each pixel: from 0, a
    // pixel of 255 gives 4080 >> 1 = 2040, stored as 127. The first pixel only seeds it and stays
    // unchanged.
    int a = 16 * int((first[0] >> shift) & 0xFFu);
    for (int k = 1; k < n; ++k) {
        QRgb& px = first[k * step];
        const int value = int((px >> shift) & 0xFFu);
        a = a + ((16 * value - a) >> 1);
        px = (px & ~(0xFFu << shift)) | (QRgb(unsigned(a >> 4) & 0xFFu) << shift);
    }
}

// Two rounds of four passes (down the columns, along the rows, up the
// columns, back along the rows) over blue, green and red of a rectangle.
void BlurRect(QImage& image, const QRect& area)
{
    const QRect r = area & image.rect();
    if (r.isEmpty()) return;
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const int stride = int(image.bytesPerLine() / int(sizeof(QRgb)));
    for (int round = 0; round < 2; ++round) {
        for (int shift : {0, 8, 16}) {
            for (int x = r.left(); x <= r.right(); ++x)
                SmoothLine(bits + r.top() * stride + x, r.height(), stride, shift);
            for (int y = r.top(); y <= r.bottom(); ++y) SmoothLine(bits + y * stride + r.left(), r.width(), 1, shift);
            for (int x = r.left(); x <= r.right(); ++x)
                SmoothLine(bits + r.bottom() * stride + x, r.height(), -stride, shift);
            for (int y = r.top(); y <= r.bottom(); ++y) SmoothLine(bits + y * stride + r.right(), r.width(), -1, shift);
        }
    }
}

// Source row y becomes surface column hofs + y, so a vertical strip of the slide lies in one scan
// line, which DrawSlide reads for a screen column.
void LaySlide(QImage& surface, const QImage& scaled, int w, int h, int hofs)
{
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        for (int x = 0; x < w; ++x) reinterpret_cast<QRgb*>(surface.scanLine(x))[hofs + y] = line[x];
    }
}

}  // namespace

QRgb MixColor(QRgb c1, QRgb c2, int o)
{
    QRgb out = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
        const unsigned a = (c1 >> shift) & 0xFFu, b = (c2 >> shift) & 0xFFu;
        // Each product is rounded down by itself: 255 with 255 at o = 128 gives 127 + 127 = 254.
        // An o outside 0 to 256 would wrap, as the arithmetic is unsigned.
        const unsigned v = (b * unsigned(256 - o)) / 256 + (a * unsigned(o)) / 256;
        out |= (v & 0xFFu) << shift;
    }
    return out;
}

QImage BuildSurface(const QImage& slide, int w, int h, QRgb background, int kind)
{
    if (w <= 0 || h <= 0) return QImage();
    QImage scaled =
        slide.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const int hs = 2 * h, hofs = h / 3;
    QImage surface(hs, w, QImage::Format_RGB32);
    surface.fill(background);
    // A slide that cannot be scaled, such as a null one, gives a plain background surface.
    if (scaled.isNull() || scaled.width() != w || scaled.height() != h) return surface;
    LaySlide(surface, scaled, w, h, hofs);
    if (kind == 0) return surface;

    // For h = 90 the slide takes columns 30 to 119 and ht = 60 remain. The reflection starts from
    // the slide's bottom row at weight 128, half strength, and fades to 128 * 1 / 60 = 2.
    const int ht = hs - h - hofs;
    for (int x = 0; x < w; ++x) {
        auto* row = reinterpret_cast<QRgb*>(surface.scanLine(x));
        for (int y = 0; y < ht; ++y) {
            const QRgb v = reinterpret_cast<const QRgb*>(scaled.constScanLine(h - y - 1))[x];
            row[h + hofs + y] = MixColor(v, background, 128 * (ht - y) / ht);
        }
    }
    if (kind == 2) {
        // The blur starts at column h, still inside the slide, so the slide's lower part bleeds
        // into the reflection. That smears the slide too, hence the second LaySlide.
        BlurRect(surface, QRect(QPoint(hs / 2, 0), QPoint(2 * (hs / 2) - 1, w - 1)));
        // Only the reflection and the background stay blurred.
        LaySlide(surface, scaled, w, h, hofs);
    }
    return surface;
}

PictureFlowSoftwareRenderer::PictureFlowSoftwareRenderer() { cache_.setMaxCost(kMaxSurfaces); }

PictureFlowSoftwareRenderer::~PictureFlowSoftwareRenderer() { ClearSurfaces(); }

// The cache owns the surfaces, so pointers SlideSurface gave out for them earlier are dead after
// this.
void PictureFlowSoftwareRenderer::ClearSurfaces()
{
    cache_.clear();
    sources_.clear();
}

void PictureFlowSoftwareRenderer::PrepareBuffer()
{
    if (!Widget) return;
    ClearSurfaces();
    placeholder_.reset();
    size_ = Widget->size();
    const int ww = size_.width(), hh = size_.height();
    frameBuffer_ = QImage(std::max(ww, 0), std::max(hh, 0), QImage::Format_RGB32);
    if (!frameBuffer_.isNull()) frameBuffer_.fill(backgroundInForce_);
    rays_.clear();
    if (ww > 0 && hh > 0) {
        const int w = (ww + 1) / 2, h = (hh + 1) / 2;
        rays_.resize(2 * w);
        for (int i = 0; i < w; ++i) {
            // Rays mirror each other around the middle, half a pixel off it. A 4 by 4 widget has w
            // = h = 2, so g is 512 / 4 = 128, then 1536 / 4 = 384, and the table reads -384, -128,
            // 128, 384.
            const int g = (512 + 1024 * i) / (2 * h);
            rays_[w - 1 - i] = -g;
            rays_[w + i] = g;
        }
    }
    Dirty = true;
}

void PictureFlowSoftwareRenderer::UpdateForFrame()
{
    if (!Widget || !State) return;
    if (Widget->size() != size_) PrepareBuffer();
    // Reflections have the background mixed in, so a new colour makes the cached surfaces stale.
    if (State->BackgroundColor != backgroundInForce_) {
        backgroundInForce_ = State->BackgroundColor;
        ClearSurfaces();
    }
    if (State->ReflectionKind != reflectionInForce_) {
        reflectionInForce_ = State->ReflectionKind;
        ClearSurfaces();
    }
}

void PictureFlowSoftwareRenderer::PaintFrame(QPainter& painter)
{
    if (!Widget) return;
    UpdateForFrame();
    if (Dirty) ComposeFrame();
    painter.drawImage(QPoint(0, 0), frameBuffer_);
}

void PictureFlowSoftwareRenderer::ComposeFrame()
{
    if (!frameBuffer_.isNull()) frameBuffer_.fill(State ? State->BackgroundColor : backgroundInForce_);
    DrawAllSlides();
    Dirty = false;
}

void PictureFlowSoftwareRenderer::DrawAllSlides()
{
    if (!State || frameBuffer_.isNull() || rays_.isEmpty()) return;
    // The pair -1, -1 opens the whole width. c1 and c2 then follow the outermost columns drawn; a
    // slide that drew nothing leaves them alone.
    const QRect r = DrawSlide(State->CentreSlide, -1, -1);
    int c1 = r.left(), c2 = r.right();
    for (const SlideInfo& s : State->LeftSlides) {
        const QRect rs = DrawSlide(s, 0, c1 - 1);
        if (!rs.isEmpty()) c1 = rs.left();
    }
    for (const SlideInfo& s : State->RightSlides) {
        const QRect rs = DrawSlide(s, c2 + 1, frameBuffer_.width());
        if (!rs.isEmpty()) c2 = rs.right();
    }
}

QRect PictureFlowSoftwareRenderer::DrawSlide(const SlideInfo& slide, int col1, int col2)
{
    const int o = slide.Opacity;
    if (o <= 0) return QRect();
    const QImage* src = SlideSurface(slide.Slide);
    if (!src) return QRect();
    // The surface lies on its side: its height is the slide's width, its width twice the slide's
    // height.
    const int sw = src->height(), sh = src->width();
    const int h = frameBuffer_.height(), w = frameBuffer_.width();
    if (col1 > col2) std::swap(col1, col2);
    col1 = std::max(col1, 0);
    if (col2 < 0) col2 = w - 1;
    col1 = std::min(col1, w - 1);
    col2 = std::min(col2, w - 1);

    const int sdx = fcos(slide.Rotation), sdy = fsin(slide.Rotation);
    // xs and ys locate the slide's left edge, half a width back from its centre along the turned
    // direction. Projected, it gives xi, the first column worth a ray.
    const int xs = slide.Across - State->SlideWidth * sdx / 2;
    const int ys = slide.Depth - State->SlideWidth * sdy / 2;
    int xi = (w * 512 + FixedDiv(xs * h, h * 1024 + ys)) >> 10;
    xi = std::max(xi, 0);
    if (xi >= w) return QRect();

    int left = xi, right = -1;
    bool drawn = false;
    auto* bits = reinterpret_cast<QRgb*>(frameBuffer_.bits());
    const int stride = int(frameBuffer_.bytesPerLine() / int(sizeof(QRgb)));
    for (int x = std::max(xi, col1); x <= col2; ++x) {
        const int r = rays_[x];
        // hity is how far the ray meets the slide's plane beyond the distance h * 1024. An
        // untilted slide has sdy = 0, which cannot be a divisor, and keeps hity at 0.
        int fk = r, hity = 0;
        if (sdy != 0) {
            fk = r - FixedDiv(sdx, sdy);
            hity = -FixedDiv(r * h - slide.Across + slide.Depth * sdx / sdy, fk);
        }
        const int dist = h * 1024 + hity;
        if (dist < 0) continue;
        const int hitdist = FixedDiv(FixedMul(dist, r) - slide.Across, sdx);
        const int column = sw / 2 + (hitdist >> 10);
        if (column >= sw) break;
        if (column < 0) continue;
        right = x;
        if (!drawn) {
            left = x;
            drawn = true;
        }
        int y1 = h / 2, y2 = y1 + 1;
        const auto* line = reinterpret_cast<const QRgb*>(src->constScanLine(column));
        // Surface step per screen row: face on, dist = h * 1024 gives 1024, one pixel per row;
        // twice as far gives 2048, every second pixel.
        const int dy = dist / h;
        int p1 = (sh / 2) * 1024 - dy / 2;
        int p2 = (sh / 2) * 1024 + dy / 2;
        while (y1 >= 0 && y2 < h && p1 >= 0 && p2 / 1024 < sh) {
            QRgb a = line[p1 >> 10], b = line[p2 >> 10];
            if (o < 256) {
                a = MixColor(a, backgroundInForce_, o);
                b = MixColor(b, backgroundInForce_, o);
            }
            bits[y1 * stride + x] = a;
            bits[y2 * stride + x] = b;
            p1 -= dy;
            p2 += dy;
            --y1;
            ++y2;
        }
    }
    if (right < 0) return QRect();
    return QRect(QPoint(left, 0), QPoint(right, h - 1));
}

const QImage* PictureFlowSoftwareRenderer::SlideSurface(int i)
{
    if (!State || i < 0 || i >= State->SlideCount()) return nullptr;
    const QImage* img = State->SlideImages[i];
    if (!img || img->isNull()) {
        cache_.remove(i);
        sources_.remove(i);
        if (!placeholder_) {
            const int w = State->SlideWidth, h = State->SlideHeight;
            QImage blank(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
            QPainter painter(&blank);
            QLinearGradient gradient(QPointF(w * 4 / 10, 0), QPointF(w * 6 / 10, h));
            gradient.setColorAt(0, Qt::black);
            gradient.setColorAt(1, Qt::black);
            painter.fillRect(blank.rect(), gradient);
            painter.setPen(QPen(QColor(64, 64, 64), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(2, 2, w - 3, h - 3);
            painter.end();
            placeholder_ =
                std::make_unique<QImage>(BuildSurface(blank, w, h, backgroundInForce_, State->ReflectionKind));
        }
        return placeholder_.get();
    }
    const uint64_t serial = State->SlideSerials[i];
    // The serial tells a replaced picture from the one the surface was built from. It can outlast
    // a surface the full cache has dropped, so the cache is asked as well.
    if (sources_.value(i) == serial)
        if (QImage* cached = cache_.object(i)) return cached;
    auto* surface = new QImage(
        BuildSurface(*img, State->SlideWidth, State->SlideHeight, backgroundInForce_, State->ReflectionKind));
    // The cache takes ownership, and a later insert may delete this surface; callers must finish
    // with the pointer before asking for another slide.
    cache_.insert(i, surface, 1);
    sources_[i] = serial;
    return surface;
}
