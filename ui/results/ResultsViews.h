#pragma once
// The right pane of the results window: its four views (details, icon,
// column, cover flow), which it makes and links, and the pane's side of the
// list modes. What the views share (the view shown, its folder, the steps
// of every fill) is the view state it is; each view owns its widgets, state
// and slots, and reaches the window's other parts through the pane and the
// scan's items through the session. GUI thread only: no worker reads any of it.

#include "ui/results/ResultsViewState.h"

#include <QObject>

#include <cstdint>
#include <memory>

class ResultsColumnView;
class ResultsCoverFlowView;
class ResultsDetailsView;
class ResultsIconView;
class ResultsPane;
class ScanSession;

class ResultsViews : public QObject, public ResultsViewState {
    Q_OBJECT
public:
    // Makes the four views and their widgets; the window lays them out.
    ResultsViews(ScanSession& session, ResultsPane& window);
    ~ResultsViews() override;

    ResultsDetailsView& Details() const { return *details_; }
    ResultsIconView& Icons() const { return *icons_; }
    ResultsColumnView& Columns() const { return *columns_; }
    ResultsCoverFlowView& CoverFlow() const { return *coverFlow_; }

    // The view buttons' clicks to their views, and the views' own links.
    void Connect();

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
    ResultsPane& window_;
    std::unique_ptr<ResultsDetailsView> details_;
    std::unique_ptr<ResultsIconView> icons_;
    std::unique_ptr<ResultsColumnView> columns_;
    std::unique_ptr<ResultsCoverFlowView> coverFlow_;
};
