#pragma once
// The pictures of found items that the results window shows (the selection's
// preview, the cover flow's slides, the icon view's thumbnails), read and
// decoded on this thread so that the window's event loop never waits for a
// device or a decoder. The window copies the item's record into each job on
// its own thread; the answer comes back by a queued signal.
//
// Jobs wait in four lanes, taken in this order: the selection and the photo
// a scan just found (one slot each, the newest replaces an older one), the
// slides (newest first) and the thumbnails (the rows of the newest view, top
// first; a new view replaces the old list). A job superseded while it runs is ended at its next chunk
// and gives no answer. The lock guards the lanes only: it is never held
// across a read, a decode or an emit.

#include "core/StopToken.h"
#include "platform/SourceHandle.h"
#include "preview/PreviewExtract.h"
#include "store/FoundFileInfo.h"

#include <QImage>
#include <QMetaType>
#include <QMutex>
#include <QSize>
#include <QThread>
#include <deque>
#include <vector>

enum class PictureLane : int { Selection = 0, Found = 1, Slide = 2, Thumbnail = 3 };

struct PictureJob {
    PictureLane Lane = PictureLane::Thumbnail;
    uint64_t Ticket = 0;  // the asker's, sent back with the answer
    FoundFileInfo Item;   // a copy: the store goes on filling meanwhile
    QString Name;         // up to its NUL
    // A FAT, exFAT or NTFS file is copied out by its reader (kReaderFat,
    // kReaderExFat, kReaderNtfs); with 0 the embedded picture (or the first
    // bytes) of a carved or HFS file is read from Source.
    int ReaderCode = 0;
    PreviewReaders Readers;
    // The scan's source, shared: the job keeps it open even when the
    // session drops it meanwhile.
    SourceHandle Source;
    bool CdMode = false;
    bool Convert = false;  // safe mode: through a full conversion first
    // Its Stop is the asker's; the thread adds its own.
    PreviewPlace Place;
    // A copied file decoded straight to this size (a photo's decoder skips
    // most of its work for a small picture); invalid: at its own size.
    QSize Decode;
    // Then scaled to Scale (aspect ratio ignored), or fitted into Fit
    // (aspect ratio kept) when larger; invalid: as decoded.
    QSize Scale;
    QSize Fit;
};

struct PictureAnswer {
    PictureLane Lane = PictureLane::Thumbnail;
    uint64_t Ticket = 0;
    int64_t Id = 0;
    QImage Image;           // null when nothing decoded
    QSize Scale;            // the job's
    bool TooLarge = false;  // an embedded read over the cap: nothing read
    // The embedded pictures the copy found in a camera RAW file's first
    // sector, for the store's record.
    uint64_t EmbeddedImageOffset[2] = {0, 0};
    uint32_t EmbeddedImageLength[2] = {0, 0};
};
Q_DECLARE_METATYPE(PictureAnswer)

class QPictureThread : public QThread {
    Q_OBJECT
public:
    explicit QPictureThread(QObject* parent = nullptr);
    // Ends the job in progress at its next chunk and joins.
    ~QPictureThread() override;

    // The selection's picture; replaces a waiting one, and ends one in
    // progress. Starts the thread when needed.
    void AskSelection(const PictureJob& job);
    // A photo the scan found, for the running preview; replaces a waiting one.
    void AskFound(const PictureJob& job);
    // A slide's picture, served before the slides asked earlier.
    void AskSlide(const PictureJob& job);
    // The thumbnails of the view as it is now, top row first: replaces the
    // waiting list, and ends the one in progress unless it is in the list.
    void AskThumbnails(std::vector<PictureJob> jobs);
    // Drops a lane's waiting jobs and ends its job in progress.
    void DropLane(PictureLane lane);

    // Ends the job in progress and drops every waiting one; the thread
    // then ends and takes no more jobs. Sets the stop before any lock and
    // returns at once.
    void RequestStop();
    bool StopRequested() const { return stop_.Requested(); }
    // Jobs waiting, the one in progress included.
    size_t Waiting() const;
    // Answers sent so far.
    uint64_t Answered() const;

signals:
    void PictureReady(PictureAnswer answer);

protected:
    void run() override;

private:
    PictureAnswer Make(const PictureJob& job);
    // Under the lock: the next job, by lane order.
    bool TakeNext(PictureJob& job);
    // Under the lock: ends the job in progress when it is of lane.
    void EndRunningOf(PictureLane lane);
    // Under the lock: whether a run loop is to be started for the new job
    // (none is taking jobs, and no stop was asked).
    bool Wake();
    // Without the lock: starts the run loop, which ends when no job is left.
    void StartLoop();

    StopToken stop_;
    StopToken jobStop_;     // the job in progress: superseded or stopping
    mutable QMutex mutex_;  // the fields below; held only to copy them
    bool hasSelection_ = false;
    PictureJob selection_;
    bool hasFound_ = false;
    PictureJob found_;
    std::deque<PictureJob> slides_;
    std::deque<PictureJob> thumbnails_;
    bool active_ = false;   // a run loop is taking jobs
    bool running_ = false;  // a job is in progress
    PictureLane runningLane_ = PictureLane::Thumbnail;
    int64_t runningId_ = 0;
    QSize runningScale_;
    uint64_t answered_ = 0;
};
