#include "ui/results/ResultWidgets.h"

#include "app/GlobalApp.h"
#include "ui/results/ScanResults.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace {

bool ViewsBusy() { return GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning; }

}  // namespace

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

void MyLeftTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (ViewsBusy()) {
        event->ignore();  // travels on to the parent widget
        return;
    }
    QTreeWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space)
        if (ScanResults* window = GlobalApp::ScanResultsWindow) window->ClickSelectedFolderItem();
}

MyRightTreeWidget::MyRightTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(12);
    for (int c : {2, 3, 11}) setColumnHidden(c, true);
    setUniformRowHeights(true);
}

void MyRightTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (ViewsBusy()) {
        event->ignore();
        return;
    }
    QTreeWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space)
        if (ScanResults* window = GlobalApp::ScanResultsWindow) window->ClickSelectedDetailsItem();
}

MyListWidget::MyListWidget(QWidget* parent) : QListWidget(parent) {}

void MyListWidget::keyPressEvent(QKeyEvent* event)
{
    // Never refused here: the click handler puts the checkbox back while
    // the views are busy.
    QListWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space)
        if (ScanResults* window = GlobalApp::ScanResultsWindow) window->ClickSelectedListItem();
}

ImageItem::ImageItem(uint8_t attributes, int64_t id, int64_t parentId, const QString& name, uint8_t hasThumbnail,
                     QListWidget* view)
    : QListWidgetItem(name, view, QListWidgetItem::UserType),
      attributes_(attributes),
      id_(id),
      parentId_(parentId),
      name_(name),
      hasThumbnail_(hasThumbnail)
{
    setFlags(flags() | Qt::ItemIsUserCheckable);
    setCheckState(Qt::Unchecked);
}
