/*
 * Orders rows by a key column that may differ from the column shown as sorted. operator<() maps
 * the visible column to its key column and KeyOf() keeps the last key read, so a sort does not
 * fetch and convert the text at each comparison. setData() drops that key.
 */
#include "app/shared/MyRightTreeWidgetItem.h"

MyRightTreeWidgetItem::MyRightTreeWidgetItem(QTreeWidget* view) : QTreeWidgetItem(view, 0) {}

void MyRightTreeWidgetItem::setData(int column, int role, const QVariant& value)
{
    // Without this a changed row would go on sorting by its old text.
    keyColumn_ = -1;
    QTreeWidgetItem::setData(column, role, value);
}

const MyRightTreeWidgetItem::Key& MyRightTreeWidgetItem::KeyOf(int keyColumn) const
{
    if (keyColumn_ != keyColumn) {
        key_.Text = text(keyColumn);
        // A size key that is not a number counts as 0, like a folder's.
        key_.Number = keyColumn == kSizeKeyColumn ? key_.Text.toLongLong() : 0;
        keyColumn_ = keyColumn;
    }
    return key_;
}

bool MyRightTreeWidgetItem::operator<(const QTreeWidgetItem& other) const
{
    // A row outside a view has no sort column and compares by column 0.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    int key = column;
    if (column == kSizeColumn) key = kSizeKeyColumn;
    else if (column == kModifiedColumn) key = kModifiedKeyColumn;
    else if (column == kCreatedColumn) key = kCreatedKeyColumn;
    const auto* row = dynamic_cast<const MyRightTreeWidgetItem*>(&other);
    const Key& mine = KeyOf(key);
    // Numbers put "9" before "10", which a text comparison would reverse. Rows of another class
    // are read directly, without a kept key.
    if (column == kSizeColumn) return mine.Number < (row ? row->KeyOf(key).Number : other.text(key).toLongLong());
    return QString::compare(mine.Text, row ? row->KeyOf(key).Text : other.text(key), Qt::CaseInsensitive) < 0;
}
