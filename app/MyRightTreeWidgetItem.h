#pragma once
// A row of the results window's details view. Its order decides how the view
// sorts: sizes numerically, the date columns by their sortable hidden texts,
// everything else by lower-cased text.

#include <QTreeWidgetItem>

class MyRightTreeWidgetItem : public QTreeWidgetItem {
public:
    explicit MyRightTreeWidgetItem(QTreeWidget* view);
    // A row filled before it joins a view.
    MyRightTreeWidgetItem() = default;

    // Visible size column, and the hidden columns that hold the sort keys.
    static constexpr int kSizeColumn = 4;
    static constexpr int kSizeKeyColumn = 14;
    static constexpr int kModifiedColumn = 5;
    static constexpr int kModifiedKeyColumn = 9;
    static constexpr int kCreatedColumn = 6;
    static constexpr int kCreatedKeyColumn = 10;

    bool operator<(const QTreeWidgetItem& other) const override;
};
