#pragma once
// The program's own subclasses of the results window's item views.

#include <QListWidget>
#include <QObject>
#include <QString>
#include <QTreeWidget>
#include <cstdint>

class QKeyEvent;

// The folder tree of the results window: 9 columns, of which only the name
// is shown (0 name, 1 id, 2 parent id, 5 stored check state, 8 found count).
class MyLeftTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit MyLeftTreeWidget(QWidget* parent = nullptr);

protected:
    // Refused while the views fill or a preview runs; Space is followed by
    // the folder tree's click handling.
    void keyPressEvent(QKeyEvent* event) override;
};

// The details view: 12 columns (0 checkbox, 1 kind text, 2 id, 3 parent id,
// 11 last handled check state).
class MyRightTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit MyRightTreeWidget(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The icon/list view.
class MyListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit MyListWidget(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// An item of the icon/list view with copies of the shown item's fields.
class ImageItem : public QObject, public QListWidgetItem {
    Q_OBJECT
public:
    ImageItem(uint8_t attributes, int64_t id, int64_t parentId, const QString& name, uint8_t hasThumbnail,
              QListWidget* view = nullptr);
    uint8_t GetAttributes() const { return attributes_; }
    uint8_t HasThumbnail() const { return hasThumbnail_; }
    int64_t GetParentId() const { return parentId_; }
    int64_t GetItemId() const { return id_; }
    QString GetName() const { return name_; }

    int LastCheckState = 0;  // 0 unchecked, 1 checked, 2 partly checked

private:
    uint8_t attributes_;
    int64_t id_;
    int64_t parentId_;
    QString name_;
    uint8_t hasThumbnail_;
};
