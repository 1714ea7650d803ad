#pragma once
// The results window's cover flow, reduced to what the window relies on: a
// row of slides, each with a 64-bit item id and a title, one of them at the
// centre. A click or an arrow key moves the centre and reports the centre
// slide's id; moving it from code reports nothing, so the window's two
// selection links cannot call each other in a loop.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

class Browser : public QWidget {
    Q_OBJECT
public:
    explicit Browser(QWidget* parent = nullptr);

    void addSlide(const QImage& image, ulong id, const QString& title);
    void clear();
    int slideCount() const { return int(slides_.size()); }
    // Callers stay inside 0 .. slideCount() - 1.
    ulong slideId(int index) const { return slides_[index].Id; }
    QString slideTitle(int index) const { return slides_[index].Title; }
    int centerIndex() const { return center_; }
    void setCenterIndex(int index);
    QSize slideSize() const { return slideSize_; }
    void setSlideSize(const QSize& size);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& colour);

    // Slides a Control+arrow jumps over.
    static constexpr int kJump = 10;

public slots:
    // Moves the centre to index; emits nothing.
    void showSlide(int index);

signals:
    // The centre slide's id after a click or an arrow key.
    void showSlide(ulong id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Moves the centre by steps (clamped) and reports the centre slide.
    void StepAndReport(int steps);

    struct Slide {
        QImage Image;
        ulong Id = 0;
        QString Title;
    };
    QVector<Slide> slides_;
    int center_ = 0;
    QSize slideSize_{120, 100};
    QColor background_{Qt::black};
};
