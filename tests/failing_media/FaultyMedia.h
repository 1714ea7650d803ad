#pragma once
// A disk with bad sectors for tests: an image served read-only by the faulty
// FUSE server (chosen 512-byte sectors fail with EIO), optionally behind a
// read-only loop device, both taken down however the test ends.

#include "tests/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>
#include <cstdint>
#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>

class FaultyMount {
public:
    // Empty Why() when mounted.
    FaultyMount(const QString& backing, const std::set<uint64_t>& bad, const QString& mountPoint,
                const QString& log = {})
        : mount_(mountPoint)
    {
        int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            why_ = "/dev/fuse cannot be opened";
            return;
        }
        ::close(fd);
        QDir().mkpath(mount_);
        QStringList sectors;
        for (uint64_t s : bad) sectors << QString::number(s);
        if (!log.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KV_FAULTY_FUSE_LOG"), log);
            fuse_.setProcessEnvironment(env);
        }
        fuse_.start(QStringLiteral(KV_FAULTY_FUSE), {backing, sectors.join(QLatin1Char(',')), mount_});
        if (!fuse_.waitForStarted(5000)) {
            why_ = "the FUSE server does not start";
            return;
        }
        for (int i = 0; i < 100 && !QFile::exists(Image()) && fuse_.state() != QProcess::NotRunning; ++i)
            QThread::msleep(50);
        if (!QFile::exists(Image())) {
            why_ = "FUSE cannot be mounted here: " + fuse_.readAllStandardError().toStdString();
            return;
        }
        mounted_ = true;
    }
    ~FaultyMount()
    {
        if (mounted_) QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount_});
        if (fuse_.state() != QProcess::NotRunning) {
            fuse_.terminate();
            if (!fuse_.waitForFinished(5000)) fuse_.kill();
            fuse_.waitForFinished(5000);
        }
    }
    FaultyMount(const FaultyMount&) = delete;
    FaultyMount& operator=(const FaultyMount&) = delete;
    const std::string& Why() const { return why_; }
    QString Image() const { return mount_ + QStringLiteral("/image"); }

private:
    QString mount_;
    QProcess fuse_;
    bool mounted_ = false;
    std::string why_;
};

// A source that goes as a detached device does: backing served read-only
// with every sector from goneFrom on failing; reads wait while the file
// named by hold exists. Serve again replaces it; Stop or the destructor
// takes it down.
class GoneSourceMount {
public:
    explicit GoneSourceMount(QString mountPoint) : mount_(std::move(mountPoint)) {}
    ~GoneSourceMount() { Stop(); }
    GoneSourceMount(const GoneSourceMount&) = delete;
    GoneSourceMount& operator=(const GoneSourceMount&) = delete;

    // The served file's path; empty when FUSE cannot be mounted here.
    QString Serve(const QString& backing, uint64_t goneFrom, const QString& hold = {})
    {
        Stop();
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) return {};
        ::close(fd);
        QDir().mkpath(mount_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_FAULTY_FUSE_GONE_FROM"), QString::number(goneFrom));
        if (!hold.isEmpty()) env.insert(QStringLiteral("KV_FAULTY_FUSE_HOLD"), hold);
        fuse_.setProcessEnvironment(env);
        // No sector of its own list fails: one past any image.
        fuse_.start(QStringLiteral(KV_FAULTY_FUSE), {backing, QString::number(UINT32_MAX), mount_});
        if (!fuse_.waitForStarted(5000)) return {};
        const QString image = mount_ + QStringLiteral("/image");
        for (int i = 0; i < 200 && !QFile::exists(image) && fuse_.state() != QProcess::NotRunning; ++i)
            QThread::msleep(50);
        mounted_ = QFile::exists(image);
        return mounted_ ? image : QString();
    }
    void Stop()
    {
        if (mounted_) QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount_});
        mounted_ = false;
        if (fuse_.state() != QProcess::NotRunning) {
            fuse_.terminate();
            if (!fuse_.waitForFinished(5000)) fuse_.kill();
            fuse_.waitForFinished(5000);
        }
    }

private:
    QString mount_;
    QProcess fuse_;
    bool mounted_ = false;
};

// A read-only loop device over a file; Device() empty when none could be made.
class ReadOnlyLoop {
public:
    explicit ReadOnlyLoop(const QString& file)
    {
        if (::geteuid() != 0) return;
        ProcessResult r = Exec(QStringLiteral("losetup"),
                               {QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-r"), file});
        if (r.Status == 0) device_ = QString::fromUtf8(r.Out).trimmed();
    }
    ~ReadOnlyLoop()
    {
        if (!device_.isEmpty()) Exec(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
    }
    ReadOnlyLoop(const ReadOnlyLoop&) = delete;
    ReadOnlyLoop& operator=(const ReadOnlyLoop&) = delete;
    const QString& Device() const { return device_; }

private:
    QString device_;
};
