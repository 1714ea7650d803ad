#pragma once
// The running preview of a FAT, exFAT or NTFS scan: one photo at a time,
// asked for by the found-item store on the GUI thread, is copied into the
// preview folder by its reader, converted in safe mode, loaded and handed
// to the results window as an image. The scan never waits for it. A
// request made while a preview runs waits in one slot (the newest replaces
// an older one) and is answered next. The lock guards the request and the
// last picture only: it is never held across the copy, the decode or an
// emit, so Start returns at once on any thread.

#include "core/StopToken.h"
#include "preview/PreviewExtract.h"

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QThread>
#include <functional>

class FoundItemStore;

class QPreviewThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    // Stops the copy in progress and joins.
    ~QPreviewThread() override;

    // The store the requests name items of (not owned).
    void SetStore(FoundItemStore* store);
    // Where the files go and which readers copy them; each Start takes a
    // copy. The place's stop is replaced by the thread's own.
    PreviewPlace Place;
    PreviewReaders Readers;
    // Whether "CovertThumbPreview" is on, asked at each run; null: off.
    std::function<bool()> ConvertSetting;
    // The label the picture goes into: a larger picture is fitted inside
    // it, less a pixel each side, here rather than on the GUI thread.
    // Invalid: sent at its own size.
    QSize FitInto;

    // Asks for a preview of the item; starts the thread at low priority
    // when it is idle. Readers: kReaderFat, kReaderNtfs, kReaderExFat.
    void Start(qint64 id, int readerCode);
    // Ends the copy in progress at its next cluster and drops a waiting
    // request; takes no lock and returns at once. The next Start clears it.
    void RequestStop() { stop_.Request(); }
    bool StopRequested() const { return stop_.Requested(); }
    // The last picture sent, and how many requests were answered so far.
    QImage LastImage() const;
    uint64_t Answered() const;

signals:
    void SetPixmap(QImage image);

protected:
    void run() override;

private:
    struct Request {
        qint64 Id = 0;
        int ReaderCode = 0;
        PreviewPlace Place;
        PreviewReaders Readers;
        std::function<bool()> Convert;
        QSize FitInto;
    };
    QImage Make(const Request& request);

    StopToken stop_;
    mutable QMutex mutex_;  // the fields below; held only to copy them
    FoundItemStore* store_ = nullptr;
    Request request_;
    bool pending_ = false;
    bool active_ = false;  // a run loop is taking requests
    QImage last_;
    uint64_t answered_ = 0;
};
