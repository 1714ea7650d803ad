#include "platform/FileOps.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Super-block magics of the volumes whose names refuse \:*?"<>|: the
// kernel's vfat and exfat, and FUSE (exfat-fuse, ntfs-3g).
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

// A file being written: ".<up to 32 of its name's plain characters>.kvpart-<8 hex digits>".
constexpr qsizetype kPartHintChars = 32;
constexpr char kPartMark[] = "kvpart-";

long FsMagic(int fd)
{
    struct statfs s;
    return ::fstatfs(fd, &s) == 0 ? long(s.f_type) : 0;
}

int OpenExclusive(int dirFd, const QString& name)
{
    return ::openat(dirFd, name.toUtf8().constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace

QString CleanComponent(const QString& name)
{
    QString out;
    for (QChar c : name) {
        if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7F) continue;
        out.append(c);
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) out = QStringLiteral("_") + out;
    while (out.toUtf8().size() > 255) out.chop(1);
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    return out;
}

int OpenFolderChain(int rootFd, const QStringList& parts)
{
    int fd = ::dup(rootFd);
    if (fd < 0) return -1;
    for (const QString& part : parts) {
        QByteArray name = CleanComponent(part).toUtf8();
        if (::mkdirat(fd, name.constData(), 0755) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        ::close(fd);
        errno = saved;
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

int OpenOrMakeFolder(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Make each missing folder from the top down; one that exists as
    // something else than a folder stops it.
    for (qsizetype at = 1; at <= p.size(); ++at) {
        if (at < p.size() && p[at] != '/') continue;
        const QByteArray part = p.left(at);
        if (::mkdir(part.constData(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

namespace {

// One make of name in dirFd through make (a create or a rename into
// place), once more with \:*?"<>| made "-" on a FAT-family volume that
// refuses the name (EINVAL). -1 with errno.
template <typename Make>
int MakeOnce(int dirFd, const QString& name, QString& used, Make make)
{
    used = name;
    int r = make(name);
    if (r >= 0 || errno != EINVAL) return r;
    const long magic = FsMagic(dirFd);
    if (magic != kMsdosMagic && magic != kExfatMagic && magic != kFuseMagic) {
        errno = EINVAL;
        return -1;
    }
    QString fixed = name;
    for (QChar& c : fixed)
        if (QStringView(u"\\:*?\"<>|").contains(c)) c = u'-';
    if (fixed == name) {
        errno = EINVAL;
        return -1;
    }
    used = fixed;
    return make(fixed);
}

// The same, numbered " (1)", " (2)" ... before the suffix while taken.
template <typename Make>
int MakeNumbered(int dirFd, const QString& name, QString& used, Make make)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 0; n < 10000; ++n) {
        const QString tried = n == 0 ? name : CleanComponent(stem + QStringLiteral(" (%1)").arg(n) + ext);
        const int r = MakeOnce(dirFd, tried, used, make);
        if (r >= 0 || errno != EEXIST) return r;
    }
    errno = EEXIST;
    return -1;
}

// Renames from to to in dirFd, never over a file that holds to.
int RenameNoReplace(int dirFd, const QString& from, const QString& to)
{
    const QByteArray f = from.toUtf8(), t = to.toUtf8();
    if (::renameat2(dirFd, f.constData(), dirFd, t.constData(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL: no such rename here (FUSE, older file systems), or a refused name.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A link fails on a taken name in one step.
    if (::linkat(dirFd, f.constData(), dirFd, t.constData(), 0) == 0) {
        ::unlinkat(dirFd, f.constData(), 0);
        return 0;
    }
    if (errno == EEXIST) return -1;
    // No links either (FAT through FUSE). The name is taken first by an
    // exclusive create, which also learns whether the destination holds
    // it at all (a refused rename may lose its file there); then the part
    // file goes over that empty file of this run's own.
    const int fd = ::openat(dirFd, t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ::close(fd);
    if (::renameat(dirFd, f.constData(), dirFd, t.constData()) == 0) return 0;
    const int error = errno;
    ::unlinkat(dirFd, t.constData(), 0);
    errno = error;
    return -1;
}

}  // namespace

int CreateFileOnce(int dirFd, const QString& name, QString& used)
{
    return MakeOnce(dirFd, name, used, [dirFd](const QString& n) { return OpenExclusive(dirFd, n); });
}

int CreateExclusive(int dirFd, const QString& name, QString& used)
{
    return MakeNumbered(dirFd, name, used, [dirFd](const QString& n) { return OpenExclusive(dirFd, n); });
}

int CreatePartFile(int dirFd, const QString& hint, QString& used)
{
    QString safe;
    for (QChar c : hint) {
        if (safe.size() >= kPartHintChars) break;
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-')) safe.append(c);
    }
    for (int tries = 0; tries < 100; ++tries) {
        used = QLatin1Char('.') + safe + (safe.isEmpty() ? QString() : QStringLiteral(".")) + QLatin1String(kPartMark) +
               QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd = OpenExclusive(dirFd, used);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool PlaceFileOnce(int dirFd, const QString& from, const QString& name, QString& used)
{
    return MakeOnce(dirFd, name, used, [dirFd, &from](const QString& n) { return RenameNoReplace(dirFd, from, n); }) ==
           0;
}

bool PlaceExclusive(int dirFd, const QString& from, const QString& name, QString& used)
{
    return MakeNumbered(dirFd, name, used,
                        [dirFd, &from](const QString& n) { return RenameNoReplace(dirFd, from, n); }) == 0;
}

bool NameExistsAt(int dirFd, const QString& name)
{
    struct stat st;
    return ::fstatat(dirFd, name.toUtf8().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void RemoveFileAt(int dirFd, const QString& name) { ::unlinkat(dirFd, name.toUtf8().constData(), 0); }

bool RenameAt(int dirFd, const QString& from, const QString& to)
{
    return ::renameat(dirFd, from.toUtf8().constData(), dirFd, to.toUtf8().constData()) == 0;
}

bool WriteAll(int fd, const uint8_t* p, size_t n)
{
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool CloseFile(int fd) { return ::close(fd) == 0; }

bool SetFileTimes(int dirFd, const QString& name, const QDateTime& modified, const QDateTime& created)
{
    const QByteArray n = name.toUtf8();
    bool ok = true;
    if (modified.isValid()) {
        const qint64 ms = modified.toMSecsSinceEpoch();
        struct timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1].tv_sec = time_t(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
        ts[1].tv_nsec = long((ms - qint64(ts[1].tv_sec) * 1000) * 1000000);
        ok = ::utimensat(dirFd, n.constData(), ts, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // ntfs-3g keeps the creation time as an NTFS time (100 ns since 1601)
    // in host byte order; other FUSE volumes refuse the name, which is fine.
    if (created.isValid() && FsMagic(dirFd) == kFuseMagic) {
        const int fd = ::openat(dirFd, n.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const int64_t t = (created.toMSecsSinceEpoch() + int64_t(11644473600) * 1000) * 10000;
            if (t > 0) ::fsetxattr(fd, "system.ntfs_crtime", &t, sizeof t, 0);
            ::close(fd);
        }
    }
    return ok;
}
