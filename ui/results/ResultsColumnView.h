#pragma once
// The column view of the results window: the icon/list view's list in list
// mode with small icons beside the preview, its button, and the end of its
// fill, which selects the remembered entry. GUI thread only.

#include <QObject>

class ResultsViews;
class ScanResults;

class ResultsColumnView : public QObject {
    Q_OBJECT
public:
    ResultsColumnView(ScanResults& window, ResultsViews& views);

    // The end of a fill in the column view: the remembered entry selected.
    void EndColumnFill(qint64 folderId);

public slots:
    // The column view button.
    void OnColumnViewClicked();

private:
    ScanResults& window_;
    ResultsViews& views_;
};
