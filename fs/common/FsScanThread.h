#pragma once
// The worker thread of a file-system scan: hands the volume to its reader,
// relays the reader's progress signals under names of its own and reports
// the end of the scan. The file-system work is all the reader's.

#include "core/StopToken.h"
#include "platform/SourceHandle.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

struct ScanTotals;

struct DriveRecord;
struct SourceStop;
class FsReader;

class FsScanThread : public QThread {
    Q_OBJECT
public:
    explicit FsScanThread(FsReader* reader);
    // A reader of another class with the same six progress signals
    // (SetMaxProgressValue(ulong), SetProgressValue(ulong), ProcessInfo(QString),
    // ProcessInfo(QString,QString,QString), SetStatusMsg(), StepProgressBar()),
    // driven through the two calls.
    using InitializeCall = std::function<void(uint64_t, uint64_t, DriveRecord*, const QString&)>;
    struct ReaderCalls {
        InitializeCall Initialize;
        std::function<void()> ScanVolume;
        // The scan's one stop token, which the reader polls (null: none).
        std::function<StopToken*()> Stop;
        std::function<ScanTotals*()> Totals;
        std::function<SourceHandle()> Source;        // the source the reader read (null: none)
        std::function<uint64_t()> UnreadableCount;   // sectors the last scan could not read
        std::function<const SourceStop*()> Stopped;  // null: the reader does not tell
        std::function<bool()> PastSource;            // the volume runs past its source (null: not told)
    };
    // The calls of any reader with Initialize, ScanVolume and Totals members
    // and a scan context (Scan) that holds its stop token.
    template <class R>
    static ReaderCalls CallsOf(R* r)
    {
        ReaderCalls c;
        c.Initialize = [r](uint64_t s, uint64_t e, DriveRecord* d, const QString& p) { r->Initialize(s, e, d, p); };
        c.ScanVolume = [r] { r->ScanVolume(); };
        c.Stop = [r] { return r->Scan.Stop; };
        c.Totals = [r] { return &r->Totals(); };
        if constexpr (requires { r->Handle(); }) c.Source = [r] { return SourceHandle(r->Handle()); };
        // Each reader counts its failed reads under names of its own.
        c.UnreadableCount = [r] {
            uint64_t n = 0;
            if constexpr (requires { r->UnreadableCount; }) n += r->UnreadableCount;
            if constexpr (requires { r->UnreadableSectorCount; }) n += r->UnreadableSectorCount;
            if constexpr (requires { r->UnreadableClusterCount; }) n += r->UnreadableClusterCount;
            if constexpr (requires { r->ReadFailures(); }) n += r->ReadFailures();
            return n;
        };
        if constexpr (requires { r->SourceStopped; }) c.Stopped = [r] { return &r->SourceStopped; };
        if constexpr (requires { r->RunsPastSource; }) c.PastSource = [r] { return r->RunsPastSource; };
        return c;
    }
    FsScanThread(QObject* reader, ReaderCalls calls);
    // Requests a stop and waits for the scan to return.
    ~FsScanThread() override;

    // Sector numbers are 64-bit, so volumes past 2^32 sectors are carried
    // whole. While a scan runs, a Start asks it to stop instead.
    void Start(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath);
    // Asks the running scan to stop: requests the reader's stop token before
    // anything else, takes no lock, returns at once. Any thread.
    void RequestStop();
    bool StopRequested() const { return Token().Requested(); }

signals:
    void ShowRootDirChild();
    void initialToolBarSettings();
    void HideMacFileSysWidget(QString totals);
    void OnSetStatusMsg();
    void SetProgressValueForSearching(ulong value);
    void SetProgressMaxValueForFile(ulong value);
    void CheckAbortBeforeDataFound();
    void CheckIfNoDataFound();
    void ShowProcessInfo(QString text, QString elapsed, QString remaining);
    void ShowProcessInfo(QString text);
    void OnStepProgressBar();
    void AbortProcess();
    void HideRawFilesWidget();
    void CompleteProcess();
    // Before the end signals when the scan met unreadable sectors: how many.
    void ScanReadErrors(quint64 count);
    // Before ScanReadErrors when the volume runs past the end of its source.
    void ScanVolumePastSource();
    // Before the end signals when the source stopped answering: the sector
    // (of the drive's own size) the scan stopped at, of how many, and why.
    void ScanStoppedEarly(quint64 atSector, quint64 endSector, QString why);

protected:
    void run() override;
    // The whole run on the calling thread, as run() does it on the thread:
    // the scan unless a stop was asked for first, the end report, and the
    // stop request cleared.
    void RunHere();
    // Stores the volume the next run scans, under the lock.
    void SetVolume(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath);
    // FAT and exFAT clear the lost-entry flag before their scan.
    virtual bool ClearsLostEntrySearch() const { return true; }
    // Connects the reader's signals to this thread's, once per run, after
    // the last run's relays went; the default relays the six progress signals.
    virtual void RelayReader();
    // Says how the run ended: the totals, the unreadable sectors, where the
    // source stopped and the end signals.
    virtual void ReportEnd();
    // For a thread that holds its reader: hands it over once the reader is
    // built (the constructor was given none). Not during a run.
    void SetReader(QObject* reader, ReaderCalls calls);

private:
    void RunScan();
    // The reader's stop token; the thread's own when it has no reader.
    StopToken& Token() const;
    // The unreadable sectors of the scanned range, else the failed reads that the reader counted.
    uint64_t UnreadableSectors();
    // When the source stopped answering, says where (ScanStoppedEarly).
    void TellWhereStopped();
    struct Volume {
        uint64_t Start, End;
        DriveRecord* Drive;
        QString Path;
    };
    // A copy of the volume to scan, taken under the lock.
    Volume TakeVolume();

    QObject* reader_;
    ReaderCalls calls_;
    // Stands in for the token of a missing reader.
    mutable StopToken noReaderStop_;
    // Guards the volume below, held only to copy it: never across the scan
    // or an emit.
    QMutex mutex_;
    QString devicePath_;
    uint64_t startSector_ = 0;
    uint64_t endSector_ = 0;
    DriveRecord* drive_ = nullptr;
};
