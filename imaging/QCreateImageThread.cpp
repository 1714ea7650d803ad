#include "imaging/QCreateImageThread.h"

#include "core/ThreadEnd.h"
#include "devices/DiskImageTrailer.h"
#include "devices/DriveList.h"
#include "platform/Source.h"
#include "platform/SourceHandle.h"

#include <QFile>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

uint64_t ToSector(const QString& text)
{
    bool ok = false;
    qulonglong v = text.trimmed().toULongLong(&ok, 10);
    return ok ? v : 0;
}

// A page, or a whole sector where sectors are larger: what direct reads need.
size_t BufferAlignment(uint32_t unit)
{
    const bool powerOfTwo = unit && !(unit & (unit - 1));
    return powerOfTwo && unit > 4096 ? unit : 4096;
}

QString ErrnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The header line's label for the source record.
QString SourceLabel(const DriveRecord& r)
{
    if (r.IsLogicalVolume != 0) return QStringLiteral("Logical Volume : ");
    switch (r.Kind) {
    case kKindDrive: return QStringLiteral("Physical Drive : ");
    case kKindCd: return QStringLiteral("CD : ");
    case kKindImageFixed: return QStringLiteral("Physical Drive Image : ");
    case kKindImageOptical: return QStringLiteral("CD Image : ");
    default: return {};
    }
}

// Writes the image behind the reads on a thread of its own: the reader
// fills one buffer while the previous ones are written, each in one large
// request at the end of what went before. A failed or short write ends the
// writing; the bytes written before it stay counted.
class ImageWriter {
public:
    ImageWriter(int fd, size_t bufferBytes, size_t alignment, std::atomic<uint64_t>& written)
        : fd_(fd), written_(written)
    {
        for (int i = 0; i < kBuffers; ++i) {
            buffers_.emplace_back(bufferBytes, alignment);
            free_.push_back(buffers_.back().data());
        }
        thread_ = std::thread([this] { Loop(); });
    }
    ~ImageWriter() { Finish(); }
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    // A buffer to fill, once one is free.
    uint8_t* Take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty(); });
        uint8_t* b = free_.back();
        free_.pop_back();
        return b;
    }
    // Queues the first bytes of a taken buffer for writing (none: it is
    // only given back).
    void Submit(uint8_t* buffer, uint64_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({buffer, bytes});
        changed_.notify_all();
    }
    // Waits until all queued bytes are written, or the writing failed.
    void Finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable()) return;
            ending_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    // The errno of the write that failed; 0 while none has.
    int Error() const { return error_.load(); }

private:
    static constexpr int kBuffers = 3;
    struct Job {
        uint8_t* Buffer;
        uint64_t Bytes;
    };
    void Loop()
    {
        for (;;) {
            Job job{};
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
                if (queue_.empty()) return;
                job = queue_.front();
                queue_.pop_front();
            }
            if (!error_.load()) WriteAll(job.Buffer, job.Bytes);
            std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(job.Buffer);
            changed_.notify_all();
        }
    }
    void WriteAll(const uint8_t* p, uint64_t bytes)
    {
        uint64_t done = 0;
        while (done < bytes) {
            const uint64_t at = offset_ + done;
            ssize_t w = ::pwrite(fd_, p + done, static_cast<size_t>(bytes - done), static_cast<off_t>(at));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                offset_ += done;
                written_ = offset_;
                error_ = w < 0 ? errno : ENOSPC;
                return;
            }
            done += static_cast<uint64_t>(w);
        }
        offset_ += done;
        written_ = offset_;
    }

    const int fd_;
    std::atomic<uint64_t>& written_;  // bytes on the image, for the reader
    uint64_t offset_ = 0;             // the writer's own
    std::atomic<int> error_{0};
    std::vector<AlignedBuffer> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t*> free_;
    std::deque<Job> queue_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace

struct QCreateImageThread::Run {
    DriveRecord Src;
    QString Target, StartText, EndText;
    bool Overwrite = false;
    std::function<std::shared_ptr<::Source>(const std::string&)> Opener;
    size_t MaxReadBytes = QCreateImageThread::kMaxReadBytes;
    // The run's copy of the clock and the moment of its latest log line.
    std::function<QDateTime()> Clock;
    QDateTime LogTime;
    QString ImagePath;
    uint32_t UnitSize = 512;
    int Fd = -1;  // the image file, -1 when none was created
    bool Failed = false;
    QString Reason;
};

// The copy loop of one run: reads of whole chunks (several small chunks at
// once, a large chunk in pieces), never more than kMaxReadBytes at a time; a
// read that fails or comes back short is retried chunk by chunk, then in
// 64 KiB blocks, then sector by sector, so each unreadable sector costs few
// failing reads and becomes exactly one sector of zeros. The sector reads
// go the reading path's revisit way: a sector it skipped in a run of bad
// ones is read then, one it knows bad is not read again.
class ImageCopier {
public:
    ImageCopier(QCreateImageThread& t, QCreateImageThread::Run& r, ::Source& in, uint64_t chunk)
        : t_(t), r_(r), in_(in), u_(r.UnitSize), chunk_(chunk),
          maxSectors_(std::max<uint64_t>(1, r.MaxReadBytes / r.UnitSize)),
          blockSectors_(std::clamp<uint64_t>((uint64_t(64) << 10) / r.UnitSize, 1, maxSectors_)),
          groupChunks_(chunk <= maxSectors_ ? maxSectors_ / chunk : 1),
          writer_(r.Fd, static_cast<size_t>(std::min(chunk, maxSectors_) * groupChunks_ * r.UnitSize),
                  BufferAlignment(r.UnitSize), writtenBytes_)
    {}

    // Copies [first, first + count); counter is the progress counter. The
    // image is whole on return: every byte read is written, or the writing
    // failed and the run says so.
    void Copy(uint64_t first, uint64_t end, uint64_t count, ulong& counter)
    {
        cur_ = writer_.Take();
        CopyRange(first, end, count, counter);
        writer_.Submit(cur_, pending_);
        cur_ = nullptr;
        pending_ = 0;
        writer_.Finish();
        t_.sectorsWritten_ = writtenBytes_.load() / u_;
        if (writer_.Error()) ReportWriteFailure();
    }

private:
    void CopyRange(uint64_t first, uint64_t end, uint64_t count, ulong& counter)
    {
        uint64_t cur = first, remaining = count;
        while (remaining) {
            // One read for a group of small chunks; chunks inside its good
            // part need no read of their own.
            uint64_t groupGood = 0;
            const uint64_t groupSectors = chunk_ <= maxSectors_ ? std::min(groupChunks_ * chunk_, remaining) : 0;
            NextBuffer();
            if (groupSectors) groupGood = ReadGood(cur, groupSectors, cur_);
            for (uint64_t i = 0; remaining && (i == 0 || i < groupChunks_); ++i) {
                const uint64_t n = std::min(chunk_, remaining);
                const bool last = n == remaining;
                bool bad = false;
                bool writeOk = true;
                if (groupSectors) {
                    uint8_t* p = cur_ + i * chunk_ * u_;
                    uint64_t done = n;
                    if (i * chunk_ + n > groupGood) {
                        const uint64_t good = ReadGood(cur, n, p);
                        if (good < n) {
                            bad = true;
                            done = FinePass(cur, good, n, p);
                        }
                    }
                    writeOk = Write(p, done * u_);
                    Done(cur, n);
                } else {
                    bad = CopyLargeChunk(cur, n, writeOk);
                }
                if (bad) {
                    t_.badChunk_ = true;
                    emit t_.CreateBadImageProgressValue(uint(counter++));
                }
                const QString sectorText = last ? QStringLiteral("Reading Sector  %1  of  %2").arg(cur + n).arg(end)
                                                : QStringLiteral("Reading Sector  %1 of  %2").arg(cur).arg(end);
                emit t_.CreateImageSectorRead(
                    sectorText, QStringLiteral("Processed %1 MB of %2MB").arg(cur / 2048).arg(end / 2048));
                if (!bad) emit t_.CreateImageProgressValue(counter++);
                remaining -= n;
                if (!writeOk) return;
                if (!remaining) return;
                cur += n;
                if (t_.Stopping()) return;
            }
        }
    }

    // The buffer filled so far goes to the writer and the next one is
    // taken, unless nothing was put in it yet.
    void NextBuffer()
    {
        if (!pending_) return;
        writer_.Submit(cur_, pending_);
        pending_ = 0;
        cur_ = writer_.Take();
    }

    // Whole good sectors of a read of k sectors at s into p (the rest zero).
    uint64_t ReadGood(uint64_t s, uint64_t k, uint8_t* p)
    {
        if (s > UINT64_MAX / u_) {
            std::memset(p, 0, static_cast<size_t>(k * u_));
            return 0;
        }
        const int64_t n = in_.ReadAt(s * u_, p, static_cast<size_t>(k * u_));
        if (n <= 0) return 0;
        const uint64_t whole = static_cast<uint64_t>(n) / u_;
        // A partly good sector is not good: its tail must be zero, not stale.
        if (whole < k) std::memset(p + whole * u_, 0, static_cast<size_t>((k - whole) * u_));
        return std::min(whole, k);
    }

    // Sector s into p, read around a failure; false when it is unreadable
    // (then zeros).
    bool ReadOne(uint64_t s, uint8_t* p)
    {
        if (s > UINT64_MAX / u_) {
            std::memset(p, 0, u_);
            return false;
        }
        return in_.ReadAround(s * u_, p, u_) == 0;
    }

    // The k sectors at s are in the image: their cached pages will not be
    // read again, so a copy of a whole disk does not fill the page cache.
    void Done(uint64_t s, uint64_t k)
    {
        if (k && s <= UINT64_MAX / u_ && k <= (UINT64_MAX - s * u_) / u_) (void)in_.AdviseDontNeed(s * u_, k * u_);
    }

    // Fills sectors good..k of the k at s (the first good are in place) in
    // 64 KiB blocks, and sector by sector inside a block that fails.
    // Returns the sectors in place: k, or fewer when a stop came first.
    uint64_t FinePass(uint64_t s, uint64_t good, uint64_t k, uint8_t* p)
    {
        // A read that came back with good sectors stopped at the failing one:
        // its block goes sector by sector at once.
        bool failureKnown = good > 0;
        for (uint64_t at = good; at < k;) {
            const uint64_t m = std::min(blockSectors_, k - at);
            const uint64_t ok = failureKnown ? 0 : ReadGood(s + at, m, p + at * u_);
            failureKnown = false;
            for (uint64_t q = at + ok; q < at + m; ++q) {
                if (t_.Stopping()) return q;
                if (!ReadOne(s + q, p + q * u_)) Unreadable(s + q);
            }
            at += m;
        }
        return k;
    }

    // A chunk larger than one read, in pieces; false when every piece read
    // whole. writeOk turns false when a write fails.
    bool CopyLargeChunk(uint64_t s, uint64_t n, bool& writeOk)
    {
        bool bad = false;
        for (uint64_t at = 0; at < n;) {
            const uint64_t m = std::min(maxSectors_, n - at);
            NextBuffer();
            uint8_t* p = cur_;
            const uint64_t good = ReadGood(s + at, m, p);
            uint64_t done = m;
            if (good < m) {
                bad = true;
                done = FinePass(s + at, good, m, p);
            }
            if (!Write(p, done * u_)) {
                writeOk = false;
                return bad;
            }
            Done(s + at, done);
            at += done;
            if (done < m || t_.Stopping()) break;
        }
        return bad;
    }

    void Unreadable(uint64_t sector)
    {
        t_.unreadableCount_.fetch_add(1);
        {
            QMutexLocker lock(&t_.stateMutex_);
            if (t_.unreadable_.size() < QCreateImageThread::kKeptUnreadable) t_.unreadable_.append(sector);
        }
        emit t_.SectorUnreadable(sector);
    }

    // Queues bytes of the current buffer (at p inside it) behind the data
    // queued so far; false once a write has failed, which is then reported.
    bool Write(const uint8_t* p, uint64_t bytes)
    {
        if (writer_.Error()) {
            ReportWriteFailure();
            return false;
        }
        uint8_t* at = cur_ + pending_;
        if (p != at) std::memmove(at, p, static_cast<size_t>(bytes));
        pending_ += bytes;
        t_.sectorsWritten_ = writtenBytes_.load() / u_;
        return true;
    }

    void ReportWriteFailure()
    {
        t_.sectorsWritten_ = writtenBytes_.load() / u_;
        t_.Fail(r_, QStringLiteral("Writing the image failed: %1").arg(ErrnoText(writer_.Error())));
        t_.diskFull_ = true;
    }

    QCreateImageThread& t_;
    QCreateImageThread::Run& r_;
    ::Source& in_;
    const uint32_t u_;
    const uint64_t chunk_;
    const uint64_t maxSectors_;
    const uint64_t blockSectors_;
    const uint64_t groupChunks_;
    std::atomic<uint64_t> writtenBytes_{0};  // of the data region, as the writer reports them
    ImageWriter writer_;
    uint8_t* cur_ = nullptr;  // the buffer being filled
    uint64_t pending_ = 0;    // its bytes queued so far
};

QCreateImageThread::QCreateImageThread(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<FinishedImage>();
    clock_ = [] { return QDateTime::currentDateTime(); };
    opener_ = [](const std::string& path) -> std::shared_ptr<::Source> {
        return FileSource::Open(path, SourceReadMode::Direct);
    };
}

QCreateImageThread::~QCreateImageThread()
{
    RequestStop();
    wait();
    MarkJoined(this);
}

void QCreateImageThread::SetRange(const QString& first, const QString& end)
{
    QMutexLocker lock(&Mutex);
    StartText = first;
    EndText = end;
}

void QCreateImageThread::SetClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&Mutex);
    clock_ = std::move(clock);
}

void QCreateImageThread::SetSourceOpener(std::function<std::shared_ptr<::Source>(const std::string&)> opener)
{
    QMutexLocker lock(&Mutex);
    opener_ = std::move(opener);
}

void QCreateImageThread::SetMaxReadBytes(size_t bytes)
{
    QMutexLocker lock(&Mutex);
    maxReadBytes_ = bytes ? bytes : kMaxReadBytes;
}

void QCreateImageThread::RequestStop()
{
    stop_.Request();  // polled by the copy: set before any lock is taken
    QMutexLocker lock(&Mutex);
    WaitCondition.wakeAll();
}

bool QCreateImageThread::Stopping() const
{
    const StopToken* session = jobStop_.load();
    return stop_.Requested() || (session && session->Requested());
}

void QCreateImageThread::Start(const DriveRecord* source, const QString& imagePath, bool overwrite)
{
    Launch(source ? *source : DriveRecord{}, imagePath, overwrite, nullptr);
}

void QCreateImageThread::Start(const ImagingJob& job)
{
    if (!isRunning()) SetRange(QString::number(job.First), QString::number(job.End));
    Launch(job.Source, job.ImagePath, job.Overwrite, job.Stop);
}

void QCreateImageThread::Launch(const DriveRecord& source, const QString& imagePath, bool overwrite,
                                const StopToken* stop)
{
    if (isRunning()) {
        // A run is under way: this call is a stop request.
        RequestStop();
        return;
    }
    {
        QMutexLocker lock(&Mutex);
        Source = source;
        Source.Next = nullptr;
        TargetPath = imagePath;
        Overwrite = overwrite;
    }
    wait();  // a thread that has just left run() is finished at once
    MarkJoined(this);
    jobStop_ = stop;
    stop_.Reset();
    start(QThread::LowPriority);
}

QList<uint64_t> QCreateImageThread::UnreadableSectors() const
{
    QMutexLocker lock(&stateMutex_);
    return unreadable_;
}

QString QCreateImageThread::ImageRangeStartText() const
{
    QMutexLocker lock(&stateMutex_);
    return rangeStart_;
}

QString QCreateImageThread::ImageRangeEndText() const
{
    QMutexLocker lock(&stateMutex_);
    return rangeEnd_;
}

QString QCreateImageThread::CreatedImagePath() const
{
    QMutexLocker lock(&stateMutex_);
    return createdPath_;
}

QString QCreateImageThread::FailureReason() const
{
    QMutexLocker lock(&stateMutex_);
    return failure_;
}

void QCreateImageThread::Fail(Run& r, const QString& reason)
{
    if (r.Failed) return;  // the first reason is the one that matters
    r.Failed = true;
    r.Reason = reason;
    QMutexLocker lock(&stateMutex_);
    failure_ = reason;
}

QString QCreateImageThread::LogStamp(Run& r)
{
    r.LogTime = r.Clock ? r.Clock() : QDateTime::currentDateTime();
    return r.LogTime.date().toString(Qt::TextDate) + QLatin1Char(',') +
           r.LogTime.time().toString(QStringLiteral("HH:mm:ss"));
}

void QCreateImageThread::run()
{
    const RunEndMark ended(this);
    Run r;
    {
        QMutexLocker lock(&Mutex);
        r.Src = Source;
        r.Target = TargetPath;
        r.StartText = StartText;
        r.EndText = EndText;
        r.Overwrite = Overwrite;
        r.Opener = opener_;
        r.MaxReadBytes = maxReadBytes_;
        r.Clock = clock_;
    }
    running_ = true;
    sectorsWritten_ = 0;
    unreadableCount_ = 0;
    diskFull_ = false;
    badChunk_ = false;
    outcome_ = Outcome::None;
    {
        QMutexLocker lock(&stateMutex_);
        unreadable_.clear();
        failure_.clear();
        rangeStart_ = r.StartText;
        rangeEnd_ = r.EndText;
        createdPath_ = r.Target;
    }
    // An optical disc is copied in its 2,048 data bytes per sector; anything
    // else in its own sectors, placed by byte offset.
    r.UnitSize = r.Src.Kind == kKindCd ? 2048 : r.Src.SectorSize;

    if (!Stopping() && !r.Target.isEmpty()) CreateImage(r);
    WriteImageTrailer(r);

    if (r.Failed) {
        outcome_ = Outcome::Failed;
        emit toolBarOptionsForCreateImage_OnFailure(r.Reason);
        WriteFailedLog(r, r.Reason);
    } else if (Stopping()) {
        outcome_ = Outcome::Aborted;
        emit toolBarOptionsForCreateImage_OnAbort();
        WriteAbortedLog(r);
    } else {
        outcome_ = Outcome::Completed;
        emit toolBarOptionsForCreateImage_OnSuccess();
        WriteCompletedLog(r);
    }
    if (diskFull_) emit DiskSpaceFullWarning();

    {
        QMutexLocker lock(&stateMutex_);
        rangeStart_.clear();
        rangeEnd_.clear();
    }
    diskFull_ = false;
    running_ = false;
}

void QCreateImageThread::CreateImage(Run& r)
{
    const uint64_t first = ToSector(r.StartText);
    const uint64_t end = ToSector(r.EndText);
    const uint64_t count = end > first ? end - first : 0;
    r.ImagePath = r.Target;
    emit CreateImageProgressReset();
    WriteLogHeader(r);
    WriteStartLog(r);
    emit MaximumCreateImageProgress();
    emit CreateImageProgressValue(0);
    ulong counter = 1;

    // The record's own handle, opened where the source entered the program,
    // so its unit is the agreed one and a renamed image still reads; a
    // record without one (a command line, a test) is opened by its path.
    const QString devicePath = r.Src.GetDevicePath();
    std::shared_ptr<::Source> in = r.Src.Handle;
    if (!in && r.Opener) in = r.Opener(QFile::encodeName(devicePath).toStdString());
    if (!in) {
        Fail(r, QStringLiteral("The source %1 cannot be opened").arg(devicePath));
        return;
    }
    // A record without a sector size: its handle's unit (an image's agreed
    // one), else what the opened source reports.
    if (r.UnitSize == 0 && r.Src.Handle) r.UnitSize = UnitOf(r.Src.Handle.get());
    if (r.UnitSize == 0) r.UnitSize = in->LogicalSectorSize() ? in->LogicalSectorSize() : 512;
    // The trailer names the unit the data is copied in.
    if (r.Src.SectorSize == 0 && r.Src.Kind != kKindCd) r.Src.SectorSize = r.UnitSize;

    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (r.Overwrite ? O_TRUNC : O_EXCL);
    const QByteArray path = QFile::encodeName(r.ImagePath);
    int fd;
    do {
        fd = ::open(path.constData(), flags, 0600);  // a disk's contents are for its owner only
    } while (fd < 0 && errno == EINTR);
    const int openError = errno;

    const uint64_t chunk = count ? (count + kChunkSteps - 1) / kChunkSteps : 0;
    emit CreateImageDisplayLable(r.Src.GetName(), ulong(first), ulong(end), uint(chunk / 2048));
    if (fd < 0) {
        Fail(r, QStringLiteral("The image file %1 cannot be created: %2").arg(r.ImagePath, ErrnoText(openError)));
        return;
    }
    r.Fd = fd;
    if (count && !Stopping()) {
        ImageCopier copier(*this, r, *in, chunk);
        copier.Copy(first, end, count, counter);
    }
    if (!Stopping()) emit CreateImageProgressValue(kChunkSteps - 1);
}

void QCreateImageThread::WriteImageTrailer(Run& r)
{
    const QString createdOn = DiskImageCreatedOnText(r.Clock ? r.Clock() : QDateTime::currentDateTime());
    const DiskImageKind kind = DiskImageKindFor(r.Src);
    const uint64_t dataBytes = sectorsWritten_.load() * r.UnitSize;
    DiskImageTrailer t;
    t.SectorCount = dataBytes / 512;  // 512-byte units; four per disc sector
    t.MediaKind = kind.MediaKind;
    t.FileSystemType = r.Src.FileSystemType;
    std::copy_n(r.Src.Name.begin(), t.SourceName.size(), t.SourceName.begin());
    t.SetCreatedOn(createdOn);
    t.SectorSize = kind.SectorSize;
    t.ByteOrderFlag = 1;

    const bool created = r.Fd >= 0;
    if (created) {
        const auto bytes = SerializeDiskImageTrailer(t);
        // Right behind the whole sectors written; a torn last write is cut off.
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::pwrite(r.Fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(dataBytes + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                Fail(r, QStringLiteral("Writing the image trailer failed: %1").arg(ErrnoText(w < 0 ? errno : ENOSPC)));
                break;
            }
            done += static_cast<size_t>(w);
        }
        if (done == bytes.size() && ::ftruncate(r.Fd, static_cast<off_t>(dataBytes + bytes.size())) != 0)
            Fail(r, QStringLiteral("Writing the image trailer failed: %1").arg(ErrnoText(errno)));
        // A finished image is finished only once it is on the disk; a stopped
        // one is left to the kernel's write-back, so a stop answers at once.
        if (!Stopping() && ::fdatasync(r.Fd) != 0)
            Fail(r, QStringLiteral("Writing the image failed: %1").arg(ErrnoText(errno)));
        if (::close(r.Fd) != 0) Fail(r, QStringLiteral("Closing the image failed: %1").arg(ErrnoText(errno)));
        r.Fd = -1;
    }

    // The finished image is reported for the drive list; the owner edits
    // the list on the GUI thread, never this thread. Its path must fit the
    // record whole: a cut path would name another file.
    const qsizetype room = qsizetype(DriveRecord{}.Name.size()) - 1;
    if (created && !r.Failed && r.ImagePath.size() <= room) {
        FinishedImage image;
        image.Path = r.ImagePath;
        image.MediaKind = t.MediaKind;
        image.SizeBytes = dataBytes;
        image.CreatedOn = createdOn;
        image.SectorSize = t.SectorSize;
        image.FileSystemType = t.FileSystemType;
        image.AnySectorWritten = sectorsWritten_.load() != 0;
        emit ImageFinished(image);
    }
    emit ShowImageTree();
}

void QCreateImageThread::AddImageToList(DriveList& list, const FinishedImage& image)
{
    const QByteArray want = QFile::encodeName(image.Path);
    bool matched = false;
    auto fill = [&](DriveRecord* d) {
        d->SetName(image.Path);
        d->SetDevicePath(image.Path);
        d->Kind = image.MediaKind;
        d->SizeBytes = image.SizeBytes;
        d->IsLogicalVolume = 0;
        // The new image may come from another source than the old one.
        d->SetCreatedOn(image.CreatedOn);
        d->SectorSize = image.SectorSize;
        d->FileSystemType = image.FileSystemType;
    };
    for (DriveRecord* d : list) {
        if (QFile::encodeName(d->GetName()) != want) continue;
        matched = true;
        fill(d);
    }
    if (!matched && image.AnySectorWritten) {
        DriveRecord* d = list.NewRecord();
        fill(d);
        list.Append(d);
    }
}

void QCreateImageThread::AddImageToDrives(const FinishedImage& image)
{
    // A short edit of the current list; the image's volumes are walked when
    // it is opened.
    EditDrives([&](DriveList& list) { AddImageToList(list, image); });
}

void QCreateImageThread::WriteLogHeader(Run& r)
{
    QString name = r.Src.GetName();
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    if (comma >= 0) name.truncate(comma);
    QByteArray size(r.Src.SizeText.data(), qsizetype(strnlen(r.Src.SizeText.data(), r.Src.SizeText.size())));
    emit SetLogItemData(SourceLabel(r.Src) + name + QStringLiteral("Selected"),
                        QStringLiteral("Drive Size : ") + QString::fromLatin1(size), LogStamp(r));
}

void QCreateImageThread::WriteStartLog(Run& r)
{
    emit SetLogItemData(QStringLiteral("Creating Image"),
                        QStringLiteral("Starting Sector: ") + r.StartText + QStringLiteral(",Ending Sector: ") +
                            r.EndText,
                        QStringLiteral("Path: ") + r.Target);
    emit SetLogItemData(QString(), QStringLiteral("Process Started "), QStringLiteral("Started On : ") + LogStamp(r));
}

void QCreateImageThread::WriteCompletedLog(Run& r)
{
    emit SetLogItemData(QString(), QStringLiteral("Process Completed"),
                        QStringLiteral("Completed on : ") + LogStamp(r));
}

void QCreateImageThread::WriteAbortedLog(Run& r)
{
    emit SetLogItemData(QString(), QStringLiteral("Process Aborted by User"),
                        QStringLiteral("Aborted on : ") + LogStamp(r));
}

void QCreateImageThread::WriteFailedLog(Run& r, const QString& reason)
{
    emit SetLogItemData(QString(), QStringLiteral("Process Failed : ") + reason,
                        QStringLiteral("Failed on : ") + LogStamp(r));
}
