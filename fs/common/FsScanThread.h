#pragma once
// The worker thread of a file-system scan: hands the volume to its reader,
// relays the reader's progress signals under names of its own and reports
// the end of the scan. The file-system work is all the reader's.

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <cstdint>
#include <functional>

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
    FsScanThread(QObject* reader, InitializeCall initialize, std::function<void()> scanVolume);
    // Requests nothing: a window closed during a scan waits for its end.
    ~FsScanThread() override;

    // Sector numbers are 64-bit, so volumes past 2^32 sectors are carried whole.
    void Start(uint64_t startSector, uint64_t endSector, DriveRecord* drive, const QString& devicePath);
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
    InitializeCall initialize_;
    std::function<void()> scanVolume_;
    QMutex mutex_;
    QWaitCondition waitCondition_;
    QString devicePath_;
    uint64_t startSector_ = 0;
    uint64_t endSector_ = 0;
    DriveRecord* drive_ = nullptr;
};
