#pragma once
// The cover-flow view of the results window: a slide per item of the shown
// folder over the details view's rows, its caption, its button, the
// selection kept the same in slides and rows, and the details view's
// double-click on a folder row. GUI thread only.

#include <QHash>
#include <QImage>
#include <QObject>

class Browser;
class QLabel;
class QTreeWidgetItem;
class ResultsDetailsView;
class ResultsViewState;
class ResultsPane;
class ScanSession;
struct FoundFileInfo;

class ResultsCoverFlowView : public QObject {
    Q_OBJECT
public:
    // The slides lie over the details view's rows, which it fills with them.
    ResultsCoverFlowView(ScanSession& session, ResultsPane& window, ResultsViewState& views,
                         ResultsDetailsView& details);

    Browser* Widget() const { return flow_; }
    QLabel* Caption() const { return caption_; }

    // Fills the slides and the details rows from a folder-tree item.
    void ShowCoverFlowWidgetItem(QTreeWidgetItem* folder);
    // The slides' and the details view's links.
    void Connect();

public slots:
    // The cover flow view button.
    void OnCoverFlowViewClicked();
    // The details view and the cover flow keep one item selected.
    void SelectFlowViewSlide(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void PressedSlideIndex(ulong id);
    // A double-click on a folder row of the details view opens it here.
    void OpenFolderContents(QTreeWidgetItem* row, int column);

private:
    // The fixed slide pictures, one per type icon.
    QImage SlidePicture(const FoundFileInfo& f);

    ScanSession& session_;
    ResultsPane& window_;
    ResultsViewState& views_;
    ResultsDetailsView& details_;
    Browser* flow_ = nullptr;    // a child of the window
    QLabel* caption_ = nullptr;  // the flow's child
    QHash<qint64, QImage> slidePictures_;
};
