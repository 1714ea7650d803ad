#include "app/MyRightTreeWidgetItem.h"

MyRightTreeWidgetItem::MyRightTreeWidgetItem(QTreeWidget* view) : QTreeWidgetItem(view, 0) {}

bool MyRightTreeWidgetItem::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == kSizeColumn) {
        // A size key that is not a number counts as 0, like a folder's.
        return text(kSizeKeyColumn).toLongLong() < other.text(kSizeKeyColumn).toLongLong();
    }
    int key = column;
    if (column == kModifiedColumn) key = kModifiedKeyColumn;
    else if (column == kCreatedColumn) key = kCreatedKeyColumn;
    return text(key).toLower() < other.text(key).toLower();
}
