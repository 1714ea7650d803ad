#pragma once
// The program's own subclasses of the results window's item views.

#include <QTreeWidget>

// The folder tree of the results window: 9 columns, of which only the name
// is shown (0 name, 1 id, 2 parent id, 5 stored check state, 8 found count).
class MyLeftTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit MyLeftTreeWidget(QWidget* parent = nullptr);
};
