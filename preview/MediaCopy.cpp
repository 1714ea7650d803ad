#include "preview/MediaCopy.h"

#include "carving/RawFileSys.h"
#include "core/ThreadEnd.h"
#include "platform/FileOps.h"
#include "save/FileSaver.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <unistd.h>

namespace {

// The savers' camera-movie walks, into the place's folder under the
// movie's own name ("-" first on a fixed disk, where the run is taken as it lies).
QString CopyCameraMovie(const MediaCopyRequest& r, const StopToken* stop)
{
    if (r.Place.Stopping()) return QString();
    QString name = r.Name;
    name.remove(QRegularExpression(QStringLiteral("[:,?@]")));
    if (name.size() < 16) name.prepend(QStringLiteral("0000000"));
    if (!r.Removable) name.prepend(u'-');
    QDir().mkdir(r.Place.Folder);
    const int dir = OpenOrMakeFolder(r.Place.Folder);
    if (dir < 0) return QString();
    FileSaver saver;
    saver.Stop = stop ? stop : r.Place.Stop;
    // A carved Start counts the carving unit, whatever the source's sectors
    // are, as when the movie is saved.
    saver.SourceSectorSize = RawFileSys::CarvingUnit(r.CdMode);
    FoundFileInfo copy = r.Item;
    const SaveFolder folder{dir, r.Place.Folder};
    if (r.Removable) saver.SaveSplitCameraMovie(copy, r.Source.get(), folder);
    else saver.SaveContiguousMovie(copy, r.Source.get(), folder);
    ::close(dir);
    const QString made = saver.LastOutcome().Name;
    if (made.isEmpty()) return QString();
    const QString path = r.Place.Folder + u'/' + CleanComponent(name);
    QFile::remove(path);
    if (!QFile::rename(r.Place.Folder + u'/' + made, path)) {
        QFile::remove(r.Place.Folder + u'/' + made);
        return QString();
    }
    return path;
}

}  // namespace

QString MakeMediaCopy(const MediaCopyRequest& r, const StopToken* own)
{
    PreviewPlace place = r.Place;
    place.AlsoStop = own;
    switch (r.How) {
    case MediaCopyRequest::Way::FileSystem: {
        FoundFileInfo item = r.Item;
        return ExtractFileToTemp(place, r.Readers, r.ReaderCode, item, r.Length, r.Name);
    }
    case MediaCopyRequest::Way::Sectors:
        return CopySectorsToFile(place, r.Source.get(), r.CdMode, r.Item.Start, r.Length, r.Name);
    case MediaCopyRequest::Way::CameraMovie: return CopyCameraMovie(r, own);
    case MediaCopyRequest::Way::None: break;
    }
    return QString();
}

QMediaCopyThread::~QMediaCopyThread()
{
    quit_ = true;
    wanted_ = 0;
    stop_.Request();
    wait();
    MarkJoined(this);
    for (const QString& path : std::as_const(unclaimed_)) QFile::remove(path);
}

void QMediaCopyThread::Claim(const QString& path)
{
    QMutexLocker lock(&mutex_);
    unclaimed_.removeOne(path);
}

void QMediaCopyThread::Ask(quint64 ticket, const MediaCopyRequest& request)
{
    wanted_ = ticket;
    {
        QMutexLocker lock(&mutex_);
        request_ = request;
        ticket_ = ticket;
        pending_ = true;
        // The running loop drops its copy and takes this one next.
        if (active_) {
            stop_.Request();
            return;
        }
        active_ = true;
    }
    // The last loop has left its work (active_ was clear): only its return is left.
    wait();
    MarkJoined(this);
    stop_.Reset();
    start(QThread::LowPriority);
}

void QMediaCopyThread::Drop()
{
    wanted_ = 0;
    stop_.Request();
    QMutexLocker lock(&mutex_);
    pending_ = false;
    request_ = MediaCopyRequest();
}

void QMediaCopyThread::run()
{
    const RunEndMark ended(this);
    for (;;) {
        MediaCopyRequest r;
        quint64 ticket = 0;
        {
            QMutexLocker lock(&mutex_);
            if (!pending_ || quit_) {
                pending_ = false;
                active_ = false;
                return;
            }
            r = std::move(request_);
            request_ = MediaCopyRequest();
            ticket = ticket_;
            pending_ = false;
            // Under the lock: a later Ask's stop is meant for this copy.
            stop_.Reset();
        }
        ++taken_;
        const QString path = MakeMediaCopy(r, &stop_);
        // Stopped for a newer request, a Drop or the end: nobody wants it.
        if (quit_ || wanted_.load() != ticket) {
            if (!path.isEmpty()) QFile::remove(path);
            continue;
        }
        ++answered_;
        if (!path.isEmpty()) {
            QMutexLocker lock(&mutex_);
            unclaimed_.append(path);
        }
        emit Copied(ticket, path);
    }
}
