#pragma once
// The life of one scan in the results window: its six threads and their
// wiring, the three starts, the start panels, the stop question, the end of
// a scan (browsing, or back when nothing was found), the read-error report,
// the scan-information file, Back and the close question. The window owns
// this and lays out the widgets it drives; every slot runs on the GUI
// thread, the workers' signals arrive queued.

#include "carving/QRawRecoveryThread.h"
#include "devices/DriveRecord.h"
#include "fs/fat/QFileSysThread.h"
#include "fs/fat/exfat/QExFatThread.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "fs/ntfs/QNTFSThread.h"
#include "resume/QResumeRecoveryThread.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

class QAbstractButton;
class QMessageBox;
class ScanResults;
class ScanWindow;
class ScanSession;
class StoreCarveSink;

class ScanLifeCycle : public QObject {
    Q_OBJECT
public:
    // The threads are made here; the boxes and the wiring wait for the
    // window's widgets (MakeBoxes, ConnectScanThreads).
    ScanLifeCycle(ScanSession& session, ScanWindow& window);
    ~ScanLifeCycle() override;

    QResumeRecoveryThread& ResumeThread() { return resumeThread_; }
    QThreadScanVolume& VolumeThread() { return volumeThread_; }
    QRawRecoveryThread& RawThread() { return rawThread_; }
    QFileSysThread& FatThread() { return fatThread_; }
    QExFatThread& ExFatThread() { return exFatThread_; }
    QNTFSThread& NtfsThread() { return ntfsThread_; }

    // The stop question and the exit warning, made once and hidden.
    void MakeBoxes();
    // The threads' signals to this, the window and its progress lines.
    void ConnectScanThreads();

    // Scan starts, on the GUI thread, of the session's source over [first, end)
    // (sectors), or of a saved scan's information file.
    void StartScan(quint64 firstSector, quint64 endSector);
    void StartVolumeScan(quint64 firstSector, quint64 endSector);
    void StartResume(const QString& path);
    // Before a scan or resume: no read errors, no resumed scan.
    void Reset();

    // The drive's picture, name and size texts of the session's source.
    void ShowDriveInformation();
    // The drive's elided name and its size and file-system text, as shown.
    const QString& DriveNameText() const { return driveNameText_; }
    const QString& DriveDetailsText() const { return driveDetailsText_; }
    // Asks where and writes the scan-information file; true once written.
    // Tests answer through WriteScanInformationAnswer in place of the dialogs.
    bool WriteScanInformation();
    static inline std::function<bool(ScanResults&)> WriteScanInformationAnswer;

    QMessageBox* StopQuestionBox() const { return stopQuestionBox_; }
    QMessageBox* ExitWarningBox() const { return exitWarningBox_; }
    // A stop question or an exit warning is open.
    bool StopQuestionShown() const { return stopQuestionShown_; }
    bool ExitWarningShown() const { return exitWarningShown_; }
    // The scan's information file was written (or the scan came from one).
    bool ScanSaved() const { return scanSaved_; }
    void SetScanSaved(bool saved) { scanSaved_ = saved; }
    // The window shows a saved scan read back.
    bool ResumedScan() const { return resumedScan_; }
    void SetResumedScan(bool resumed) { resumedScan_ = resumed; }
    // Sectors the running or last scan could not read.
    quint64 UnreadableSectorCount() const { return unreadableSectors_; }
    // The last scan ended before its end sector because the source could not be read.
    bool ScanStoppedEarly() const { return stoppedEarly_; }

    // Each running worker's own stop, the window's previews and saving too.
    void StopRunningScans();
    // The close of the window: false while it must stay (a fill or a
    // worker running, the save question cancelled or its save failed, No
    // to the close question).
    bool MayClose();

public slots:
    void OnInitialSettings();
    void OnResumeRecoveryInitialSettings();
    // The resume thread's record of the saved source, taken on the GUI
    // thread: it becomes the session's source (no other window's).
    void OnSourceResumed(const DriveRecord& drive);
    void OnStop();
    void OnRawRecoveryWidgetHide();
    void OnCompleteProcess();
    void OnAbortProcess();
    void SetIfNothingFound();
    void SetIfNothingOnAbort();
    void HideMacFileProgressWidget(QString text);
    void OnScanReadErrors(quint64 count);
    // The source stopped answering: the scan ended at atSector of endSector.
    void OnScanStoppedEarly(quint64 atSector, quint64 endSector, QString why);
    // What a resumed scan file held that was not sound, told at the run's end.
    void OnScanFileDamaged(const QStringList& faults, uint itemsRead, uint itemsPastSource);
    void OnBack();

private:
    void PointReadersAtThisScan();
    void ShowScanStartPanel();
    // inBackground: the window stays, and its turn does not wait for the disk.
    void SaveWindowGeometry(bool inBackground = false);
    bool AnythingFound();
    void LeaveWindow();
    int AskToSaveScan();
    void ReportReadErrors(bool wait);
    void ReportScanFileDamage(bool wait);
    void ShowWarning(const QString& text, const QString& details, bool wait);
    // The stop question goes once its scan has ended.
    void CloseStopQuestion();
    // The box of a scan that stopped before its end; wait: shown modal, as nothing was found.
    void ReportStoppedScan(bool wait);

    ScanSession& session_;
    ScanWindow& window_;

    QMessageBox* stopQuestionBox_ = nullptr;  // the window's children
    QAbstractButton* stopYesButton_ = nullptr;
    QAbstractButton* stopNoButton_ = nullptr;
    QMessageBox* exitWarningBox_ = nullptr;
    QAbstractButton* exitOkButton_ = nullptr;
    QString driveNameText_;
    QString driveDetailsText_;
    bool stopQuestionShown_ = false;
    bool exitWarningShown_ = false;
    bool resumedScan_ = false;
    quint64 unreadableSectors_ = 0;
    bool volumePastSource_ = false;  // the last file-system scan's volume runs past its source
    bool readErrorsReported_ = false;
    bool stoppedEarly_ = false;
    quint64 stoppedAt_ = 0, stopEnd_ = 0;
    quint64 scanFirst_ = 0;  // the first sector of the last scan start
    QString stopReason_;
    QStringList scanFileFaults_;  // of the last resume; empty: its file was sound
    uint scanFileItems_ = 0, scanFilePastSource_ = 0;

    // What the threads read goes after them: declared before them.
    // The resume thread raises it through its queued signals (GUI thread);
    // atomic because its context takes the flag by pointer.
    std::atomic<bool> scanSaved_{false};
    // The session's source as the file-system threads of the last scan
    // start were given it.
    DriveRecord scanDrive_{};
    // The carving thread's way into the store.
    std::unique_ptr<StoreCarveSink> rawSink_;
    // Constructed in this order, destroyed (each joined) in the reverse one.
    QResumeRecoveryThread resumeThread_;
    QThreadScanVolume volumeThread_;
    QRawRecoveryThread rawThread_;
    QFileSysThread fatThread_;
    QExFatThread exFatThread_;
    QNTFSThread ntfsThread_;
    // One writer, so the geometry written last is the one asked for last.
    QThreadPool geometryWriter_;
};
