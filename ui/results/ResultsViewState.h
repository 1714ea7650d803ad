#pragma once
// What the right pane's four views share: which one is shown, the folder
// and file it shows, their widgets, and the steps every view's fill and
// button take. The views work on this, not on each other's owner; the
// views' owner (ResultsViews) fills in the widgets once it has made them.
// GUI thread only.

#include <QtGlobal>

#include <cstdint>

class Browser;
class MyListWidget;
class MyRightTreeWidget;
class QLabel;
class QTreeWidgetItem;
class ResultsPane;
struct FoundFileInfo;

class ResultsViewState {
public:
    enum class View { Icon, Details, Column, CoverFlow };

    explicit ResultsViewState(ResultsPane& pane);
    ResultsViewState(const ResultsViewState&) = delete;
    ResultsViewState& operator=(const ResultsViewState&) = delete;

    // The view the pane shows, one at a time; the details view in a new
    // window and at every new scan.
    View Active() const { return active_; }
    void SetActive(View view) { active_ = view; }
    bool DetailsActive() const { return active_ == View::Details; }
    bool IconsActive() const { return active_ == View::Icon; }
    bool ColumnsActive() const { return active_ == View::Column; }
    bool CoverFlowActive() const { return active_ == View::CoverFlow; }

    // The folder-tree item last handed to a filler; the view buttons refill
    // the pane from it.
    QTreeWidgetItem* CurrentFolderItem = nullptr;
    // The folder whose contents the pane shows and the file last selected
    // in it (their whole 64-bit ids); none in a new window.
    uint64_t ShownFolderId = 0;
    uint64_t SelectedFileId = 0;

    // The views' widgets: the details rows (which the cover flow shows its
    // slides over), the icon/list view, the cover flow and its caption.
    MyRightTreeWidget* DetailsWidget = nullptr;
    MyListWidget* ListWidget = nullptr;
    Browser* FlowWidget = nullptr;
    QLabel* FlowCaption = nullptr;

    // The shared step of the view buttons: false when the view stays as it
    // is (its button checked again); else the view made the active one.
    bool SwitchView(View view);
    // The active view's button checked, the others not.
    void CheckActiveViewButton();
    void SetViewButtonsEnabled(bool on);
    // Back, Run and Recover enabled again after a fill, unless a worker runs.
    void EnableBackAndRecoverUnlessBusy();
    // The first selected folder-tree item, else the first item (selected
    // and, unless keepSelected, deselected again); null for an empty tree.
    QTreeWidgetItem* FolderToShow(bool keepSelected) const;
    // A double-clicked folder: its folder-tree item (by its whole 64-bit id,
    // carved folders lie above 2^32) becomes the only selected one and the
    // current folder; null when the tree has none.
    QTreeWidgetItem* SelectTreeFolder(int64_t id);
    // Whether a child is listed in the list mode in use under a folder of
    // the given level marker.
    bool ListedInMode(const FoundFileInfo& f, uint level) const;

protected:
    ~ResultsViewState() = default;

private:
    ResultsPane& pane_;
    View active_ = View::Details;
};
