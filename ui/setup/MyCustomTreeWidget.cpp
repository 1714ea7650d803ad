/*
 * Stops right presses, Space and context-menu requests before QTreeWidget handles them, and passes
 * other presses and keys on.
 */
#include "ui/setup/MyCustomTreeWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>

MyCustomTreeWidget::MyCustomTreeWidget(QWidget* parent) : QTreeWidget(parent) {}

MyCustomTreeWidget::~MyCustomTreeWidget() = default;

void MyCustomTreeWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void MyCustomTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        // An ignored key event is offered to the parent widget next.
        event->ignore();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void MyCustomTreeWidget::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
