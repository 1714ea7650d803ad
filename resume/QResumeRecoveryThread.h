#pragma once
// The worker that reads a saved scan back: the drive record of the source,
// the state of its file-system reader and every found item, filed into the
// found-item store through the store's own locked adds, so the results
// window browses, previews and saves as after the scan.

#include "core/ScanTotals.h"
#include "core/StopToken.h"
#include "devices/DriveRecord.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <cstdint>
#include <memory>

class CDosPartition;
class CexFAT;
class NTFileSys;
class FoundItemStore;
struct FoundFileInfo;

// The window's state a resume raises and lowers, handed in by the window
// (its worker flag, ScanSaved and found counts); null members are the
// thread's own. The flags are written on the window's thread alone: Start
// raises the worker flag, and the run's queued signals set ScanSaved and
// lower the worker flag there.
struct ResumeContext {
    std::atomic<bool>* WorkerRunning = nullptr;
    std::atomic<bool>* ScanSaved = nullptr;
    ScanTotals* Totals = nullptr;
};

class QResumeRecoveryThread : public QThread {
    Q_OBJECT
public:
    explicit QResumeRecoveryThread(QObject* parent = nullptr);
    ~QResumeRecoveryThread() override;

    void SetContext(const ResumeContext& context);
    // Sets the stop request first; takes no lock and returns at once.
    void RequestStop();
    bool StopRequested() const { return stop_.Requested(); }
    ScanTotals& Totals() { return *ctx_.Totals; }
    // Where the read files its results. Readers left null are made and owned
    // by the thread (see FatReader() and the others).
    void SetStore(FoundItemStore* store) { store_ = store; }
    void SetReaders(CDosPartition* fat, CexFAT* exfat, NTFileSys* ntfs);
    CDosPartition* FatReader() const { return fat_; }
    CexFAT* ExFatReader() const { return exfat_; }
    NTFileSys* NtfsReader() const { return ntfs_; }

    // Stores the path and starts the read at low priority; a read already
    // running is asked to stop.
    void Start(const QString& scanFile);
    // The whole run on the calling thread (what run() does); for headless use.
    void RunResume();
    // Whether the file opens and its source is attached; emits
    // HintForConnectDrive with the saved drive's name when it is not.
    bool CheckScanFileDrive(const QString& scanFile);
    // The source name the hint gives (as the window's check of the file read
    // it); set before Start or CheckScanFileDrive.
    void SetSavedDriveName(const QString& name);

    // The record read back, with its device path renewed.
    const DriveRecord& Drive() const { return drive_; }
    // Items read and whether the read reached the end of its list.
    uint32_t ItemsRead() const { return itemsRead_; }
    bool ReadToEnd() const { return readToEnd_; }
    // Files of the last read whose size (and place) claim more bytes than
    // their source holds; left out, so nothing reads or writes past it.
    uint32_t ItemsPastSource() const { return itemsPastSource_; }
    // What the last read found wrong in its file (a field that cannot be,
    // items missing or past the end, folders that are not there); the read
    // went on where it could, so every item kept is one the file holds.
    QStringList Faults() const { return faults_; }
    // The failure text of the last run; empty when it read its file.
    QString LastError() const { return lastError_; }

signals:
    // The saved source, its device path renewed, read back on the thread;
    // the window makes it the selected drive when it takes the signal.
    void SourceResumed(DriveRecord drive);
    void ErrorInFile(QString text);
    void HintForConnectDrive(QString text);
    void ResumeRecoveryInitialSettings();
    // The saved scan's source is attached and its reading begins (just
    // before ResumeRecoveryInitialSettings); the run numbered run (its
    // Start's count) ends (first of its end signals).
    void SavedScanOpened();
    // A file that was read, but not all of it sound (Faults(), and the files
    // left out for claiming more than the source holds); before the end signals.
    void ScanFileDamaged(QStringList faults, uint itemsRead, uint itemsPastSource);
    void RunEnded(quint64 run);
    void FileTypeVisible(bool visible);
    void ResumeMaxProgress(uint maximum);
    void ResumeProgress(ulong value, QString foundText);
    void AbortProcess();
    void HideMacFileSysWidget(QString totals);
    void OnRawRecoveryWidgetHide();
    void ShowRootDirChild();
    void CheckIfNoDataFound();
    void CompleteProcess();

protected:
    void run() override;

private:
    void ReadScanInformation();
    void ResetScanState();
    void Fail(const QString& text);

    ResumeContext ctx_;
    // The window's thread only: starts made, and the last whose end lowered the flag.
    quint64 started_ = 0, lowered_ = 0;
    quint64 run_ = 0;  // the start whose run is the current one (under mutex_)
    StopToken stop_;
    std::atomic<bool> ownRunning_{false}, ownSaved_{false};
    ScanTotals ownTotals_;
    QMutex mutex_;
    QWaitCondition waitCondition_;
    QString scanFile_;
    QString savedDriveName_;  // under mutex_
    FoundItemStore* store_ = nullptr;
    CDosPartition* fat_ = nullptr;
    CexFAT* exfat_ = nullptr;
    NTFileSys* ntfs_ = nullptr;
    std::unique_ptr<CDosPartition> ownFat_;
    std::unique_ptr<CexFAT> ownExFat_;
    std::unique_ptr<NTFileSys> ownNtfs_;
    DriveRecord drive_{};
    uint32_t itemsRead_ = 0;
    uint32_t itemsPastSource_ = 0;
    bool readToEnd_ = false;
    QString lastError_;
    QStringList faults_;
};
