#pragma once
// Draws the cover flow's frames without graphics hardware: each slide image
// is turned once into a surface (scaled, laid on its side, with a faded and
// blurred reflection), and each frame casts one ray per screen column to find
// which column of which surface is seen there, nearest slides first.

#include "preview/CoverFlowState.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QSize>

class QPainter;
class QWidget;

// c1 mixed over c2 by o (0 gives c2, 256 gives c1), per colour channel; alpha 255.
QRgb MixColor(QRgb c1, QRgb c2, int o);
// A surface of a slide of w × h: 2h × w pixels, the slide on its side from
// column h / 3, below it its reflection (none for kind 0, blurred for 2).
QImage BuildSurface(const QImage& slide, int w, int h, QRgb background, int kind);

class PictureFlowAbstractRenderer {
public:
    virtual ~PictureFlowAbstractRenderer() = default;
    // The frame buffer and the rays for the widget's size.
    virtual void PrepareBuffer() = 0;
    // Brings caches and buffer up to date and paints the frame.
    virtual void PaintFrame(QPainter& painter) = 0;

    CoverFlowState* State = nullptr;
    bool Dirty = false;
    QWidget* Widget = nullptr;
};

class PictureFlowSoftwareRenderer : public PictureFlowAbstractRenderer {
public:
    PictureFlowSoftwareRenderer();
    ~PictureFlowSoftwareRenderer() override;

    void PrepareBuffer() override;
    void PaintFrame(QPainter& painter) override;

    // The steps of a frame, open for tests and benchmarks: the caches
    // against the state (size, background, reflection kind), then the frame.
    void UpdateForFrame();
    void ComposeFrame();
    // Empties the surface cache and its source map (the slide list was
    // replaced).
    void ClearSurfaces();

    const QImage& FrameBuffer() const { return frameBuffer_; }
    const QVector<int>& RayTable() const { return rays_; }
    // The surface of slide i (the placeholder for a slide without an image);
    // null when i is outside the list.
    const QImage* SlideSurface(int i);
    const QImage* PlaceholderSurface() const { return placeholder_.get(); }
    QRgb BackgroundInForce() const { return backgroundInForce_; }

private:
    void DrawAllSlides();
    QRect DrawSlide(const SlideInfo& slide, int col1, int col2);

    QSize size_;
    QRgb backgroundInForce_ = 0;
    int reflectionInForce_ = -1;
    QImage frameBuffer_;
    QVector<int> rays_;
    std::unique_ptr<QImage> placeholder_;
    QCache<int, QImage> cache_;
    // Per slide index, the serial of the image its cached surface was built from.
    QHash<int, uint64_t> sources_;
};
