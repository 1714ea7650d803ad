#pragma once
// Shared helpers of the imaging tests: a source of known bytes of any size,
// a recorder of the imaging run's signals, and running one image to its end.

#include "devices/DiskImageTrailer.h"
#include "devices/DriveRecord.h"
#include "imaging/QCreateImageThread.h"
#include "platform/Source.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace imagetest {

// The byte at offset off of a PatternSource.
inline uint8_t PatternByte(uint64_t off)
{
    uint64_t x = off * 0x9E3779B97F4A7C15ull;
    return static_cast<uint8_t>((x >> 56) ^ (off >> 9));
}

// Bytes computed from their offset, so a source may be as large as a test
// needs without memory; onRead sees every read before it is served.
class PatternSource final : public Source {
public:
    explicit PatternSource(uint64_t size) : size_(size) {}
    int64_t ReadAt(uint64_t off, void* buf, size_t len) override
    {
        if (OnRead) OnRead(off, len);
        auto* out = static_cast<uint8_t*>(buf);
        size_t n = off >= size_ ? 0 : static_cast<size_t>(std::min<uint64_t>(len, size_ - off));
        for (size_t i = 0; i < n; ++i) out[i] = PatternByte(off + i);
        for (size_t i = n; i < len; ++i) out[i] = 0;
        return static_cast<int64_t>(n);
    }
    uint64_t Size() const override { return size_; }
    std::function<void(uint64_t, size_t)> OnRead;

private:
    uint64_t size_;
};

// The bytes [off, off + len) of a PatternSource.
inline QByteArray Pattern(uint64_t off, uint64_t len)
{
    QByteArray b(qsizetype(len), '\0');
    for (uint64_t i = 0; i < len; ++i) b[qsizetype(i)] = char(PatternByte(off + i));
    return b;
}

// Every signal of one run, in order.
struct Recorder {
    explicit Recorder(QCreateImageThread& t)
    {
        auto add = [this](QString e) {
            QMutexLocker l(&m);
            Events << e;
        };
        auto d = Qt::DirectConnection;
        QObject::connect(
            &t, &QCreateImageThread::CreateImageProgressValue, &t,
            [this, add](ulong v) {
                add(QStringLiteral("progress %1").arg(v));
                Progress.push_back(v);
            },
            d);
        QObject::connect(
            &t, &QCreateImageThread::CreateBadImageProgressValue, &t,
            [this, add](uint v) {
                add(QStringLiteral("bad %1").arg(v));
                Bad.push_back(v);
            },
            d);
        QObject::connect(
            &t, &QCreateImageThread::CreateImageSectorRead, &t,
            [this](QString a, QString b) {
                SectorTexts << a;
                MegabyteTexts << b;
            },
            d);
        QObject::connect(
            &t, &QCreateImageThread::CreateImageDisplayLable, &t,
            [add](QString n, ulong f, ulong e, uint c) {
                add(QStringLiteral("label %1 %2 %3 %4").arg(n).arg(f).arg(e).arg(c));
            },
            d);
        QObject::connect(
            &t, &QCreateImageThread::SetLogItemData, &t,
            [this](QString a, QString b, QString c) { Log << (a + QLatin1Char('|') + b + QLatin1Char('|') + c); }, d);
        QObject::connect(
            &t, &QCreateImageThread::toolBarOptionsForCreateImage_OnAbort, &t, [add] { add(QStringLiteral("abort")); },
            d);
        QObject::connect(
            &t, &QCreateImageThread::toolBarOptionsForCreateImage_OnSuccess, &t,
            [add] { add(QStringLiteral("success")); }, d);
        QObject::connect(
            &t, &QCreateImageThread::toolBarOptionsForCreateImage_OnFailure, &t,
            [add](QString r) {
                add(QStringLiteral("failure"));
                (void)r;
            },
            d);
        QObject::connect(
            &t, &QCreateImageThread::DiskSpaceFullWarning, &t, [add] { add(QStringLiteral("diskfull")); }, d);
        QObject::connect(
            &t, &QCreateImageThread::ShowImageTree, &t, [add] { add(QStringLiteral("tree")); }, d);
        QObject::connect(
            &t, &QCreateImageThread::MaximumCreateImageProgress, &t, [add] { add(QStringLiteral("maximum")); }, d);
        QObject::connect(
            &t, &QCreateImageThread::CreateImageProgressReset, &t, [add] { add(QStringLiteral("reset")); }, d);
        QObject::connect(
            &t, &QCreateImageThread::SectorUnreadable, &t, [this](quint64 s) { Unreadable.push_back(s); }, d);
    }
    bool Has(const QString& e) const { return Events.contains(e); }
    QMutex m;
    QStringList Events, SectorTexts, MegabyteTexts, Log;
    std::vector<ulong> Progress;
    std::vector<uint> Bad;
    std::vector<uint64_t> Unreadable;
};

inline QDateTime FixedClock() { return QDateTime(QDate(2026, 12, 14), QTime(14, 21, 16)); }

// A whole disk of the given sector size at path.
inline DriveRecord DiskRecord(const QString& path, uint32_t sectorSize = 512,
                              const QString& name = QStringLiteral("Test Disk"))
{
    DriveRecord r;
    r.Kind = kKindDrive;
    r.SetDevicePath(path);
    r.SetName(name);
    r.SectorSize = sectorSize;
    r.SetSizeText("64 MB");
    return r;
}

// Runs one image of [first, end) to its end.
inline void RunImage(QCreateImageThread& t, const DriveRecord& source, const QString& out, uint64_t first, uint64_t end,
                     bool overwrite = false)
{
    t.SetClock(FixedClock);
    t.SetRange(QString::number(first), QString::number(end));
    std::optional<FinishedImage> finished;
    const auto c = QObject::connect(
        &t, &QCreateImageThread::ImageFinished, &t, [&finished](const FinishedImage& f) { finished = f; },
        Qt::DirectConnection);
    t.Start(&source, out, overwrite);
    t.wait();
    QObject::disconnect(c);
    // The drive list takes the image on this thread, as the window does.
    if (finished) QCreateImageThread::AddImageToDrives(*finished);
}

// Serves src under every path the run opens.
inline void ServeSource(QCreateImageThread& t, std::shared_ptr<Source> src)
{
    t.SetSourceOpener([src](const std::string&) { return src; });
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline std::optional<DiskImageTrailer> TrailerOf(const QByteArray& file)
{
    if (file.size() < qsizetype(DiskImageTrailer::kSize)) return std::nullopt;
    return ParseDiskImageTrailer(
        ByteView(file.constData() + file.size() - DiskImageTrailer::kSize, DiskImageTrailer::kSize));
}

}  // namespace imagetest
