#pragma once
// A push button that reports the pointer entering and leaving it, so that a
// window can swap its picture for a hover state.

#include <QPushButton>

class CustomButton : public QPushButton {
    Q_OBJECT
public:
    explicit CustomButton(QWidget* parent = nullptr);

signals:
    void MouseLeave();
    void MouseEnter();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};
