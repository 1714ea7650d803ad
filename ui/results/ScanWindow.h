#pragma once
// The results window as its scan's life cycle drives it: the panels it
// shows and hides at a scan's start and end, its previews' and saving's
// parts that a stop reaches, and the signals a scan's end or a resume send
// from it. The window implements it; the life cycle includes this rather
// than the window, which owns the life cycle.

#include "ui/results/ResultsPane.h"

#include <QMainWindow>
#include <QString>

class QLabel;
class QMediaCopyThread;
class QPreviewThread;
class QVBoxLayout;
class ResultsListModes;
class ResultsSaving;
class ScanProgressLines;
class ScanResults;
class StopToken;

class ScanWindow : public QMainWindow, public ResultsPane {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;
    ~ScanWindow() override;

    // The information panel: the drive's picture and texts, the found
    // totals and the buttons that hide and show it.
    virtual QLabel* DriveIconLabel() const = 0;
    virtual QLabel* DriveTextLabel() const = 0;
    virtual QLabel* TotalsLabel() const = 0;
    virtual QLabel* SmallInfoIcon() const = 0;
    virtual QLabel* SmallInfoSpacer() const = 0;
    virtual QPushButton* HideInfoButton() const = 0;
    virtual QPushButton* ShowInfoButton() const = 0;
    // The progress panel and the places it shares with the views.
    virtual QLabel* ScanHeadingLabel() const = 0;
    virtual QLabel* ScanLine() const = 0;
    virtual ScanProgressLines& Progress() = 0;
    virtual QFrame* PreviewArea() const = 0;
    virtual QFrame* ProgressPanel() const = 0;
    virtual QFrame* ViewsFrame() const = 0;
    virtual QVBoxLayout* RightColumnLayout() const = 0;
    virtual QLabel* PreviewLabel() const = 0;
    virtual void HideProgressPanel() = 0;
    virtual void EnableCommandButtons(bool on) = 0;
    virtual ResultsListModes& ListModes() const = 0;
    // The previews' threads and copies, and the saving, which a stop ends.
    virtual QPreviewThread& PreviewThread() = 0;
    virtual QMediaCopyThread& MediaCopyThread() = 0;
    virtual StopToken& CopyStop() = 0;
    virtual ResultsSaving& Saving() = 0;
    // Releases the store; the window is left when this runs.
    virtual void FreeAllItems() = 0;
    // The window itself, as the tests' answer for the scan-information
    // dialog takes it.
    virtual ScanResults& Results() = 0;

public slots:
    // Writes the per-folder counts into the left tree.
    virtual void GetFileFoundForPID(QString text) = 0;
    virtual void OnFileTypeVisible(bool visible) = 0;

signals:
    // A resumed scan's source is now the window's (emitted on the GUI thread).
    void ResumedSourceApplied();
    void OnErrorInFile(QString text);
    void OnHintForConnectDrive(QString text);
    void OnGoBack();
};
