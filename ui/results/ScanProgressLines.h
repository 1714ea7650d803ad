#pragma once
// The progress panel's bar and its seven status lines while a scan or a
// resume runs: the workers' progress and status signals land here (queued,
// on the GUI thread). The window lays the widgets out and shows or hides
// the panel around them.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QLabel;
class QProgressBar;
class ScanSession;

class ScanProgressLines : public QObject {
    Q_OBJECT
public:
    // Makes the bar and the lines, unparented until the window lays them out.
    explicit ScanProgressLines(ScanSession& session);
    ~ScanProgressLines() override;

    QProgressBar* Bar() const { return bar_; }
    QLabel* StatusLine() const { return statusLine_; }
    QLabel* ProgressLine() const { return progressLine_; }
    QLabel* ItemsFoundLine() const { return itemsFoundLine_; }
    QLabel* ScanTypeLine() const { return scanTypeLine_; }
    QLabel* DriveInfoLine() const { return driveInfoLine_; }
    QLabel* ElapsedLine() const { return elapsedLine_; }
    QLabel* RemainingLine() const { return remainingLine_; }
    // The seven lines in their order in the panel.
    QList<QLabel*> Lines() const;

    // An empty bar for a new scan; Clear also forgets the value scaling.
    void ResetBar();
    void Clear();
    // The start of a scan: the bar and the status line, the drive and the
    // scan type; the other lines hidden.
    void ShowStartLines(const QString& driveInfo, bool wholeRange);
    // "Items Found:" with a text; hidden for an empty one.
    void ShowItemsFound(const QString& text);

public slots:
    void OnProgressMaxValueForFile(ulong maximum);
    void SetMaxProgress(ulong maximum);
    void OnResumeMaxProgress(uint maximum);
    void OnProgressEntry();
    void OnProgressValue();
    void OnProgressValueForSearching(ulong value);
    void SetStepProgressBar();
    void OnProcessInfo(QString text);
    void OnProcessInfo(QString text, QString elapsed, QString remaining);
    void SetSectorReadAndFileFolder(QString caption, QString value, ulong done, QString elapsed, QString remaining);
    void OnResumeProgress(ulong value, QString foundText);
    void ShowInsertingStatus();
    // "Items Found:" from the session's totals.
    void SetStatusMsg();

private:
    void SetBarMaximum(quint64 maximum);
    void SetBarValue(qint64 value);
    void WriteProgressLine();
    void WriteTimeLines(const QString& elapsed, const QString& remaining);
    void ShowResumeProgress();

    ScanSession& session_;
    QProgressBar* bar_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLabel* progressLine_ = nullptr;
    QLabel* itemsFoundLine_ = nullptr;
    QLabel* scanTypeLine_ = nullptr;
    QLabel* driveInfoLine_ = nullptr;
    QLabel* elapsedLine_ = nullptr;
    QLabel* remainingLine_ = nullptr;
    // The bar holds int values: 64-bit progress is shifted right to fit.
    int shift_ = 0;
    qint64 value_ = -1;  // unshifted; -1 while the bar is reset
    // A resume reports every few thousand items, far more often than
    // anyone reads; each report repaints the bar. The latest waits for
    // the next showing.
    QElapsedTimer resumeShown_;
    QTimer resumeLater_;
    ulong resumeValue_ = 0;
    QString resumeText_;
};
