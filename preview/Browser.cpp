#include "preview/Browser.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

Browser::Browser(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Browser::addSlide(const QImage& image, ulong id, const QString& title)
{
    slides_.push_back(Slide{image, id, title});
    update();
}

void Browser::clear()
{
    slides_.clear();
    center_ = 0;
    update();
}

void Browser::setCenterIndex(int index)
{
    center_ = slides_.isEmpty() ? 0 : std::clamp(index, 0, int(slides_.size()) - 1);
    update();
}

void Browser::setSlideSize(const QSize& size)
{
    slideSize_ = size;
    update();
}

void Browser::setBackgroundColor(const QColor& colour)
{
    background_ = colour;
    update();
}

void Browser::showSlide(int index) { setCenterIndex(index); }

void Browser::StepAndReport(int steps)
{
    if (slides_.isEmpty()) return;
    setCenterIndex(center_ + steps);
    emit showSlide(slideId(center_));
}

void Browser::mousePressEvent(QMouseEvent* event)
{
    StepAndReport(event->position().x() > width() / 2.0 ? 1 : -1);
    event->accept();
}

void Browser::keyPressEvent(QKeyEvent* event)
{
    const int jump = event->modifiers() & Qt::ControlModifier ? kJump : 1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: StepAndReport(-jump); break;
    case Qt::Key_Right:
    case Qt::Key_Up: StepAndReport(jump); break;
    default: event->ignore(); return;
    }
    event->accept();
}

void Browser::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (slides_.isEmpty()) return;
    // The centre slide at full size, two neighbours each side at two thirds.
    const QPoint mid(width() / 2, height() / 2 - slideSize_.height() / 4);
    for (int offset = -2; offset <= 2; ++offset) {
        const int index = center_ + offset;
        if (index < 0 || index >= slides_.size()) continue;
        const QSize size = offset == 0 ? slideSize_ : slideSize_ * 2 / 3;
        const int x = mid.x() + offset * (slideSize_.width() * 3 / 4) - size.width() / 2;
        const QRect box(QPoint(x, mid.y() - size.height() / 2), size);
        const QImage& image = slides_[index].Image;
        if (image.isNull()) painter.fillRect(box, QColor(60, 60, 60));
        else painter.drawImage(box, image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}
