#pragma once
// Recover in the results window: counting the marked items, the destination
// folder and its checks, the saving thread and its progress dialog, and the
// run's log. The window keeps its own state at the end of a run (marks
// cleared, tool bar back) and reaches this through Saving().

#include "save/QSavingFilesThread.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>

class QSavingProgress;
class QWidget;
class ScanSession;
struct DriveRecord;

class ResultsSaving : public QObject {
    Q_OBJECT
public:
    // Saves the session's found items through its readers; the dialogs are
    // the window's. listMode is the window's list mode in use, read when a
    // save is counted or started.
    ResultsSaving(ScanSession& session, QWidget* window, const int32_t& listMode);
    ~ResultsSaving() override;

    QSavingFilesThread& Thread() { return thread_; }
    QSavingProgress* ProgressDialog() const { return dialog_; }

    // The folder chooser of Recover: (parent, title, starting folder) to the
    // chosen folder, empty when cancelled. Tests put their own in.
    static inline std::function<QString(QWidget*, const QString&, const QString&)> ChooseFolder;
    // Items marked for saving in the list mode in use: their number
    // (folders included) and the bytes of their sizes.
    std::pair<int, uint64_t> CountCheckedItems() const;
    // The destination folder against the scanned source: false when saving
    // must not go on (after a box saying why, or the user's Cancel).
    static bool CheckRecoveryDestination(QWidget* parent, const QString& destination, const DriveRecord* source);
    // Whether the destination takes needed bytes; 0 bytes always pass.
    static bool CheckDestinationSpace(const QString& destination, uint64_t needed);
    // Whether a file can be made at the destination; false after a box
    // naming the system's reason.
    static bool CheckDestinationWritable(QWidget* parent, const QString& destination);
    // The text of a run's counts: "N file(s) written, M failed, K skipped".
    static QString CountsText(const SavingSummary& summary);
    // Free bytes at a folder; 0 when they cannot be read.
    static uint64_t GetVolumeFreeSpace(const QString& folder);
    // Resets and shows the saving dialog for n items.
    void ShowSavingProgress(int n);
    // Counts, asks for the folder and checks it, then starts the saver.
    void StartSavingChecked();
    // The views' Recover of their selection: asks for the folder, then
    // markSelection checks the selected item, then the marked items are
    // saved there.
    void RecoverSelection(const std::function<void()>& markSelection);
    // False, after a box when a worker runs, while no save may start.
    bool MayStart();
    // Bytes of an info text up to and including its first NUL, at most 32.
    static int InfoTextLength(const QByteArray& text);
    // The saving run's log lines, oldest first.
    QStringList Log;

signals:
    // The dialog is up: a second start would stop the running save.
    void ProgressShown();

public slots:
    // The Recover buttons.
    void OnRecover();
    // The run's progress and end in the dialog.
    void OnFileSavingStart(QString folder);
    void SavingFilesSectorRead(QString name, ulong count);
    void OnSavingProgress(int value);
    void OnSavingFinish();
    void OnSavingLog(QString first, QString event, QString third);
    // The run's readable end: how many were written, failed and skipped,
    // where, and why the first ones failed. Not blocking.
    void ShowRunSummary(const SavingSummary& summary);

private:
    void StartSavingTo(const QString& destination, int n, uint64_t needed);

    ScanSession& session_;
    QWidget* window_;
    const int32_t& listMode_;
    QSavingFilesThread thread_;
    QSavingProgress* dialog_ = nullptr;  // the window's child
};
