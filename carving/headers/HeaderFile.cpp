/*
 * Keeps the loaded header records in two linked lists, and creates, reads and extends the header
 * file they come from. Loading empties both lists, then copies each accepted record into both;
 * every change raises a generation number that readers can compare with one they kept. Appending
 * to the file and appending to the lists are separate calls, so a new record needs both to be on
 * disk and in use. The file writers sync what they write and report failure through their results.
 */
#include "carving/headers/HeaderFile.h"

#include "core/HeaderLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<uint64_t> g_generation{1};

HeaderLists& Lists() { return LoadedHeaderLists(); }

// A header file holds a few hundred records at most; anything far larger is
// not a header file, and is not read whole into memory.
constexpr qint64 kMaxHeaderFileBytes = 16 << 20;

// Takes the list's own pointers by reference, so that they end up null instead of pointing at
// deleted records. Next is read before the delete, because the record is gone afterwards.
void FreeList(HeaderRecord*& head, HeaderRecord*& tail)
{
    HeaderRecord* r = head;
    while (r) {
        HeaderRecord* next = r->Next;
        delete r;
        r = next;
    }
    head = nullptr;
    tail = nullptr;
}

// Adds two independent copies, one per list, so that an offset changed in the active copy leaves
// the other as the file has it. The links of source are dropped, since they may belong to another
// list.
void AppendToLists(const HeaderRecord& source)
{
    auto* all = new HeaderRecord(source);
    all->Next = nullptr;
    all->Prev = nullptr;
    if (Lists().RecordsTail) Lists().RecordsTail->Next = all;
    else Lists().Records = all;
    Lists().RecordsTail = all;

    // The active copy, doubly linked; CRW records compare at 6 whatever the file says.
    auto* active = new HeaderRecord(source);
    active->Next = nullptr;
    active->Prev = Lists().ActiveTail;
    if (active->FormatId == kCrwFormatId) active->SignatureOffset = kCrwSignatureOffset;
    if (Lists().ActiveTail) Lists().ActiveTail->Next = active;
    else Lists().Active = active;
    Lists().ActiveTail = active;
}

}  // namespace

uint64_t HeaderListsGeneration() { return g_generation.load(std::memory_order_acquire); }

void HeaderListsChanged() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

// Deletes every record of both lists, so pointers taken from them earlier must not be used again.
void FreeHeaderLists()
{
    FreeList(Lists().Records, Lists().RecordsTail);
    FreeList(Lists().Active, Lists().ActiveTail);
    HeaderListsChanged();
}

void AppendHeaderRecord(const HeaderRecord& record)
{
    AppendToLists(record);
    HeaderListsChanged();
}

int ActiveHeaderRecordCount()
{
    int n = 0;
    for (HeaderRecord* r = Lists().Active; r; r = r->Next) ++n;
    return n;
}

HeaderLoadResult LoadHeaderRecords(const std::vector<HeaderRecord>& records)
{
    HeaderLoadResult result;
    result.Opened = true;
    FreeList(Lists().Records, Lists().RecordsTail);
    FreeList(Lists().Active, Lists().ActiveTail);
    for (const HeaderRecord& r : records) {
        // A refused record is counted and skipped; the ones after it still load.
        if (HeaderRecordProblem(r)) {
            ++result.Refused;
            continue;
        }
        AppendToLists(r);
        ++result.Loaded;
    }
    HeaderListsChanged();
    return result;
}

HeaderLoadResult LoadHeaderFile(const QString& path)
{
    FreeList(Lists().Records, Lists().RecordsTail);
    FreeList(Lists().Active, Lists().ActiveTail);
    // Counted here as well as at the end, because the early returns below leave the lists already
    // emptied and readers must notice that.
    HeaderListsChanged();

    HeaderLoadResult result;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        result.Message = QObject::tr("The header file %1 cannot be opened: %2. No file formats are loaded.")
                             .arg(path.isEmpty() ? QObject::tr("(no path)") : path, file.errorString());
        qWarning("%s", qPrintable(result.Message));
        return result;
    }
    if (file.size() > kMaxHeaderFileBytes) {
        result.Message =
            QObject::tr("The header file %1 is too large to be a header file. No file formats are loaded.").arg(path);
        qWarning("%s", qPrintable(result.Message));
        return result;
    }
    QByteArray bytes = file.readAll();
    // Set only after the size check, so a file that is too large does not count as opened.
    result.Opened = true;
    ParsedHeaderFile parsed = ParseHeaderFile(ByteView(bytes.constData(), static_cast<size_t>(bytes.size())));
    for (const HeaderRecord& r : parsed.Records) AppendToLists(r);
    result.Loaded = static_cast<int>(parsed.Records.size());
    result.Refused = static_cast<int>(parsed.RefusedCount);
    result.TrailingBytes = static_cast<int>(parsed.TrailingBytes);
    if (result.Refused)
        result.Message =
            QObject::tr("%1 record(s) of the header file %2 were left out: their signature lies outside the sector.")
                .arg(result.Refused)
                .arg(path);
    if (!result.Message.isEmpty()) qWarning("%s", qPrintable(result.Message));
    HeaderListsChanged();
    return result;
}

void LoadHeaderFile() { LoadHeaderFile(LoadedHeaderLists().FilePath); }

QString HeaderDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

// Returns the path of the user's copy, made from the installed file when there is none, or an
// empty string on failure. The copy is written and synced under a temporary name and then linked
// to its real one, so an interrupted run never leaves a half-written file under the real name.
QString EnsureWritableHeaderFile(const QString& installedPath, const QString& dataDir)
{
    if (dataDir.isEmpty()) return {};
    QString target = QDir(dataDir).filePath(QStringLiteral("HeaderFile.cfg"));
    QFileInfo existing(target);
    // An existing copy is kept as it is, with any records the user added; a folder of that name is
    // a failure.
    if (existing.exists()) return existing.isFile() ? target : QString();
    if (!QDir().mkpath(dataDir)) return {};

    QFile source(installedPath);
    if (!source.open(QIODevice::ReadOnly) || source.size() > kMaxHeaderFileBytes) return {};
    QByteArray bytes = source.readAll();

    QByteArray tmp = QFile::encodeName(target + QStringLiteral(".new"));
    // O_EXCL makes the call fail rather than open something already there. The temporary file sits
    // beside the target because a hard link cannot cross file systems.
    int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by an interrupted copy; it lives in our own data folder.
        ::unlink(tmp.constData());
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    }
    if (fd < 0) return {};
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes ends the loop as a failure, which keeps it from spinning; a short
        // write just moves p on.
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    // The calls stand before ok in these two lines so that they run even after a failed write;
    // otherwise the descriptor would leak.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // link() refuses to replace a copy that appeared meanwhile.
    if (ok) ok = ::link(tmp.constData(), QFile::encodeName(target).constData()) == 0 || errno == EEXIST;
    ::unlink(tmp.constData());
    // If another copy took the name first, that one is the result. Removing the temporary name
    // leaves the linked file in place, as it still has its real name.
    return ok ? target : QString();
}

int NextUserFormatId()
{
    int highest = -1;
    for (const HeaderRecord* r = Lists().Records; r; r = r->Next) highest = std::max<int>(highest, r->FormatId);
    // Ids count on from the highest one loaded, and gaps are not filled. An empty list gives
    // max(0, kFirstUserFormatId); a highest id of 255 gives 256, which does not fit the one-byte
    // id, so the result is -1.
    int next = std::max(highest + 1, int(kFirstUserFormatId));
    return next > 255 ? -1 : next;
}

namespace {

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

// Adds one record to the end of the file and reads it back; on failure it tries to cut the file to
// its former length, so that no partial record shifts the ones added later. The loaded lists are
// not touched.
HeaderAppendResult AppendRecordToHeaderFile(const QString& path, const HeaderRecord& record)
{
    HeaderAppendResult result;
    uint8_t bytes[kHeaderRecordSize];
    SerializeHeaderRecord(record, bytes);

    const QByteArray name = QFile::encodeName(path);
    int fd = path.isEmpty() ? -1 : ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        int err = path.isEmpty() ? ENOENT : errno;
        result.Message = QObject::tr("The header file %1 cannot be opened for writing: %2.")
                             .arg(path.isEmpty() ? QObject::tr("(no path)") : path, ErrnoText(err));
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.Message = QObject::tr("The header file %1 is not a regular file.").arg(path);
        ::close(fd);
        return result;
    }
    // Both the place where the record must be read back and the length to return to on failure.
    const off_t oldLength = st.st_size;

    // One write of the whole record; a short write is a failure, not a reason
    // to write the rest at a position that may no longer be the end.
    ssize_t n;
    do {
        n = ::write(fd, bytes, sizeof bytes);
    } while (n < 0 && errno == EINTR);
    // Saved at once, since later calls may overwrite errno.
    int err = n < 0 ? errno : 0;
    QString why;
    if (n != static_cast<ssize_t>(sizeof bytes)) {
        why = n < 0 ? ErrnoText(err) : QObject::tr("only %1 of %2 bytes were written").arg(n).arg(sizeof bytes);
    } else if (::fsync(fd) != 0) {
        why = ErrnoText(errno);
    } else {
        uint8_t back[kHeaderRecordSize];
        ssize_t r;
        do {
            r = ::pread(fd, back, sizeof back, oldLength);
        } while (r < 0 && errno == EINTR);
        struct stat after {};
        // O_APPEND writes at whatever the end is at that moment. If another writer got in between,
        // the bytes at oldLength or the final size differ, and the append counts as failed.
        if (r != static_cast<ssize_t>(sizeof back) || std::memcmp(back, bytes, sizeof bytes) != 0 ||
            ::fstat(fd, &after) != 0 || after.st_size != oldLength + off_t(sizeof bytes))
            why = QObject::tr("the record does not read back as written");
    }
    if (why.isEmpty()) {
        if (::close(fd) == 0) {
            result.Written = true;
            return result;
        }
        why = ErrnoText(errno);
        // The descriptor cannot be used after close, even a failed one; -1 sends the cut below
        // through the file name.
        fd = -1;
    }
    result.Message = QObject::tr("The new header could not be written to %1: %2.").arg(path, why);
    bool cut = fd >= 0 ? ::ftruncate(fd, oldLength) == 0 : ::truncate(name.constData(), oldLength) == 0;
    if (cut && fd >= 0) cut = ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    result.Restored = cut;
    if (!cut)
        result.Message +=
            QLatin1Char(' ') +
            QObject::tr("The file could not be cut back to its old length of %1 bytes.").arg(qint64(oldLength));
    return result;
}
