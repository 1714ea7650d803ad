#pragma once
// The lists of the resume page: a right click selects nothing, Space goes
// to the page (which ignores it), and there is no context menu.

#include <QTreeWidget>

class MyCustomTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit MyCustomTreeWidget(QWidget* parent = nullptr);
    ~MyCustomTreeWidget() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
