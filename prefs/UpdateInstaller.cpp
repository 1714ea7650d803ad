/*
 * Replaces the installed tree with one unpacked from a signed zip, and reports failure as an
 * outcome plus a text. InstallUpdate drives the rest: it derives the root, tests that it may be
 * changed, verifies the mapped archive, walks it once to check and once to write, then renames the
 * trees. Both walks go through WalkEntries, so the path and kind rules hold for the pass that
 * writes as well. Most helpers report through a text where empty means success. Until the first
 * rename the installed tree is untouched.
 */
#include "prefs/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds on what an archive may unpack to, so a hostile one cannot fill the disk.
constexpr int kMaxEntries = 100000;
constexpr qint64 kMaxTreeBytes = qint64(4) << 30;
// An Ed25519 signature is 64 bytes; anything longer is not one.
constexpr qint64 kMaxSignatureBytes = 1024;

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// The archive reads straight from zip's memory without a copy, so those bytes must outlive the
// returned pointer. Only the zip reader is enabled, which makes other formats an error even when
// libarchive knows them.
ArchivePtr OpenZip(QByteArrayView zip)
{
    static const char kEmpty = 0;
    ArchivePtr a(archive_read_new());
    if (!a) return nullptr;
    archive_read_support_format_zip(a.get());
    const void* data = zip.isEmpty() ? static_cast<const void*>(&kEmpty) : zip.data();
    if (archive_read_open_memory(a.get(), data, size_t(zip.size())) != ARCHIVE_OK) return nullptr;
    return a;
}

QString ArchiveError(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("unreadable archive");
}

// The entry's path under the top folder ("" for the top folder itself);
// false with the reason in why when the path is refused.
bool EntryPath(archive_entry* entry, QString* relative, QString* why)
{
    const char* raw = archive_entry_pathname_utf8(entry);
    if (!raw) raw = archive_entry_pathname(entry);
    if (!raw || !*raw) {
        *why = QStringLiteral("an entry without a name");
        return false;
    }
    const QString name = QString::fromUtf8(raw);
    if (name.startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("an absolute path: ") + name;
        return false;
    }
    QStringList parts;
    // Empty parts and "." are dropped, so Resources//./a under the top folder becomes Resources/a.
    // Only a part that is exactly ".." is refused; a name such as a..b passes.
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            *why = QStringLiteral("a path that climbs out: ") + name;
            return false;
        }
        if (part != QLatin1String(".")) parts << part;
    }
    if (parts.isEmpty() || parts.first() != QLatin1String(kUpdateTopFolder)) {
        *why = QStringLiteral("a path outside ") + QLatin1String(kUpdateTopFolder) + QStringLiteral(": ") + name;
        return false;
    }
    *relative = parts.mid(1).join(QLatin1Char('/'));
    return true;
}

// Only folders and plain files: a link or a device could reach outside the
// new tree or into the system once installed.
bool EntryKindAllowed(archive_entry* entry, const QString& relative, QString* why)
{
    const QString name = QString::fromUtf8(archive_entry_pathname(entry));
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
        *why = QStringLiteral("a link: ") + name;
        return false;
    }
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) return true;
    // A plain file with an empty relative path would take the place of the top folder itself, so
    // it falls through to the refusal.
    if (type == AE_IFREG && !relative.isEmpty()) return true;
    *why = QStringLiteral("an entry that is neither a folder nor a file: ") + name;
    return false;
}

// Makes each missing folder of relative under base; an existing one must be a folder.
bool MakeFolders(const QString& base, const QString& relative, QString* why)
{
    QString path = base;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        if (mkdir(name.constData(), 0755) == 0) continue;
        const int error = errno;
        struct stat st {};
        // An existing name is fine only when it is a real folder: lstat does not follow links, so
        // a link to a folder fails here. The error was saved first because lstat may change errno.
        if (error == EEXIST && lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        *why = path + QStringLiteral(": ") + ErrnoText(error);
        return false;
    }
    return true;
}

// write may take fewer bytes than asked: if 40000 of 65536 go through, the loop continues with the
// remaining 25536. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool WriteEntry(archive* a, archive_entry* entry, const QString& path, qint64* total, QString* why)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes a second entry with the same path fail instead of overwriting the first. The
    // file starts with owner access only and gets its final mode once all its data is in.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *why = path + QStringLiteral(": ") + ErrnoText(errno);
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            *why = path + QStringLiteral(": ") + ArchiveError(a);
            ok = false;
            break;
        }
        *total += n;
        if (*total > kMaxTreeBytes) {
            *why = QStringLiteral("the update unpacks to more than 4 GB");
            ok = false;
            break;
        }
        if (!WriteAll(fd, buffer, size_t(n))) {
            *why = path + QStringLiteral(": ") + ErrnoText(errno);
            ok = false;
            break;
        }
    }
    // The tree must be on disk before the swap makes it the installed one.
    const mode_t mode = (archive_entry_perm(entry) & 0755) | S_IRUSR | S_IWUSR;
    // The mask drops the set-ID and sticky bits and write access for group and others, then owner
    // read and write are added: 0777 becomes 0755 and 0444 becomes 0644. Unlike the mode given to
    // open, the one given to fchmod is not cut by the umask.
    if (ok && (fchmod(fd, mode) != 0 || fsync(fd) != 0)) {
        *why = path + QStringLiteral(": ") + ErrnoText(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        *why = path + QStringLiteral(": ") + ErrnoText(errno);
        ok = false;
    }
    return ok;
}

// Opens the zip and hands each allowed entry, with its path under the top
// folder, to visit. Returns the first refusal or failure (visit's included);
// empty when every entry passed.
QString WalkEntries(QByteArrayView zip,
                    const std::function<QString(archive*, archive_entry*, const QString& relative)>& visit)
{
    ArchivePtr a = OpenZip(zip);
    if (!a) return QStringLiteral("not a zip archive");
    archive_entry* entry = nullptr;
    int count = 0;
    int r = ARCHIVE_OK;
    // Data that visit leaves unread is skipped by the next header call, so a check can look at
    // headers alone. The loop also ends on a libarchive warning, and anything but the end of the
    // archive counts as a failure.
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        if (++count > kMaxEntries) return QStringLiteral("too many entries");
        QString relative, why;
        if (!EntryPath(entry, &relative, &why) || !EntryKindAllowed(entry, relative, &why)) return why;
        why = visit(a.get(), entry, relative);
        if (!why.isEmpty()) return why;
    }
    if (r != ARCHIVE_EOF) return ArchiveError(a.get());
    return {};
}

bool RemoveTree(const QString& path)
{
    // Removes links themselves, never what they point to.
    return QDir(path).removeRecursively();
}

int SystemRename(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
}

bool Writable(const QString& path) { return access(QFile::encodeName(path).constData(), W_OK) == 0; }

// Reads one byte past limit, so that a file that is too long shows up as such instead of being cut
// to an allowed size. A file that cannot be opened gives an empty array, which then fails the
// signature's length test.
QByteArray ReadSmallFile(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(limit + 1);
}

}  // namespace

QString InstallRootFor(const QString& executablePath)
{
    const QFileInfo exe(executablePath);
    // By name, not by walking the disk, so that a missing level is no excuse
    // to climb elsewhere.
    QString path = exe.exists() ? exe.canonicalFilePath() : QDir::cleanPath(exe.absoluteFilePath());
    QStringList names;
    // For /opt/kv/Resources/App.app/Contents/MacOS/app the four steps collect MacOS, Contents,
    // App.app and Resources, and the folder above them, /opt/kv, is the root.
    for (int level = 0; level < 4; ++level) {
        path = QFileInfo(path).path();
        names << QFileInfo(path).fileName();
    }
    const QString root = QFileInfo(path).path();
    // The size test refuses a folder called just ".app".
    if (names[0] != QLatin1String("MacOS") || names[1] != QLatin1String("Contents") ||
        !names[2].endsWith(QLatin1String(".app")) || names[2].size() <= 4 || names[3] != QLatin1String("Resources"))
        return {};
    if (root == QLatin1String("/") || root.isEmpty()) return {};
    return root;
}

bool VerifyEd25519(QByteArrayView data, QByteArrayView signature, const QString& publicKeyBase64)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || signature.size() != 64) return false;
    const QByteArray& der = decoded.decoded;
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &p, long(der.size())), EVP_PKEY_free);
    // d2i_PUBKEY moves p past what it parsed, so p must stop exactly at the end of der; extra
    // bytes after the key make it invalid.
    if (!key || p != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) return false;
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing, and the data goes in with one call
    // rather than in pieces.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    static const unsigned char kEmpty = 0;
    const auto* bytes = data.isEmpty() ? &kEmpty : reinterpret_cast<const unsigned char*>(data.data());
    // Only 1 means a match. A mismatch gives 0 and some errors a negative value, so a plain
    // non-zero test would accept an error.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            size_t(signature.size()), bytes, size_t(data.size())) == 1;
}

QString CheckUpdateEntries(QByteArrayView zip)
{
    qint64 declared = 0;
    bool sawFile = false;
    const QString why = WalkEntries(zip, [&](archive*, archive_entry* entry, const QString&) -> QString {
        // A header may leave the size out, so this early total can fall short; WriteEntry counts
        // the real bytes while unpacking.
        if (archive_entry_size_is_set(entry)) declared += archive_entry_size(entry);
        if (declared > kMaxTreeBytes) return QStringLiteral("the update unpacks to more than 4 GB");
        sawFile = sawFile || archive_entry_filetype(entry) == AE_IFREG;
        return {};
    });
    if (!why.isEmpty()) return why;
    if (!sawFile) return QStringLiteral("an archive without files");
    return {};
}

QString UnpackUpdateTree(QByteArrayView zip, const QString& destination)
{
    if (mkdir(QFile::encodeName(destination).constData(), 0755) != 0)
        return destination + QStringLiteral(": ") + ErrnoText(errno);
    qint64 total = 0;
    // The entries are checked again on this pass: it is the one that writes.
    return WalkEntries(zip, [&](archive* a, archive_entry* entry, const QString& relative) -> QString {
        QString why;
        if (relative.isEmpty()) return {};
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            // The returned bool is passed over here and for WriteEntry below, because why carries
            // the result: it stays empty when the step worked.
            MakeFolders(destination, relative, &why);
            return why;
        }
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        // A zip need not list a folder before the files in it, or at all, so the parents come from
        // the file's own path: Resources/a/b.txt first makes Resources and Resources/a.
        if (slash > 0 && !MakeFolders(destination, relative.left(slash), &why)) return why;
        WriteEntry(a, entry, destination + QLatin1Char('/') + relative, &total, &why);
        return why;
    });
}

bool IsOwnedByPackage(const QString& path)
{
    QProcess dpkg;
    dpkg.setStandardOutputFile(QProcess::nullDevice());
    dpkg.setStandardErrorFile(QProcess::nullDevice());
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), path});
    // No dpkg: not a Debian system, so no package can own the tree.
    if (!dpkg.waitForStarted(10000)) return false;
    if (!dpkg.waitForFinished(60000)) {
        dpkg.kill();
        dpkg.waitForFinished();
        return true;  // cannot tell: leave the tree alone
    }
    return dpkg.exitStatus() == QProcess::NormalExit && dpkg.exitCode() == 0;
}

// root has to be moved away first, since rename does not replace a folder that has content;
// between the two calls no tree stands at root. errno is read at once because later calls can
// overwrite it. When the way back fails too, the text still gives the error that kept the new tree
// out.
InstallResult SwapTrees(const QString& root, const QString& fresh, const QString& old, const RenameFunction& rename)
{
    if (rename(root, old) != 0) {
        const int error = errno;
        return {InstallOutcome::SwapFailed, root + QStringLiteral(" cannot be moved aside: ") + ErrnoText(error)};
    }
    if (rename(fresh, root) != 0) {
        const int error = errno;
        if (rename(old, root) != 0)
            return {InstallOutcome::SwapUndone, QStringLiteral("The new version could not be put in place (") +
                                                    ErrnoText(error) +
                                                    QStringLiteral(") and the previous version is now at ") + old};
        return {InstallOutcome::SwapFailed,
                QStringLiteral("The new version could not be put in place: ") + ErrnoText(error)};
    }
    return {InstallOutcome::Installed, {}};
}

InstallResult InstallUpdate(const InstallRequest& request)
{
    const QString root = InstallRootFor(request.ExecutablePath);
    if (root.isEmpty())
        return {InstallOutcome::NotInstallable,
                request.ExecutablePath + QStringLiteral(" is not in an installed tree")};
    // The folder above root must be writable too: the .new and .old trees are made there, and the
    // renames change its entries.
    if (!Writable(root) || !Writable(QFileInfo(root).absolutePath()))
        return {InstallOutcome::NotWritable, root + QStringLiteral(" cannot be written")};
    const QString exe = QFileInfo(request.ExecutablePath).canonicalFilePath();
    if (exe.isEmpty())
        return {InstallOutcome::NotInstallable, request.ExecutablePath + QStringLiteral(" does not exist")};
    if (IsOwnedByPackage(root) || IsOwnedByPackage(exe))
        return {InstallOutcome::PackageOwned, root + QStringLiteral(" belongs to a package")};

    // Nothing from the archive is looked at before its signature holds.
    if (request.PublicKeyBase64.trimmed().isEmpty())
        return {InstallOutcome::NotVerified, QStringLiteral("no public key to check the update with")};
    QFile archiveFile(request.ArchivePath);
    if (!archiveFile.open(QIODevice::ReadOnly))
        return {InstallOutcome::NotVerified, request.ArchivePath + QStringLiteral(": ") + archiveFile.errorString()};
    const qint64 size = archiveFile.size();
    // An empty file cannot be mapped, so it goes on as an empty view and the signature check
    // decides on it. The mapping must last until the unpacking is done, so archiveFile has to stay
    // open until then.
    const uchar* mapped = size > 0 ? archiveFile.map(0, size) : nullptr;
    if (size > 0 && !mapped)
        return {InstallOutcome::NotVerified, request.ArchivePath + QStringLiteral(": ") + archiveFile.errorString()};
    // One mapping serves the check and the unpacking, so both see the same bytes.
    const QByteArrayView zip(reinterpret_cast<const char*>(mapped), size);
    const QByteArray signature = ReadSmallFile(request.SignaturePath, kMaxSignatureBytes);
    if (!VerifyEd25519(zip, signature, request.PublicKeyBase64))
        return {InstallOutcome::NotVerified, QStringLiteral("the signature does not match the update")};

    const QString unsafe = CheckUpdateEntries(zip);
    if (!unsafe.isEmpty()) return {InstallOutcome::UnsafeArchive, QStringLiteral("the update holds ") + unsafe};

    // Siblings of root, since rename cannot move a tree between file systems: /opt/kv gets
    // /opt/kv.new and /opt/kv.old.
    const QString fresh = root + QStringLiteral(".new");
    const QString old = root + QStringLiteral(".old");
    // Left by an install that was cut short.
    if (!RemoveTree(fresh) || !RemoveTree(old))
        return {InstallOutcome::UnpackFailed, QStringLiteral("a tree left by an earlier install cannot be removed")};
    const QString failed = UnpackUpdateTree(zip, fresh);
    if (!failed.isEmpty()) {
        RemoveTree(fresh);
        return {InstallOutcome::UnpackFailed, failed};
    }
    // The program must sit at the same relative path in the new tree, so an update that moves or
    // renames it is refused before the swap.
    const QString exeInFresh = fresh + QLatin1Char('/') + QDir(root).relativeFilePath(exe);
    const QFileInfo newExe(exeInFresh);
    if (!newExe.isFile() || newExe.isSymLink()) {
        RemoveTree(fresh);
        return {InstallOutcome::UnsafeArchive, QStringLiteral("the update does not hold the program")};
    }
    // An archive made without Unix modes would install a program that cannot start.
    if (!(newExe.permissions() & QFileDevice::ExeOwner)) {
        RemoveTree(fresh);
        return {InstallOutcome::UnsafeArchive, QStringLiteral("the program in the update cannot be run")};
    }

    const InstallResult swapped = SwapTrees(root, fresh, old, request.Rename ? request.Rename : SystemRename);
    if (swapped.Outcome != InstallOutcome::Installed) {
        // Only fresh is removed. After SwapUndone, old holds the previous version and must stay.
        RemoveTree(fresh);
        return swapped;
    }
    // The new tree is already in place, so a leftover old tree still counts as Installed, with the
    // detail filled in; the next install tries again to remove it.
    if (!RemoveTree(old)) return {InstallOutcome::Installed, old + QStringLiteral(" could not be removed")};
    return swapped;
}
