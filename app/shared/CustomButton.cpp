/*
 * Lets the base button handle the pointer's entry or exit first, then announces it as a signal.
 */
#include "app/shared/CustomButton.h"

CustomButton::CustomButton(QWidget* parent) : QPushButton(parent) { setAttribute(Qt::WA_MouseTracking); }

void CustomButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    emit MouseEnter();
}

void CustomButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    emit MouseLeave();
}
