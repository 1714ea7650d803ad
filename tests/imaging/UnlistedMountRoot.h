#pragma once
// A fake system root as a chroot or container whose / is not a mount point
// shows it: no mount is listed, and the device a real folder lies on is
// known to sysfs as sdq1, a partition of disk sdq.

#include "platform/SystemRoot.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/sysmacros.h>

struct UnlistedMountRoot {
    // Made for the device of folder; set as SystemRoot until destroyed.
    explicit UnlistedMountRoot(const QString& folder)
    {
        struct stat st {};
        if (!root.isValid() || ::stat(QFile::encodeName(folder).constData(), &st) != 0) return;
        const QString r = root.path();
        const QByteArray dev = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
        Ok = Write(r + "/proc/self/mountinfo", QByteArray()) && Write(r + "/sys/block/sdq/dev", "259:77\n") &&
             Write(r + "/sys/block/sdq/sdq1/dev", dev + '\n') && Write(r + "/sys/block/sdq/sdq1/partition", "1\n") &&
             Write(r + "/sys/block/sdq/sdq1/start", "2048\n") && QDir().mkpath(r + "/sys/class/block") &&
             QFile::link(r + "/sys/block/sdq", r + "/sys/class/block/sdq") &&
             QFile::link(r + "/sys/block/sdq/sdq1", r + "/sys/class/block/sdq1");
        if (Ok) SystemRoot::Set(r.toStdString());
    }
    ~UnlistedMountRoot() { SystemRoot::Set("/"); }
    UnlistedMountRoot(const UnlistedMountRoot&) = delete;
    UnlistedMountRoot& operator=(const UnlistedMountRoot&) = delete;

    static bool Write(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

    QTemporaryDir root;
    bool Ok = false;
};
