#include "ui/results/ResultWidgets.h"

#include <QHeaderView>

MyLeftTreeWidget::MyLeftTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(9);
    for (int c = 1; c < 9; ++c) setColumnHidden(c, true);
    header()->hide();
    // Every row is 18 pixels high; telling the view spares it measuring
    // each row as thousands of folders arrive.
    setUniformRowHeights(true);
    setSortingEnabled(false);
}
