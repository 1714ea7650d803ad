#pragma once
// The results window's own keys, as window shortcuts so they work whichever
// view has the focus: F1 opens its help, Ctrl+Q quits the program, Ctrl+A
// marks every found file for recovery.

#include <QObject>

#include <functional>

class QAction;
class QTreeWidgetItem;
class QWidget;
class ResultsToolBar;

class ResultsKeys : public QObject {
    Q_OBJECT
public:
    // What Mark All works on: the folder tree's root (null when none) and
    // the tree's click handling.
    struct Links {
        std::function<QTreeWidgetItem*()> Root;
        std::function<void(QTreeWidgetItem* folder)> ClickFolder;
    };

    // The shortcuts are the window's; help is the tool bar's.
    ResultsKeys(QWidget& window, ResultsToolBar& toolBar, Links links);

    QAction* HelpAction() const { return help_; }
    QAction* QuitAction() const { return quit_; }
    QAction* MarkAllAction() const { return markAll_; }

    // Checks the root of the folder tree and hands it to the tree's click
    // handling; refused, like the views' keys, while the views fill or a
    // preview runs, and while there is nothing found.
    void MarkAll();

private:
    Links links_;
    QAction* help_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* markAll_ = nullptr;
};
