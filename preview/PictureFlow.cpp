/*
 * Shows a row of pictures as a cover flow and moves its centre by mouse and keys. The slide lists
 * live in state_, which the renderer and the animator share by plain pointer. LoadSlide fetches a
 * picture once, when its slide comes near the centre, from a synchronous source, an asynchronous
 * request or the images given to addSlide. Changes ask for a repaint through triggerRender, and
 * the animator's timer drives updateAnimation, which moves the centre and reports each new index.
 */
#include "preview/PictureFlow.h"

#include "preview/PictureFlowSoftwareRenderer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Shown for a slide whose picture cannot be made while stepping.
const char* const kNoPicture = ":/images/img_m4r.png";

}  // namespace

PictureFlow::PictureFlow(QWidget* parent)
    : QWidget(parent), renderTimer_(std::make_unique<QTimer>()), state_(std::make_unique<CoverFlowState>())
{
    renderTimer_->setSingleShot(true);
    state_->ComputeOffsets();
    state_->ResetPositions();
    renderer_ = std::make_unique<PictureFlowSoftwareRenderer>();
    renderer_->State = state_.get();
    renderer_->Widget = this;
    renderer_->PrepareBuffer();
    animator_ = std::make_unique<CoverFlowAnimator>(state_.get());
    connect(&animator_->Timer, &QTimer::timeout, this, &PictureFlow::updateAnimation);
    connect(renderTimer_.get(), &QTimer::timeout, this, qOverload<>(&PictureFlow::render));
    setAttribute(Qt::WA_StaticContents, true);
    // Qt no longer erases the widget before a paint event, so PaintFrame has to cover the exposed
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

// The renderer and the animator hold plain pointers to state_, so both go before it.
PictureFlow::~PictureFlow()
{
    renderer_.reset();
    animator_.reset();
    state_.reset();
    renderTimer_.reset();
}

int PictureFlow::slideCount() const { return state_->SlideCount(); }

QSize PictureFlow::slideSize() const { return QSize(state_->SlideWidth, state_->SlideHeight); }

void PictureFlow::setSlideSize(const QSize& size)
{
    state_->SlideWidth = size.width();
    state_->SlideHeight = size.height();
    state_->ComputeOffsets();
    // Surfaces of the old size must not be drawn at the new one.
    renderer_->ClearSurfaces();
    renderer_->PrepareBuffer();
    triggerRender();
}

int PictureFlow::centerIndex() const { return int(state_->CentreIndex); }

QColor PictureFlow::backgroundColor() const { return QColor(state_->BackgroundColor); }

void PictureFlow::setBackgroundColor(const QColor& colour)
{
    state_->BackgroundColor = colour.rgb();
    triggerRender();
}

ulong PictureFlow::slideId(int index) const
{
    return index >= 0 && index < state_->SlideIds.size() ? state_->SlideIds[index] : 0;
}

QString PictureFlow::slideTitle(int index) const
{
    return index >= 0 && index < state_->SlideTitles.size() ? state_->SlideTitles[index] : QString();
}

// During an animation this is the slide being moved to, not the one passing the centre.
int PictureFlow::targetIndex() const { return animator_->Timer.isActive() ? animator_->Target : centerIndex(); }

// Loads slide i at most once; an index out of range is ignored, so callers may pass neighbours
// beyond either end. The synchronous source wins over the request when both are set. A null
// picture without a fallback is stored as it is and not asked for again.
void PictureFlow::LoadSlide(int i, const QImage& fallback)
{
    if (i < 0 || i >= slideCount() || i >= state_->SlideLoaded.size() || state_->SlideLoaded[i]) return;
    if (SlideRequest && !SlideImageSource) {
        // Marked first: the request may answer at once.
        state_->SlideLoaded[i] = 1;
        waiting_.insert(slideId(i), {i, !fallback.isNull()});
        SlideRequest(slideId(i));
        return;
    }
    QImage image;
    if (SlideImageSource) image = SlideImageSource(slideId(i));
    else if (i < givenImages_.size()) image = givenImages_[i];
    if (image.isNull() && !fallback.isNull()) image = fallback;
    state_->SetSlideImage(i, image);
    state_->SlideLoaded[i] = 1;
}

// Takes the answer to a SlideRequest. An id that is not waiting, such as one asked for before
// clear(), is ignored.
void PictureFlow::SetSlidePicture(ulong id, const QImage& image)
{
    const auto it = waiting_.constFind(id);
    if (it == waiting_.cend()) return;
    // Copied out, since the erase below ends the iterator.
    const auto [i, fallback] = *it;
    waiting_.erase(it);
    if (i >= slideCount() || slideId(i) != id) return;
    state_->SetSlideImage(i, image.isNull() && fallback ? QImage(QString::fromLatin1(kNoPicture)) : image);
    triggerRender();
}

// Appends a slide, growing the per-slide lists together so that one index fits them all. With
// either callback set, the image passed in is not kept.
void PictureFlow::addSlide(const QImage& image, ulong id, const QString& title)
{
    const int n = slideCount();
    state_->SlideImages.resize(n + 1);
    state_->SlideSerials.resize(n + 1);
    state_->SlideLoaded.resize(n + 1);
    state_->SlideLoaded[n] = 0;
    state_->SlideIds.resize(n + 1);
    state_->SlideTitles.resize(n + 1);
    state_->SlideIds[n] = id;
    state_->SlideTitles[n] = title;
    if (!SlideImageSource && !SlideRequest) {
        givenImages_.resize(n + 1);
        givenImages_[n] = image;
    }
    // The first seven are on screen at once; the rest wait until the centre nears.
    if (n <= 6) LoadSlide(n);
    triggerRender();
}

void PictureFlow::addSlide(const QPixmap& pixmap, ulong id, const QString& title)
{
    addSlide(pixmap.toImage(), id, title);
}

void PictureFlow::setSlide(int index, const QImage& image)
{
    if (index < 0 || index >= slideCount()) return;
    state_->SetSlideImage(index, image);
    triggerRender();
}

void PictureFlow::setSlide(int index, const QPixmap& pixmap) { setSlide(index, pixmap.toImage()); }

// Jumps without animation and without centerIndexChanged. The upper bound is applied first, so an
// empty list gives 0 rather than -1.
void PictureFlow::setCenterIndex(int index)
{
    index = std::max(std::min(index, slideCount() - 1), 0);
    state_->CentreIndex = index;
    state_->ResetPositions();
    animator_->StopAt(index);
    triggerRender();
}

void PictureFlow::clear()
{
    state_->DeleteSlideImages();
    state_->SlideIds.clear();
    state_->SlideLoaded.clear();
    state_->SlideTitles.clear();
    givenImages_.clear();
    waiting_.clear();
    // A new list's slide i must never be drawn with the old list's surface.
    renderer_->ClearSurfaces();
    state_->CentreIndex = 0;
    state_->ResetPositions();
    animator_->StopAt(0);
    triggerRender();
    emit slidesCleared();
}

// Steps back by one, depending on the movement under way. With the centre at 10: when moving
// forward it turns back to 10, when already moving back it extends the target to 8, and at rest it
// starts towards 9. The slides six and seven places away are loaded ahead.
void PictureFlow::showPrevious()
{
    const int k = centerIndex();
    const int step = animator_->Step;
    for (int i : {k - 6, k - 7})
        if (i >= 0) LoadSlide(i, QImage(QString::fromLatin1(kNoPicture)));
    if (step > 0) animator_->AnimateTo(k);
    else if (step < 0) animator_->Target = std::max(k - 2, 0);
    else if (k > 0) animator_->AnimateTo(k - 1);
}

// The mirror of showPrevious: with 12 slides and the centre at 10, a forward movement gets the
// target 11, the last slide, instead of 12.
void PictureFlow::showNext()
{
    const int k = centerIndex();
    const int step = animator_->Step;
    for (int i : {k + 6, k + 7}) LoadSlide(i, QImage(QString::fromLatin1(kNoPicture)));
    if (step < 0) animator_->AnimateTo(k);
    else if (step > 0) animator_->Target = std::min(k + 2, slideCount() - 1);
    else if (k < slideCount() - 1) animator_->AnimateTo(k + 1);
}

void PictureFlow::showSlide(int index)
{
    // An empty list gives -1 here: the loads below then do nothing and no animation starts.
    index = std::min(std::max(index, 0), slideCount() - 1);
    // Farthest first: an asynchronous look-up answers the latest asked first.
    for (int d = 6; d >= 0; --d) {
        // For index 10 the order is 4, then 5 and 15, 6 and 14, up to 9 and 11, and 10 itself
        // last.
        if (index - d >= 0) LoadSlide(index - d);
        if (d > 0 && d <= 5) LoadSlide(index + d);
    }
    if (index >= 0 && state_->CentreSlide.Slide != index) animator_->AnimateTo(index);
}

void PictureFlow::render()
{
    renderer_->Dirty = true;
    update();
}

// Restarting the single-shot timer merges several changes made in one event handler into one
// render.
void PictureFlow::triggerRender() { renderTimer_->start(0); }

void PictureFlow::updateAnimation()
{
    const int before = centerIndex();
    animator_->Advance();
    triggerRender();
    // An animation takes many ticks for one slide; only a change of the whole index is reported.
    if (centerIndex() != before) emit centerIndexChanged(centerIndex());
}

void PictureFlow::KeyPressSlot(QKeyEvent* event) { keyPressEvent(event); }

// Called after the move was asked for, so it names the slide being headed for; with no slides the
// id is 0.
void PictureFlow::ReportTarget() { emit showSlide(slideId(targetIndex())); }

void PictureFlow::mousePressEvent(QMouseEvent* event)
{
    // In a widget 400 wide, x = 201 goes forward and x = 200 goes back.
    if (event->position().x() > width() / 2) showNext();
    else showPrevious();
    ReportTarget();
}

void PictureFlow::keyPressEvent(QKeyEvent* event)
{
    // Arrow keys may carry the keypad flag; only Control counts.
    const bool control = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        // The jump may pass either end; showSlide brings it back into range.
        if (control) showSlide(centerIndex() - kJump);
        else showPrevious();
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        if (control) showSlide(centerIndex() + kJump);
        else showNext();
        break;
    // Left to the parent widget, and no target is reported.
    default: event->ignore(); return;
    }
    ReportTarget();
    event->accept();
}

void PictureFlow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    renderer_->PaintFrame(painter);
}

void PictureFlow::resizeEvent(QResizeEvent* event)
{
    triggerRender();
    QWidget::resizeEvent(event);
}
