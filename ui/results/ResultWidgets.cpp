/*
 * Implements the folder tree, details view and icon/list view of the results window, plus the
 * entries of the last. Both trees check the shared busy flags before handling a key, while the
 * list does not. In each view Space first gets Qt's standard handling and is then announced
 * through SpacePressed. The two views on the right share one context menu routine and differ only
 * in how they test for a selected item.
 */
#include "ui/results/ResultWidgets.h"

#include "app/shared/GlobalApp.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <functional>

namespace {

// Either flag alone is enough to make the trees refuse keys.
bool ViewsBusy() { return GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning; }

// The menu holds the window's Recover actions and runs only over a
// selected item of the view; it goes when it closes.
void RunRecoverMenu(QAbstractItemView* view, const QList<QPointer<QAction>>& recover, QContextMenuEvent* event,
                    const std::function<bool(const QPoint&)>& selectedAt)
{
    // The menu lives on the stack and addAction() does not take ownership, so the window's actions
    // outlive it. An action deleted meanwhile reads as null through its QPointer and is left out.
    QMenu menu(view);
    for (QAction* a : recover)
        if (a) menu.addAction(a);
    if (!event) return;
    // The event position picks the item, in the viewport coordinates itemAt() expects; the menu
    // itself opens at the mouse cursor, in screen coordinates.
    if (selectedAt(event->pos())) menu.exec(QCursor::pos());
}

}  // namespace

MyLeftTreeWidget::MyLeftTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(9);
    // Hidden columns still hold their data, so the tree can carry ids and states beside the name.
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
    // The base class runs first, so a receiver of SpacePressed finds the selection and check state
    // already updated.
    QTreeWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space) emit SpacePressed();
}

MyRightTreeWidget::MyRightTreeWidget(const QList<QAction*>& recover, QWidget* parent) : QTreeWidget(parent)
{
    for (QAction* a : recover) recover_.append(a);
    setColumnCount(kColumns);
    // Leaves columns 0, 1, 4, 7 and 8 visible.
    for (int c : {2, 3, 5, 6, 9, 10, 11, 12}) setColumnHidden(c, true);
    setUniformRowHeights(true);
}

void MyRightTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    RunRecoverMenu(this, recover_, event, [this](const QPoint& at) {
        QTreeWidgetItem* item = itemAt(at);
        // Empty space below the rows yields a null item, and then no menu opens.
        return item && item->treeWidget() && item->isSelected();
    });
}

void MyRightTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (ViewsBusy()) {
        event->ignore();
        return;
    }
    QTreeWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space) emit SpacePressed();
}

MyListWidget::MyListWidget(const QList<QAction*>& recover, QWidget* parent) : QListWidget(parent)
{
    for (QAction* a : recover) recover_.append(a);
}

void MyListWidget::contextMenuEvent(QContextMenuEvent* event)
{
    RunRecoverMenu(this, recover_, event, [this](const QPoint& at) {
        QListWidgetItem* item = itemAt(at);
        return item && item->listWidget() && item->isSelected();
    });
}

void MyListWidget::keyPressEvent(QKeyEvent* event)
{
    // Never refused here: the click handler puts the checkbox back while
    // the views are busy.
    QListWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Space) emit SpacePressed();
}

// Passing the view to the base constructor inserts the entry at once, before the fields here are
// set, so a slot reacting to the insertion must not read them. The display text and extension stay
// empty and the icon size 0 by 0.
ImageItem::ImageItem(uint8_t attributes, int64_t id, int64_t parentId, const QString& name, uint8_t hasThumbnail,
                     QListWidget* view)
    : QListWidgetItem(name, view, QListWidgetItem::UserType), attributes_(attributes), id_(id), parentId_(parentId),
      name_(name), hasThumbnail_(hasThumbnail)
{
    setFlags(flags() | Qt::ItemIsUserCheckable);
    setCheckState(Qt::Unchecked);
}

// With a view given, the entry is likewise inserted before its own fields are filled. No check
// state is set here, unlike in the other constructor, so a checkbox shows only once a caller sets
// one.
ImageItem::ImageItem(int iconWidth, int iconHeight, const QString& name, const QString& extension, uint8_t attributes,
                     uint8_t deleted, uint8_t hasThumbnail, int64_t parentId, int64_t id, const QIcon& icon,
                     const QString& displayText, QListWidget* view, int type)
    : QListWidgetItem(icon, displayText, view, type), attributes_(attributes), id_(id), parentId_(parentId),
      name_(name), hasThumbnail_(hasThumbnail), displayText_(displayText), extension_(extension), iconWidth_(iconWidth),
      iconHeight_(iconHeight), deleted_(deleted)
{
    QFont small = font();
    small.setPointSize(10);
    setFont(small);
    setData(Qt::DecorationRole, icon);
}
