#pragma once
// Copies a sector range of a drive, a volume or an optical disc into a disk
// image on its own thread: large reads, a finer pass where a read fails
// (unreadable sectors become zeros), progress and texts through signals,
// the 516-byte trailer, and a report of the finished image, which its
// owner adds to the drive list on the GUI thread (AddImageToDrives).
//
// The GUI never waits for a run: Start and SetRange take the lock only to
// store their values, a stop request is set before any lock, no lock is held
// across the copy or a signal, and the destructor requests a stop and joins.
// The run's own state (running, disk full, bad chunk, unreadable sectors,
// the range texts, the image path, the outcome) is kept here and read
// through the accessors.

#include "core/StopToken.h"
#include "devices/DriveRecord.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Source;
class ImageCopier;
class DriveList;

// What one run copies: the source record's copy (with its handle and sector
// size), the sectors [First, End) and the stop of the owner's scan session.
// The copy reads the handle, shared with the session, so it reads what the
// session opened, in its unit, even when the path names another file since.
struct ImagingJob {
    DriveRecord Source;
    uint64_t First = 0;
    uint64_t End = 0;
    QString ImagePath;
    // The user agreed to replace an existing file.
    bool Overwrite = false;
    // Polled beside the thread's own stop; may be null.
    const StopToken* Stop = nullptr;
};

// A finished image as the drive list takes it: a run that created its image
// and wrote its trailer reports one.
struct FinishedImage {
    QString Path;
    uint32_t MediaKind = 0;
    uint64_t SizeBytes = 0;
    QString CreatedOn;
    uint32_t SectorSize = 512;
    uint8_t FileSystemType = 0;
    // Any sector reached the image: only then is a new record added.
    bool AnySectorWritten = false;
};
Q_DECLARE_METATYPE(FinishedImage)

class QCreateImageThread : public QThread {
    Q_OBJECT
public:
    // Chunks per run: the progress ring's maximum.
    static constexpr uint64_t kChunkSteps = 6695;
    // The largest single read, so memory does not grow with the source.
    static constexpr size_t kMaxReadBytes = size_t(4) << 20;
    // Unreadable sectors kept by number; all of them are counted.
    static constexpr int kKeptUnreadable = 10000;

    enum class Outcome { None, Completed, Aborted, Failed };

    explicit QCreateImageThread(QObject* parent = nullptr);
    ~QCreateImageThread() override;

    // The first sector and the end sector (exclusive) as decimal texts, in
    // the source's own sectors; a text that does not convert gives 0.
    void SetRange(const QString& first, const QString& end);
    // Copies the source record and starts a run writing imagePath. The image
    // is created exclusively unless overwrite is set (the user confirmed
    // replacing the file). During a run this is a stop request instead.
    void Start(const DriveRecord* source, const QString& imagePath, bool overwrite = false);
    // Starts a run of job, as Start above; during a run a stop request.
    void Start(const ImagingJob& job);
    // Stops a running copy after its current read; returns at once.
    void RequestStop();

    // Adds the finished image to list, or updates the records that name its
    // path already (the same path imaged twice).
    static void AddImageToList(DriveList& list, const FinishedImage& image);
    // The same on the published drive list; for the GUI thread, which owns
    // the list's edits, never for the imaging thread.
    static void AddImageToDrives(const FinishedImage& image);

    // The moment written into log lines and the trailer (the clock by default).
    void SetClock(std::function<QDateTime()> clock);
    // How a record that came without a handle is opened by its path (a
    // direct-read FileSource by default); a record's own handle is always
    // read instead. Tests hand in a faulty source.
    void SetSourceOpener(std::function<std::shared_ptr<::Source>(const std::string&)> opener);
    // The largest single read (kMaxReadBytes by default); tests make it small
    // to reach chunks larger than one read without a huge source.
    void SetMaxReadBytes(size_t bytes);

    // The run's state.
    bool IsImagingRunning() const { return running_.load(); }
    bool ImageDiskFull() const { return diskFull_.load(); }
    bool BadSectorChunk() const { return badChunk_.load(); }
    uint64_t SectorsWritten() const { return sectorsWritten_.load(); }
    uint64_t UnreadableCount() const { return unreadableCount_.load(); }
    QList<uint64_t> UnreadableSectors() const;
    QString ImageRangeStartText() const;
    QString ImageRangeEndText() const;
    QString CreatedImagePath() const;
    Outcome LastOutcome() const { return outcome_.load(); }
    QString FailureReason() const;

signals:
    void DiskSpaceFullWarning();
    void ShowImageTree();
    void SetLogItemData(QString first, QString second, QString third);
    void MaximumCreateImageProgress();
    void CreateImageDisplayLable(QString sourceName, ulong firstSector, ulong endSector, uint chunkMegabytes);
    void CreateImageProgressValue(ulong counter);
    void CreateImageSectorRead(QString sectorText, QString megabyteText);
    void CreateImageProgressReset();
    void toolBarOptionsForCreateImage_OnAbort();
    void toolBarOptionsForCreateImage_OnSuccess();
    void CreateBadImageProgressValue(uint counter);
    // A run that could not make its image (not created, a write, the
    // trailer or the close failed); it adds no drive record.
    void toolBarOptionsForCreateImage_OnFailure(QString reason);
    // A sector that could not be read and was written as zeros.
    void SectorUnreadable(quint64 sector);
    // The image is complete on disk (finished or stopped); sent before the
    // result signal, so an owner that adds it to the drive list on a queued
    // connection has it there when the result arrives.
    void ImageFinished(FinishedImage image);

protected:
    void run() override;

private:
    friend class ImageCopier;
    struct Run;
    void CreateImage(Run& r);
    void WriteImageTrailer(Run& r);
    void WriteLogHeader(Run& r);
    void WriteStartLog(Run& r);
    void WriteCompletedLog(Run& r);
    void WriteAbortedLog(Run& r);
    void WriteFailedLog(Run& r, const QString& reason);
    void Fail(Run& r, const QString& reason);
    void Launch(const DriveRecord& source, const QString& imagePath, bool overwrite, const StopToken* stop);
    QString LogStamp(Run& r);
    bool Stopping() const;

    QMutex Mutex;
    QWaitCondition WaitCondition;
    DriveRecord Source;  // a copy: a reload of the drive list may free the original
    QString TargetPath;
    QString StartText, EndText;
    bool Overwrite = false;
    std::atomic<const StopToken*> jobStop_{nullptr};  // the owner's session stop, set with the job
    size_t maxReadBytes_ = kMaxReadBytes;
    std::function<QDateTime()> clock_;
    std::function<std::shared_ptr<::Source>(const std::string&)> opener_;

    StopToken stop_;
    std::atomic<bool> running_{false};
    std::atomic<bool> diskFull_{false};
    std::atomic<bool> badChunk_{false};
    std::atomic<uint64_t> sectorsWritten_{0};
    std::atomic<uint64_t> unreadableCount_{0};
    std::atomic<Outcome> outcome_{Outcome::None};
    mutable QMutex stateMutex_;  // the texts and the list below; never held across a signal
    QList<uint64_t> unreadable_;
    QString failure_;
    QString rangeStart_, rangeEnd_, createdPath_;
};
