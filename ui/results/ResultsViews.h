#pragma once
// The right pane of the results window: its four views (details, icon,
// column, cover flow), which one is shown, the switch between them, and the
// steps every view's fill shares. Each view owns its widgets, state and
// slots; they reach the window's other parts (folder tree, tool bar,
// preview labels, list modes) through the window, and the scan's items
// through the session. GUI thread only: no worker reads any of it.

#include <QObject>

#include <cstdint>
#include <memory>

class QTreeWidgetItem;
class ResultsColumnView;
class ResultsCoverFlowView;
class ResultsDetailsView;
class ResultsIconView;
class ScanResults;
class ScanSession;
struct FoundFileInfo;

class ResultsViews : public QObject {
    Q_OBJECT
public:
    enum class View { Icon, Details, Column, CoverFlow };

    // Makes the four views and their widgets; the window lays them out.
    ResultsViews(ScanSession& session, ScanResults& window);
    ~ResultsViews() override;

    ResultsDetailsView& Details() const { return *details_; }
    ResultsIconView& Icons() const { return *icons_; }
    ResultsColumnView& Columns() const { return *columns_; }
    ResultsCoverFlowView& CoverFlow() const { return *coverFlow_; }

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

    // The view buttons' clicks to their views, and the views' own links.
    void Connect();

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

    // ---- The views' side of the list modes ----
    // The right pane's widgets for a list switch: whether a folder is
    // selected, and whether the switch is to the normal list.
    void ArrangeRightPane(bool folderSelected, bool normalSwitch);
    // The views filled from the folder tree's first item in a list mode.
    void FillFromFirstItem(int mode);
    // A filter that matched nothing: the folder tree, the marked summary
    // and the views emptied; the click-to-preview picture alone.
    void ClearFolderTreeAndViews();
    void ShowNothingToPreview();

private:
    ScanResults& window_;
    View active_ = View::Details;
    std::unique_ptr<ResultsDetailsView> details_;
    std::unique_ptr<ResultsIconView> icons_;
    std::unique_ptr<ResultsColumnView> columns_;
    std::unique_ptr<ResultsCoverFlowView> coverFlow_;
};
