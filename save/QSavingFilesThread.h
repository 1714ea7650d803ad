#pragma once
// The saving worker of the results window. Start stores the source and the
// destination and starts the run at low priority; the run walks the marked
// items of the store (SavingWalk) into "<destination>/Root" and reports
// through queued signals. The marks themselves are cleared by the window
// when the run has ended. Stop (the dialog's, a second Start, the
// destructor) takes effect within one chunk of the file being copied.

#include "core/StopToken.h"
#include "platform/SourceHandle.h"

#include <atomic>

#include <QDateTime>
#include <QMutex>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <cstdint>

// What a run did, for the window's end of saving: the counts, where it
// wrote, the first failures and skips, and the failed files (by their id in
// the run's list mode), which stay checked.
struct SavingSummary {
    uint32_t Written = 0;
    uint32_t Failed = 0;
    uint32_t Skipped = 0;
    bool Stopped = false;
    QString Folder;            // the folder the files went into
    QString DestinationError;  // the destination's own failure, empty when none
    QStringList Problems;
    QList<qint64> FailedIds;
    int ListMode = 1;
};
Q_DECLARE_METATYPE(SavingSummary)

class CDosPartition;
class CexFAT;
class FoundItemStore;
class NTFileSys;
struct DriveRecord;

// The window's flags a run raises and lowers, the settings it reads, and
// the readers it saves through. The results window hands in the program's
// own; until then the thread uses flags of its own and saves carved files
// only. All of them are read and written on the window's thread alone: a
// start takes copies for its run, and the end of a run comes back as a
// queued signal that lowers the flags.
struct SavingShared {
    std::atomic<bool>* WorkerRunning = nullptr;
    std::atomic<bool>* SavingRunning = nullptr;
    std::atomic<bool>* StartPending = nullptr;
    std::atomic<bool>* CdRawMode = nullptr;
    // The window's list mode in use; only read, by a start.
    const int32_t* ListMode = nullptr;
    QString* RecoveryDestination = nullptr;
    const CDosPartition* const* Fat = nullptr;
    const CexFAT* const* ExFat = nullptr;
    NTFileSys* const* Ntfs = nullptr;
};

class QSavingFilesThread : public QThread {
    Q_OBJECT
public:
    explicit QSavingFilesThread(QObject* parent = nullptr);
    ~QSavingFilesThread() override;

    // What the last Start was given.
    struct StartArguments {
        QString DevicePath;
        QString Destination;
        int Mode = 0;
        const DriveRecord* Source = nullptr;
        int Count = 0;  // starts so far
    };

    // The store whose marked items are saved (the window's); not owned.
    void SetStore(const FoundItemStore* store);
    // Set before the first Start.
    void SetShared(const SavingShared& shared);
    // Starts a run; while one runs, stops it instead. The mode is not used.
    void Start(const QString& devicePath, const QString& destination, int mode, const DriveRecord* source);
    StartArguments LastStart() const;
    // Sets the stop request; returns at once.
    void RequestStop();
    bool StopRequested() const { return stop_.Requested(); }
    // A start has raised the flags and its run has not begun yet.
    bool StartPending() const { return *shared_.StartPending; }
    // Of the last run.
    uint32_t RecoveredFileCount() const { return recovered_.load(); }

signals:
    void OnUncheckAllSelectedItem(ulong total);
    void TotalFilesRecovered(QString first, QString event, QString third);
    void HideSavingFilesWidget();
    void initialToolBarOptionforSaving();
    void ToolBarOptionsForSaving();
    void CreateSavingFilesLog(QString first, QString event, QString third);
    void SetSectorReadLabel(QString text, ulong value);
    void SavingFinish();
    void SavingProgress(int value);
    void FileSavingStart(QString name);
    // Last of the end signals: what the run did.
    void RunSummary(SavingSummary summary);
    // The run numbered run (its Start's count) ends: first of its end signals.
    void RunEnded(quint64 run);

protected:
    void run() override;

private:
    QString Dated(const QString& label);
    // On the window's thread: the flags down, unless a later start raised them.
    void OnRunEnded(quint64 run);
    void LowerFlags();

    // Own flags, used until SetShared names the program's.
    std::atomic<bool> ownWorker_{false}, ownSaving_{false}, ownPending_{false}, ownCdRaw_{false};
    int32_t ownListMode_ = 1;
    QString ownDestination_;
    SavingShared shared_;

    QMutex mutex_;               // held by run() for the whole run
    mutable QMutex startMutex_;  // the start parameters
    QWaitCondition waitCondition_;
    StopToken stop_;
    StartArguments last_;
    const FoundItemStore* store_ = nullptr;
    QString devicePath_;
    QString destination_;
    QDateTime logTime_;
    uint8_t fsByte_ = 0;
    bool removable_ = false;
    uint32_t kind_ = 0;
    SourceHandle handle_;  // the scanned source, when the record holds it
    // Copies of the window's state for the run, taken by Start.
    bool cdRaw_ = false;
    int32_t listMode_ = 1;
    const CDosPartition* fat_ = nullptr;
    const CexFAT* exfat_ = nullptr;
    NTFileSys* ntfs_ = nullptr;
    quint64 run_ = 0;  // the start whose run is the current one
    // The window's thread only: starts made, and the last whose end lowered the flags.
    quint64 started_ = 0, lowered_ = 0;
    std::atomic<uint32_t> recovered_{0};
    std::atomic<uint32_t> failed_{0};
    std::atomic<uint32_t> skipped_{0};
};
