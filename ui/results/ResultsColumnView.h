#pragma once
// The column view of the results window: the icon/list view's list in list
// mode with small icons beside the preview, its button, and the end of its
// fill, which selects the remembered entry. GUI thread only.

#include <QObject>

class ResultsDetailsView;
class ResultsIconView;
class ResultsViewState;
class ResultsPane;

class ResultsColumnView : public QObject {
    Q_OBJECT
public:
    ResultsColumnView(ResultsPane& window, ResultsViewState& views, ResultsDetailsView& details,
                      ResultsIconView& icons);

    // The end of a fill in the column view: the remembered entry selected.
    void EndColumnFill(qint64 folderId);

public slots:
    // The column view button.
    void OnColumnViewClicked();

private:
    ResultsPane& window_;
    ResultsViewState& views_;
    ResultsDetailsView& details_;
    ResultsIconView& icons_;
};
