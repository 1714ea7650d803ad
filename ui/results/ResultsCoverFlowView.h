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
class ResultsViews;
class ScanResults;
class ScanSession;
struct FoundFileInfo;

class ResultsCoverFlowView : public QObject {
    Q_OBJECT
public:
    ResultsCoverFlowView(ScanSession& session, ScanResults& window, ResultsViews& views);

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
    ScanResults& window_;
    ResultsViews& views_;
    Browser* flow_ = nullptr;     // a child of the window
    QLabel* caption_ = nullptr;   // the flow's child
    QHash<qint64, QImage> slidePictures_;
};
