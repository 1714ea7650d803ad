#include "preview/QPictureThread.h"

#include "core/ThreadEnd.h"
#include "preview/EmbeddedPreview.h"
#include "preview/ExifThumbnail.h"
#include "preview/ImageConvert.h"
#include "preview/PreviewKinds.h"

#include <QFile>
#include <QImageReader>
#include <QMutexLocker>
#include <algorithm>
#include <utility>

QPictureThread::QPictureThread(QObject* parent) : QThread(parent) { qRegisterMetaType<PictureAnswer>(); }

QPictureThread::~QPictureThread()
{
    RequestStop();
    wait();
    MarkJoined(this);
}

void QPictureThread::RequestStop()
{
    stop_.Request();
    jobStop_.Request();
    QMutexLocker lock(&mutex_);
    hasSelection_ = hasFound_ = false;
    slides_.clear();
    thumbnails_.clear();
}

bool QPictureThread::Wake()
{
    // After a stop the thread has ended (or is ending) for good.
    if (stop_.Requested() || active_) return false;
    active_ = true;
    return true;
}

void QPictureThread::StartLoop()
{
    // The last loop has left its work (active_ was clear): only its return is left.
    wait();
    MarkJoined(this);
    start(QThread::LowPriority);
}

void QPictureThread::EndRunningOf(PictureLane lane)
{
    if (running_ && runningLane_ == lane) jobStop_.Request();
}

void QPictureThread::AskSelection(const PictureJob& job)
{
    QMutexLocker lock(&mutex_);
    selection_ = job;
    selection_.Lane = PictureLane::Selection;
    hasSelection_ = true;
    EndRunningOf(PictureLane::Selection);
    if (!Wake()) return;
    lock.unlock();
    StartLoop();
}

void QPictureThread::AskFound(const PictureJob& job)
{
    QMutexLocker lock(&mutex_);
    found_ = job;
    found_.Lane = PictureLane::Found;
    hasFound_ = true;
    if (!Wake()) return;
    lock.unlock();
    StartLoop();
}

void QPictureThread::AskSlide(const PictureJob& job)
{
    QMutexLocker lock(&mutex_);
    slides_.push_front(job);
    slides_.front().Lane = PictureLane::Slide;
    if (!Wake()) return;
    lock.unlock();
    StartLoop();
}

void QPictureThread::AskThumbnails(std::vector<PictureJob> jobs)
{
    QMutexLocker lock(&mutex_);
    thumbnails_.clear();
    bool runningWanted = false;
    for (PictureJob& job : jobs) {
        job.Lane = PictureLane::Thumbnail;
        // The one in progress answers as it is.
        if (running_ && runningLane_ == PictureLane::Thumbnail && runningId_ == job.Item.Id &&
            runningScale_ == job.Scale) {
            runningWanted = true;
            continue;
        }
        thumbnails_.push_back(std::move(job));
    }
    if (!runningWanted) EndRunningOf(PictureLane::Thumbnail);
    if (thumbnails_.empty() || !Wake()) return;
    lock.unlock();
    StartLoop();
}

void QPictureThread::DropLane(PictureLane lane)
{
    QMutexLocker lock(&mutex_);
    switch (lane) {
    case PictureLane::Selection: hasSelection_ = false; break;
    case PictureLane::Found: hasFound_ = false; break;
    case PictureLane::Slide: slides_.clear(); break;
    case PictureLane::Thumbnail: thumbnails_.clear(); break;
    }
    EndRunningOf(lane);
}

size_t QPictureThread::Waiting() const
{
    QMutexLocker lock(&mutex_);
    return size_t(hasSelection_) + size_t(hasFound_) + slides_.size() + thumbnails_.size() + size_t(running_);
}

uint64_t QPictureThread::Answered() const
{
    QMutexLocker lock(&mutex_);
    return answered_;
}

bool QPictureThread::TakeNext(PictureJob& job)
{
    for (auto [has, slot] : {std::pair{&hasSelection_, &selection_}, std::pair{&hasFound_, &found_}}) {
        if (!*has) continue;
        job = std::move(*slot);
        *has = false;
        return true;
    }
    for (std::deque<PictureJob>* lane : {&slides_, &thumbnails_}) {
        if (lane->empty()) continue;
        job = std::move(lane->front());
        lane->pop_front();
        return true;
    }
    return false;
}

namespace {

bool IsJpegName(const QString& name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

// The thumbnail the camera stored in a photo's first bytes, when it is at
// least as large as the icon: the photo is then neither copied whole nor
// decoded. Only for a file in use: a deleted file's later clusters may hold
// another file's data by now, which its own stored thumbnail would hide.
QImage StoredThumbnail(const PreviewPlace& place, const PictureJob& job, const FoundFileInfo& item)
{
    // A picture the record knows (a RAW file's, a large preview) is the copy's own answer.
    if (!job.Decode.isValid() || job.Convert || item.IsDeleted || !IsJpegName(job.Name) ||
        item.EmbeddedImageOffset[0] || item.EmbeddedImageOffset[1])
        return QImage();
    const QByteArray head =
        ReadFileHead(job.Readers, job.ReaderCode, item, std::min<uint64_t>(item.Size, kExifHeadBytes));
    uint64_t offset = 0, length = 0;
    if (place.Stopping() || !FindExifThumbnail(ByteView(head.constData(), size_t(head.size())), offset, length))
        return QImage();
    QImage thumb = QImage::fromData(reinterpret_cast<const uchar*>(head.constData()) + offset, int(length), "JPEG");
    if (thumb.width() < job.Decode.width() || thumb.height() < job.Decode.height()) return QImage();
    return thumb;
}

}  // namespace

PictureAnswer QPictureThread::Make(const PictureJob& job)
{
    PictureAnswer answer;
    answer.Lane = job.Lane;
    answer.Ticket = job.Ticket;
    answer.Id = job.Item.Id;
    answer.Scale = job.Scale;
    FoundFileInfo item = job.Item;
    PreviewPlace place = job.Place;
    place.AlsoStop = &jobStop_;
    // A newer request waits for one read at most: 1 MiB at a time.
    place.CopyStepBytes = uint64_t(1) << 20;
    QImage image;
    if (job.ReaderCode) {
        image = StoredThumbnail(place, job, item);
        const QString path = image.isNull() && !place.Stopping()
                                 ? ExtractFileToTemp(place, job.Readers, job.ReaderCode, item, item.Size, job.Name)
                                 : QString();
        // A stopped copy is short: not worth a decode.
        if (!path.isEmpty() && place.Stopping()) {
            QFile::remove(path);
        } else if (!path.isEmpty()) {
            if (job.Convert && IsPreviewableImage(job.Name)) {
                image = ConvertAndLoad(path);
            } else if (job.Decode.isValid()) {
                QImageReader reader(path);
                reader.setScaledSize(job.Decode);
                image = reader.read();
            } else {
                image = LoadAndDelete(path);
            }
            QFile::remove(path);
        }
        std::copy(std::begin(item.EmbeddedImageOffset), std::end(item.EmbeddedImageOffset), answer.EmbeddedImageOffset);
        std::copy(std::begin(item.EmbeddedImageLength), std::end(item.EmbeddedImageLength), answer.EmbeddedImageLength);
    } else if (PlanEmbeddedRead(item, job.CdMode).TooLarge) {
        answer.TooLarge = true;
    } else {
        const QByteArray bytes = ReadEmbeddedPicture(place, job.Source.get(), item, job.Name, job.CdMode);
        if (!jobStop_.Requested()) image = LoadPreviewBytes(place, item.Id, job.Name, bytes, job.Convert);
    }
    // Scaled here, so that the window only wraps a small picture.
    if (!image.isNull() && job.Scale.isValid()) {
        image = image.scaled(job.Scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (!image.isNull() && job.Fit.isValid() &&
               (image.width() > job.Fit.width() || image.height() > job.Fit.height())) {
        image = image.scaled(job.Fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    answer.Image = image;
    return answer;
}

void QPictureThread::run()
{
    const RunEndMark ended(this);
    for (;;) {
        PictureJob job;
        {
            QMutexLocker lock(&mutex_);
            if (stop_.Requested() || !TakeNext(job)) {
                active_ = false;
                return;
            }
            running_ = true;
            runningLane_ = job.Lane;
            runningId_ = job.Item.Id;
            runningScale_ = job.Scale;
            jobStop_.Reset();
        }
        PictureAnswer answer = Make(job);
        bool superseded = false;
        {
            QMutexLocker lock(&mutex_);
            running_ = false;
            superseded = jobStop_.Requested();
            if (!superseded) ++answered_;
        }
        // A job ended early read only part of its picture: no answer of it.
        if (!superseded) emit PictureReady(std::move(answer));
    }
}
