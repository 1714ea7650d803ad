#pragma once
// Runs a raw scan on a worker thread. The results window owns one, gives it
// the range and the source, and starts it; the thread creates a carving
// engine for the scan, forwards the engine's signals as its own and ends with
// a completion or an abort signal.
//
// The GUI never waits for the scan: Start and SetRange take the lock only to
// store their values (run copies them and releases it before scanning), a
// stop request is set before any lock is taken, and no signal of the thread
// waits for its receiver. The destructor requests a stop and joins.

#include "core/StopToken.h"
#include "store/FoundFileInfo.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <cstdint>
#include <memory>

class CarveSink;
struct DriveRecord;
struct ScanTotals;

class QRawRecoveryThread : public QThread {
    Q_OBJECT
public:
    explicit QRawRecoveryThread(QObject* parent = nullptr);
    ~QRawRecoveryThread() override;

    // The first and the end sector (exclusive), in the drive's own sectors.
    void SetRange(uint64_t first, uint64_t end);
    // Stores the source and starts the scan. False, and nothing changes,
    // while a scan runs: a stop is RequestStop's alone.
    bool Start(const DriveRecord* drive, const QString& devicePath);
    // Stops a running scan; returns at once.
    void RequestStop();
    // Where the scans file what they find; not owned, must outlive the scans.
    void SetSink(CarveSink* sink);
    // Where the scans count what they find (the window's totals); not owned,
    // null counts only in the engine. Optical media read as raw sectors.
    void SetTotals(ScanTotals* totals);
    void SetCdRawMode(bool raw);
    // The scan's preview setting, handed in so the engine opens no settings file.
    void SetShowPreview(bool on);

    // Of the last scan: sectors that could not be read, and whether it stopped early.
    uint64_t LastUnreadableCount() const { return lastUnreadable_.load(); }

signals:
    void OnFileFoundForPID(QString totals);
    void AbortProcess();
    void CompleteProcess();
    void GetFilePreview(FoundFileInfo record, QString typeName);
    void ShowRootDirChild();
    void initialToolBarOptionForRawRecovery();
    void SetSectorReadText(QString label, QString position, ulong done, QString elapsed, QString left);
    void SetMaximumProgressRange(ulong total);
    void SetRawRecoverWidgetVisibility(QString totals);
    void HideRawFilesWidget();
    // Never emitted: the window wires it with the other threads' end signals.
    void CheckAbortBeforeDataFound();
    void CheckIfNoDataFound();
    // Before CompleteProcess when the scan met unreadable sectors: how many.
    void ScanReadErrors(quint64 count);
    // Before CompleteProcess when the source stopped answering: the sector
    // (of the drive's own size) the scan stopped at, of how many, and why.
    void ScanStoppedEarly(quint64 atSector, quint64 endSector, QString why);

protected:
    void run() override;

private:
    QMutex Lock;
    QWaitCondition WakeCondition;
    const DriveRecord* Drive = nullptr;
    QString DevicePath;
    uint64_t StartSector = 0;
    uint64_t EndSector = 0;
    CarveSink* sink_ = nullptr;
    ScanTotals* totals_ = nullptr;
    bool cdRawMode_ = false;
    bool showPreview_ = false;
    StopToken stop_;
    bool running_ = false;  // under Lock: run() is between its start and its end
    std::atomic<uint64_t> lastUnreadable_{0};
};
