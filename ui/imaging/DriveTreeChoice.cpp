/*
 * Carries the user's place in a drive tree over a reload and lets the keyboard pick rows. The
 * choice is copied into plain values, since record pointers and ids do not survive; afterwards the
 * row is found by identity, and the range goes back into the GlobalApp scan fields once the drive
 * has been chosen again. Separately, an event filter on the tree turns key presses into moves and
 * passes the reached row to a callback.
 */
#include "ui/imaging/DriveTreeChoice.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveList.h"
#include "devices/DriveRecord.h"
#include "devices/MediaEnumeration.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <utility>

DriveTreeChoice TakeDriveTreeChoice(const QTreeWidget* tree, const DriveRecord* chosen)
{
    DriveTreeChoice c;
    c.Identity = DriveIdentity(chosen);
    c.RowSelected = chosen && !tree->selectedItems().isEmpty();
    c.Scroll = tree->verticalScrollBar()->value();
    c.Narrowed = chosen && !GlobalApp::WholeRangeSelected;
    c.ScanStart = GlobalApp::ScanRangeStart;
    c.ScanEnd = GlobalApp::ScanRangeEnd;
    return c;
}

QTreeWidgetItem* RowOfIdentity(QTreeWidget* tree, const DriveList& list, const QString& identity)
{
    if (identity.isEmpty()) return nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        bool ok = false;
        // Rows whose column 1 holds no number have no record and are passed over.
        const uint32_t id = (*it)->text(1).toUInt(&ok);
        const DriveRecord* r = ok ? list.FindById(id) : nullptr;
        if (r && DriveIdentity(r) == identity) return *it;
    }
    return nullptr;
}

void RestoreNarrowedRange(const DriveTreeChoice& choice)
{
    if (!choice.Narrowed) return;
    const uint64_t first = GlobalApp::DriveRangeStart, end = GlobalApp::DriveRangeEnd;
    // With a drive range of 0 to 1000, a kept 200 to 500 returns; if the drive now ends at 400,
    // the whole range stays selected.
    if (choice.ScanStart < first || choice.ScanEnd > end || choice.ScanStart >= choice.ScanEnd) return;
    GlobalApp::ScanRangeStart = choice.ScanStart;
    GlobalApp::ScanRangeEnd = choice.ScanEnd;
    GlobalApp::WholeRangeSelected = false;
}

void RestoreScroll(QTreeWidget* tree, const DriveTreeChoice& choice)
{
    // The scroll bar's range follows the rows only once they are laid out.
    tree->doItemsLayout();
    tree->verticalScrollBar()->setValue(choice.Scroll);
}

namespace {

class DriveTreeKeys final : public QObject {
public:
    DriveTreeKeys(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> choose)
        : QObject(tree), tree_(tree), choose_(std::move(choose))
    {}

protected:
    // Movement keys go straight to the tree's event(), which bypasses event filters and so does
    // not re-enter this one. Returning true afterwards keeps the tree from moving a second time.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != tree_ || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            QTreeWidgetItem* before = tree_->currentItem();
            // The view's own move, then the choice of the row it reached.
            static_cast<QObject*>(tree_)->event(event);
            QTreeWidgetItem* now = tree_->currentItem();
            // Up on the first row leaves the current item as it was, so nothing is chosen again. A
            // row that cannot be selected may become current but is not handed on.
            if (now && now != before && now->isSelected()) choose_(now);
            return true;
        }
        default: break;
        }
        const QString text = key->text();
        // Enter, Escape and Ctrl or Alt combinations stay with the tree.
        if (text.isEmpty() || !text.at(0).isPrint() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        return TypeAhead(text);
    }

private:
    // The next row in tree order, from the current one (itself included
    // while the typed text grows), whose name starts with what was typed.
    bool TypeAhead(const QString& text)
    {
        const bool growing = typed_.isValid() && typed_.elapsed() < QApplication::keyboardInputInterval();
        search_ = growing ? search_ + text : text;
        typed_.start();
        QList<QTreeWidgetItem*> rows;
        for (QTreeWidgetItemIterator it(tree_); *it; ++it) rows << *it;
        if (rows.isEmpty()) return true;
        const qsizetype current = rows.indexOf(tree_->currentItem());
        // A fresh search starts one row further, so repeating a letter after the pause steps
        // through the matches. From the last row this equals the row count, and the modulo below
        // wraps it to the first.
        const qsizetype from = current < 0 ? 0 : growing ? current : current + 1;
        for (qsizetype k = 0; k < rows.size(); ++k) {
            QTreeWidgetItem* row = rows[(from + k) % rows.size()];
            if (!row->text(0).trimmed().startsWith(search_, Qt::CaseInsensitive)) continue;
            // The longer text still fits the chosen row, so it is not chosen twice.
            if (row == tree_->currentItem() && row->isSelected()) return true;
            tree_->setCurrentItem(row);
            tree_->scrollToItem(row);
            if (row->isSelected()) choose_(row);
            return true;
        }
        // Consumed even without a match, or the view's own keyboard search would run too.
        return true;
    }

    QTreeWidget* tree_;
    std::function<void(QTreeWidgetItem*)> choose_;
    QString search_;
    QElapsedTimer typed_;
};

}  // namespace

void InstallDriveTreeKeys(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> choose)
{
    // The filter is a child of the tree and is deleted with it; whatever choose captures must live
    // as long.
    tree->installEventFilter(new DriveTreeKeys(tree, std::move(choose)));
}
