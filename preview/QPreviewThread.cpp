/*
 * Start puts a request, with copies of the public settings, into a single slot and launches a loop
 * only when none is active. The loop empties the slot and passes the request to Make, which looks
 * up the record, extracts the file, loads it and shrinks it. The result is then kept as the last
 * picture and emitted. The pending and active flags change only under the mutex, so Start and an
 * ending loop agree on who serves a request.
 */
#include "preview/QPreviewThread.h"

#include "core/ThreadEnd.h"
#include "preview/ImageConvert.h"
#include "preview/PreviewExtract.h"
#include "preview/PreviewKinds.h"
#include "store/FoundItemStore.h"

#include <QFile>
#include <QMutexLocker>
#include <algorithm>

QPreviewThread::~QPreviewThread()
{
    RequestStop();
    wait();
    MarkJoined(this);
}

void QPreviewThread::SetStore(FoundItemStore* store)
{
    QMutexLocker lock(&mutex_);
    store_ = store;
}

void QPreviewThread::Start(qint64 id, int readerCode)
{
    {
        QMutexLocker lock(&mutex_);
        request_ = {id, readerCode, Place, Readers, ConvertSetting, FitInto};
        pending_ = true;
        // The running loop takes it after its current preview.
        if (active_) return;
        active_ = true;
    }
    // The last loop has left its work (active_ was clear): only its return is left.
    wait();
    MarkJoined(this);
    stop_.Reset();
    start(QThread::LowPriority);
}

QImage QPreviewThread::LastImage() const
{
    QMutexLocker lock(&mutex_);
    return last_;
}

uint64_t QPreviewThread::Answered() const
{
    QMutexLocker lock(&mutex_);
    return answered_;
}

QImage QPreviewThread::Make(const Request& r)
{
    FoundFileInfo record;
    FoundItemStore* store = nullptr;
    {
        QMutexLocker lock(&mutex_);
        store = store_;
    }
    // A copy under the store's lock: the scan goes on adding meanwhile.
    if (!store || !store->CopyItem(r.Id, record)) return QImage();
    QString name = record.Name.toString().left(255);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    PreviewPlace place = r.Place;
    place.Stop = &stop_;
    const QString path = ExtractFileToTemp(place, r.Readers, r.ReaderCode, record, record.Size, name);
    if (path.isEmpty()) return QImage();
    const bool convert = r.Convert && r.Convert();
    QImage image = convert && IsPreviewableImage(name) ? ConvertAndLoad(path) : LoadAndDelete(path);
    QFile::remove(path);
    const QSize fit = r.FitInto;
    // A 4000 x 3000 picture for a 200 x 150 label is fitted into 198 x 148 and becomes 197 x 148.
    // A null image has zero width and passes through. The floor of 1 keeps a tiny label from
    // giving an empty size.
    if (fit.isValid() && (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(std::max(1, fit.width() - 2), std::max(1, fit.height() - 2), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

void QPreviewThread::run()
{
    const RunEndMark ended(this);
    for (;;) {
        Request r;
        {
            QMutexLocker lock(&mutex_);
            // Checked and cleared under one lock, so a new request is never left to a loop that is
            // leaving.
            if (!pending_ || stop_.Requested()) {
                pending_ = false;
                active_ = false;
                return;
            }
            r = request_;
            pending_ = false;
        }
        const QImage image = Make(r);
        if (stop_.Requested()) continue;  // a stopped copy is short: no picture of it
        {
            QMutexLocker lock(&mutex_);
            // A failed load counts as answered but keeps the previous picture.
            ++answered_;
            if (!image.isNull()) last_ = image;
        }
        if (!image.isNull()) emit SetPixmap(image);
    }
}
