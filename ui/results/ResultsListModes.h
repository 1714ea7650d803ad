#pragma once
// The three list modes of the folder tree (1: the volume's own folders,
// 2: the found files by kind and type, 3: the folders that hold deleted or
// carved files): the strip of their buttons, the hidden copies that keep
// each mode's tree, the file list's build, and the filter with its thread
// and wait dialog. It works on the window's folder tree and the session's
// store, and leaves the views' arrangement and fills to the window. GUI
// thread only.

#include "ui/results/QFilterThread.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTreeWidgetItem>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class FileMask;
class QLabel;
class QPushButton;
class QTreeWidget;
class ResultsPane;
class ScanSession;
struct FoundFileInfo;

class ResultsListModes : public QObject {
    Q_OBJECT
public:
    ResultsListModes(ScanSession& session, ResultsPane& window);
    ~ResultsListModes() override;

    // The strip above the folder tree and its three buttons.
    QLabel* Strip() const { return strip_; }
    QPushButton* NormalButton() const { return normalButton_; }
    QPushButton* FileListButton() const { return fileListButton_; }
    QPushButton* FilteredButton() const { return filteredButton_; }
    // The hidden copies of the folder tree, one per list mode.
    QTreeWidget* NormalCopy() const { return normalCopy_.get(); }
    QTreeWidget* FileListCopy() const { return fileListCopy_.get(); }
    QTreeWidget* FilteredCopy() const { return filteredCopy_.get(); }
    QFilterThread& FilterThread() { return filterThread_; }
    FileMask* FilterWaitDialog() const { return waitDialog_.get(); }

    // The list mode in use (1 to 3): 1 in a new window and at every new
    // scan. The window's own, so a later window does not inherit it.
    int32_t Mode = 1;

    // Each mode's totals line and marked-summary text, kept while another
    // mode is shown.
    QString NormalTotalsText, FileListTotalsText, FilteredTotalsText;
    QString NormalStatusText, FileListStatusText, FilteredStatusText;
    // The marked-summary text of a list mode (1 to 3); null for another.
    QString* StatusTextOf(int mode);

    // Before a scan or resume: no copies, no texts, the normal mode checked.
    void Reset();
    // Connects the buttons and the filter thread (once, however often called).
    void Connect();
    // Shows the strip and its buttons, the normal one checked.
    void ShowNormalMode();
    // The strip and its buttons shown or hidden, as a scan starts.
    void SetStripVisible(bool visible);
    // The buttons' check marks from the list mode in use.
    void CheckModeButton();

    // The copies (clones of the folder tree's top-level items).
    void SaveNormalList();
    // The same copy a slice of budgetMs at a time; true once it is whole. A
    // change to the folder tree's rows between slices starts it again, so
    // the copy is of one tree.
    bool SaveNormalListSlice(int budgetMs);
    void SaveFileListTree();
    void SaveFilteredTree();
    void CopyNormalToFilteredTree();
    void RestoreNormalList();
    void RestoreFileListTree();
    void RestoreFilteredList();
    bool HasFileListTree() const;
    bool HasFilteredTree() const;
    // Deletes the items of the filtered copy whose column 7 reads 5.
    void PruneUnmatchedItems();
    static bool IsDeletedFile(const FoundFileInfo* f);
    static bool IsCarvedFile(const FoundFileInfo* f);
    // The store's children of a folder, with the file list's categories
    // under its root in that mode.
    QList<FoundFileInfo*> ChildrenInMode(int64_t folderId) const;
    // The file list in the folder tree: a root, its categories and their
    // type folders.
    void BuildFileList();
    // The filter's stages.
    void CollectFilterMatches();
    void UncheckFilteredStore();
    void MarkFilteredList();

public slots:
    void OnNormalList();
    void OnFileList();
    void OnFilteredList();
    // The filter run, on the GUI thread, when the filter thread announces it.
    void OnFilterStart();

private:
    void BuildStrip();
    // False (and the buttons put back) while a fill or a media preview runs.
    bool FreezeForSwitch();
    void ThawAfterSwitch();
    void SaveShownTree(int shownMode);
    void SetFilterStage(const QString& text);
    void DropSlicedCopy();

    ScanSession& session_;
    ResultsPane& window_;
    QLabel* strip_ = nullptr;  // laid out by the window
    QPushButton* normalButton_ = nullptr;
    QPushButton* fileListButton_ = nullptr;
    QPushButton* filteredButton_ = nullptr;
    std::unique_ptr<QTreeWidget> normalCopy_;
    std::unique_ptr<QTreeWidget> fileListCopy_;
    std::unique_ptr<QTreeWidget> filteredCopy_;
    // The sliced normal copy: the items still to copy with their copied
    // parents, and the copied top-level items.
    std::vector<std::pair<QTreeWidgetItem*, QTreeWidgetItem*>> copyStack_;
    std::vector<std::unique_ptr<QTreeWidgetItem>> copyRoots_;
    bool copying_ = false;
    bool treeChanged_ = false;
    std::vector<QMetaObject::Connection> copyWatch_;
    std::unique_ptr<FileMask> waitDialog_;
    QFilterThread filterThread_;
};
