#pragma once
// The running preview of a FAT, exFAT or NTFS scan: one photo at a time,
// asked for by the found-item store on the GUI thread, is copied into the
// preview folder by its reader, converted in safe mode, loaded and handed
// to the results window as an image. The scan never waits for it: a
// request made while a preview runs is dropped.

#include "preview/PreviewExtract.h"

#include <QImage>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <functional>

class FoundItemStore;

class QPreviewThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~QPreviewThread() override;

    // The store the requests name items of (not owned).
    void SetStore(FoundItemStore* store) { store_ = store; }
    // Where the files go and which readers copy them; set before a start.
    PreviewPlace Place;
    PreviewReaders Readers;
    // Whether "CovertThumbPreview" is on, asked at each run; null: off.
    std::function<bool()> ConvertSetting;

    // Starts a preview of the item at low priority; dropped while one runs.
    // Readers: kReaderFat, kReaderNtfs, kReaderExFat. GUI thread.
    void Start(qint64 id, int readerCode);

signals:
    void SetPixmap(QImage image);

protected:
    void run() override;

private:
    QMutex mutex_;
    FoundItemStore* store_ = nullptr;
    qint64 id_ = 0;
    int readerCode_ = 0;
};
