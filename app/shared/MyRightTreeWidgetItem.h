#pragma once
// A row of the results window's details view. Its order decides how the view
// sorts: sizes numerically, the date columns by their sortable hidden texts,
// everything else by text with letter case ignored.

#include <QString>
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
    void setData(int column, int role, const QVariant& value) override;

private:
    // The text of the column last sorted by (and its number for the size
    // key): a sort compares each row many times.
    struct Key {
        QString Text;
        qint64 Number = 0;
    };
    const Key& KeyOf(int keyColumn) const;
    mutable int keyColumn_ = -1;
    mutable Key key_;
};
