#pragma once
// A slider with a lower and an upper handle that select a span of values;
// the stretch between the handles is painted as a bar. The region page uses
// one to choose the start and end of a sector region.

#include <QSlider>
#include <memory>

class QxtSpanSliderPrivate;

class QxtSpanSlider : public QSlider {
    Q_OBJECT
    Q_PROPERTY(int lowerValue READ lowerValue WRITE setLowerValue)
    Q_PROPERTY(int upperValue READ upperValue WRITE setUpperValue)
    Q_PROPERTY(int lowerPosition READ lowerPosition WRITE setLowerPosition)
    Q_PROPERTY(int upperPosition READ upperPosition WRITE setUpperPosition)
    Q_PROPERTY(HandleMovementMode handleMovementMode READ handleMovementMode WRITE setHandleMovementMode)

public:
    enum HandleMovementMode {
        FreeMovement,   // a handle may pass the other; the two then exchange roles
        NoCrossing,     // a handle stops at the other's value
        NoOverlapping,  // a handle stops one value short of the other
    };
    Q_ENUM(HandleMovementMode)

    explicit QxtSpanSlider(QWidget* parent = nullptr);
    ~QxtSpanSlider() override;

    HandleMovementMode handleMovementMode() const;
    void setHandleMovementMode(HandleMovementMode mode);

    int lowerValue() const;
    int upperValue() const;
    int lowerPosition() const;
    int upperPosition() const;

    // Stores both values and positions as given: no clamping, no signal, no
    // repaint. Used before the range is set.
    void setSpanSilently(int lower, int upper);

public slots:
    void setLowerValue(int lower);
    void setUpperValue(int upper);
    void setSpan(int lower, int upper);
    void setLowerPosition(int lower);
    void setUpperPosition(int upper);

signals:
    void spanChanged(int lower, int upper);
    void lowerValueChanged(int lower);
    void upperValueChanged(int upper);
    // Only while a handle is dragged.
    void lowerPositionChanged(int lower);
    void upperPositionChanged(int upper);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class QxtSpanSliderPrivate;
    std::unique_ptr<QxtSpanSliderPrivate> d_;
};
