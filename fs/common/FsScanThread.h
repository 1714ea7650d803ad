#pragma once
// The worker thread of a file-system scan: hands the volume to its reader,
// relays the reader's progress signals under names of its own and reports
// the end of the scan. The file-system work is all the reader's.

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

struct ScanTotals;

struct DriveRecord;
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
        std::function<void()> RequestStop;  // reaches the reader's stop token
        std::function<void()> ResetStop;
        std::function<ScanTotals*()> Totals;
    };
    // The calls of any reader with Initialize, ScanVolume, RequestStop,
    // ResetStop and Totals members.
    template <class R>
    static ReaderCalls CallsOf(R* r)
    {
        ReaderCalls c;
        c.Initialize = [r](uint64_t s, uint64_t e, DriveRecord* d, const QString& p) { r->Initialize(s, e, d, p); };
        c.ScanVolume = [r] { r->ScanVolume(); };
        c.RequestStop = [r] { r->RequestStop(); };
        c.ResetStop = [r] { r->ResetStop(); };
        c.Totals = [r] { return &r->Totals(); };
        return c;
    }
    FsScanThread(QObject* reader, ReaderCalls calls);
    // Requests a stop and waits for the scan to return.
    ~FsScanThread() override;

    // Sector numbers are 64-bit, so volumes past 2^32 sectors are carried
    // whole. While a scan runs, a Start asks it to stop instead.
    void Start(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath);
    // Asks the running scan to stop: sets the flag and the reader's token
    // before anything else, takes no lock, returns at once. Any thread.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // "Total 5.11 MB in 3 File(s) in 1 Folder(s)".
    static QString TotalsText(uint64_t bytes, uint32_t files, uint32_t folders);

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

protected:
    void run() override;
    // FAT and exFAT clear the lost-entry flag before their scan.
    virtual bool ClearsLostEntrySearch() const { return true; }

private:
    void RunScan();

    QObject* reader_;
    ReaderCalls calls_;
    std::atomic<bool> stop_{false};
    // Guards the volume below, held only to copy it: never across the scan
    // or an emit.
    QMutex mutex_;
    QString devicePath_;
    uint64_t startSector_ = 0;
    uint64_t endSector_ = 0;
    DriveRecord* drive_ = nullptr;
};
