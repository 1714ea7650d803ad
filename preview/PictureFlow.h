#pragma once
// A row of slides seen in perspective, the centre one facing the viewer and
// six on each side turned away, each with a blurred reflection. A click or an
// arrow key slides the row to the next or previous slide. Slide pictures are
// asked for by item id, only for the slides near the centre.

#include "preview/CoverFlowState.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class PictureFlowSoftwareRenderer;

class PictureFlow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int slideCount READ slideCount)
    Q_PROPERTY(QSize slideSize READ slideSize WRITE setSlideSize)
    Q_PROPERTY(int centerIndex READ centerIndex WRITE setCenterIndex)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
public:
    explicit PictureFlow(QWidget* parent = nullptr);
    ~PictureFlow() override;

    // The picture of an item id, asked when a slide comes near the centre
    // (the first seven when they are added). Unset: a slide keeps the image
    // it was added with.
    std::function<QImage(ulong id)> SlideImageSource;
    // In place of SlideImageSource, a look-up that answers later: it is
    // asked for an id at the same moments, the slide shows the placeholder
    // meanwhile, and SetSlidePicture brings the picture in.
    std::function<void(ulong id)> SlideRequest;
    // The answer to SlideRequest for an id; one for a slide not asked for
    // (or asked before the last clear()) is dropped. A null picture becomes
    // the no-picture one where a step asked for it.
    void SetSlidePicture(ulong id, const QImage& image);
    // Slides asked for through SlideRequest and not answered yet.
    int SlidesWaiting() const { return int(waiting_.size()); }

    int slideCount() const;
    QSize slideSize() const;
    void setSlideSize(const QSize& size);
    int centerIndex() const;
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& colour);
    // 0 and an empty text outside the list.
    ulong slideId(int index) const;
    QString slideTitle(int index) const;
    // The slide the row is at or moving to.
    int targetIndex() const;

    // Open for tests and benchmarks.
    CoverFlowState& State() { return *state_; }
    CoverFlowAnimator& Animator() { return *animator_; }
    PictureFlowSoftwareRenderer& Renderer() { return *renderer_; }

    // Slides a Control+arrow jumps over.
    static constexpr int kJump = 10;
    // The render() slot below must not hide QWidget's drawing into a device.
    using QWidget::render;

public slots:
    void addSlide(const QImage& image, ulong id, const QString& title);
    void addSlide(const QPixmap& pixmap, ulong id, const QString& title);
    void setSlide(int index, const QImage& image);
    void setSlide(int index, const QPixmap& pixmap);
    void setCenterIndex(int index);
    void clear();
    void showPrevious();
    void showNext();
    // Animates to a slide, loading the pictures around it.
    void showSlide(int index);
    void render();
    void triggerRender();
    void updateAnimation();
    void KeyPressSlot(QKeyEvent* event);

signals:
    void centerIndexChanged(int index);
    // The id of the slide the row moves to, after a click or an arrow key.
    void showSlide(ulong id);
    // clear() ran: answers to SlideRequest asked before it are dropped.
    void slidesCleared();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Asks for slide i's picture unless it was asked for already; a null
    // answer becomes fallback.
    void LoadSlide(int i, const QImage& fallback = QImage());
    void ReportTarget();

    // Destroyed in the reverse order: renderer, animator, state, timer.
    std::unique_ptr<QTimer> renderTimer_;
    std::unique_ptr<CoverFlowState> state_;
    std::unique_ptr<CoverFlowAnimator> animator_;
    std::unique_ptr<PictureFlowSoftwareRenderer> renderer_;
    // Pictures given with addSlide, for a widget without an image source.
    QVector<QImage> givenImages_;
    // Slides asked for through SlideRequest: id to index, and whether a
    // null answer becomes the no-picture one.
    QHash<ulong, std::pair<int, bool>> waiting_;
};
