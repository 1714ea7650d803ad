#pragma once
// The program's own subclasses of the results window's item views.

#include <QIcon>
#include <QListWidget>
#include <QObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <cstdint>

class QAction;
class QContextMenuEvent;
class QKeyEvent;

// The folder tree of the results window: 9 columns, of which only the name
// is shown (0 name, 1 id, 2 parent id, 5 stored check state, 8 found count).
class MyLeftTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit MyLeftTreeWidget(QWidget* parent = nullptr);

signals:
    // Space after the tree's own handling; the window clicks the selection.
    void SpacePressed();

protected:
    // Refused while the views fill or a preview runs.
    void keyPressEvent(QKeyEvent* event) override;
};

// The details view: 13 columns (0 checkbox and name, 1 kind text, 2 id,
// 3 parent id, 4 size, 7 and 8 dates, 11 last handled check state).
class MyRightTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    // recover: the window's Recover actions, which the context menu offers.
    explicit MyRightTreeWidget(const QList<QAction*>& recover, QWidget* parent = nullptr);

    static constexpr int kColumns = 13;

signals:
    void SpacePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The Recover actions, over a selected row only.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QList<QPointer<QAction>> recover_;
};

// The icon/list view.
class MyListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit MyListWidget(const QList<QAction*>& recover, QWidget* parent = nullptr);

signals:
    void SpacePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The Recover actions, over a selected entry only.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QList<QPointer<QAction>> recover_;
};

// An item of the icon/list view with copies of the shown item's fields.
class ImageItem : public QObject, public QListWidgetItem {
    Q_OBJECT
public:
    ImageItem(uint8_t attributes, int64_t id, int64_t parentId, const QString& name, uint8_t hasThumbnail,
              QListWidget* view = nullptr);
    // As the view's fillers make it: the icon size it was made for, the full
    // name and its upper-cased extension, the item's bytes and ids, the icon
    // and the shown (elided) text. The view takes the entry.
    ImageItem(int iconWidth, int iconHeight, const QString& name, const QString& extension, uint8_t attributes,
              uint8_t deleted, uint8_t hasThumbnail, int64_t parentId, int64_t id, const QIcon& icon,
              const QString& displayText, QListWidget* view, int type = 0);
    uint8_t GetAttributes() const { return attributes_; }
    uint8_t HasThumbnail() const { return hasThumbnail_; }
    int64_t GetParentId() const { return parentId_; }
    int64_t GetItemId() const { return id_; }
    QString GetName() const { return name_; }
    QString DisplayText() const { return displayText_; }
    QString Extension() const { return extension_; }
    int IconWidth() const { return iconWidth_; }
    int IconHeight() const { return iconHeight_; }
    uint8_t IsDeleted() const { return deleted_; }
    // The thumbnail run made (or tried) this entry's icon at width × height.
    void MarkThumbnail(int width, int height)
    {
        iconWidth_ = width;
        iconHeight_ = height;
        hasThumbnail_ = 1;
    }

    int LastCheckState = 0;  // 0 unchecked, 1 checked, 2 partly checked

private:
    uint8_t attributes_;
    int64_t id_;
    int64_t parentId_;
    QString name_;
    uint8_t hasThumbnail_;
    QString displayText_;
    QString extension_;
    int iconWidth_ = 0;
    int iconHeight_ = 0;
    uint8_t deleted_ = 0;
};
