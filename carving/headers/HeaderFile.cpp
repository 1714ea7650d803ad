#include "carving/headers/HeaderFile.h"

#include "app/GlobalApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<uint64_t> g_generation{1};

// A header file holds a few hundred records at most; anything far larger is
// not a header file, and is not read whole into memory.
constexpr qint64 kMaxHeaderFileBytes = 16 << 20;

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

void AppendToLists(const HeaderRecord& source)
{
    auto* all = new HeaderRecord(source);
    all->Next = nullptr;
    all->Prev = nullptr;
    if (GlobalApp::HeaderRecordsTail)
        GlobalApp::HeaderRecordsTail->Next = all;
    else
        GlobalApp::HeaderRecords = all;
    GlobalApp::HeaderRecordsTail = all;

    // The active copy, doubly linked; CRW records compare at 6 whatever the file says.
    auto* active = new HeaderRecord(source);
    active->Next = nullptr;
    active->Prev = GlobalApp::ActiveHeaderRecordsTail;
    if (active->FormatId == kCrwFormatId) active->SignatureOffset = kCrwSignatureOffset;
    if (GlobalApp::ActiveHeaderRecordsTail)
        GlobalApp::ActiveHeaderRecordsTail->Next = active;
    else
        GlobalApp::ActiveHeaderRecords = active;
    GlobalApp::ActiveHeaderRecordsTail = active;
}

} // namespace

uint64_t HeaderListsGeneration() { return g_generation.load(std::memory_order_acquire); }

void HeaderListsChanged() { g_generation.fetch_add(1, std::memory_order_acq_rel); }

void FreeHeaderLists()
{
    FreeList(GlobalApp::HeaderRecords, GlobalApp::HeaderRecordsTail);
    FreeList(GlobalApp::ActiveHeaderRecords, GlobalApp::ActiveHeaderRecordsTail);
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
    for (HeaderRecord* r = GlobalApp::ActiveHeaderRecords; r; r = r->Next) ++n;
    return n;
}

HeaderLoadResult LoadHeaderRecords(const std::vector<HeaderRecord>& records)
{
    HeaderLoadResult result;
    result.Opened = true;
    FreeList(GlobalApp::HeaderRecords, GlobalApp::HeaderRecordsTail);
    FreeList(GlobalApp::ActiveHeaderRecords, GlobalApp::ActiveHeaderRecordsTail);
    for (const HeaderRecord& r : records) {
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
    FreeList(GlobalApp::HeaderRecords, GlobalApp::HeaderRecordsTail);
    FreeList(GlobalApp::ActiveHeaderRecords, GlobalApp::ActiveHeaderRecordsTail);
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
        result.Message = QObject::tr("The header file %1 is too large to be a header file. No file formats are loaded.")
                             .arg(path);
        qWarning("%s", qPrintable(result.Message));
        return result;
    }
    QByteArray bytes = file.readAll();
    result.Opened = true;
    ParsedHeaderFile parsed = ParseHeaderFile(ByteView(bytes.constData(), static_cast<size_t>(bytes.size())));
    for (const HeaderRecord& r : parsed.Records) AppendToLists(r);
    result.Loaded = static_cast<int>(parsed.Records.size());
    result.Refused = static_cast<int>(parsed.RefusedCount);
    result.TrailingBytes = static_cast<int>(parsed.TrailingBytes);
    if (result.Refused)
        result.Message = QObject::tr("%1 record(s) of the header file %2 were left out: their signature lies outside the sector.")
                             .arg(result.Refused)
                             .arg(path);
    if (!result.Message.isEmpty()) qWarning("%s", qPrintable(result.Message));
    HeaderListsChanged();
    return result;
}

void LoadHeaderFile() { LoadHeaderFile(GlobalApp::HeaderFilePath); }

QString HeaderDataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString EnsureWritableHeaderFile(const QString& installedPath, const QString& dataDir)
{
    if (dataDir.isEmpty()) return {};
    QString target = QDir(dataDir).filePath(QStringLiteral("HeaderFile.cfg"));
    QFileInfo existing(target);
    if (existing.exists()) return existing.isFile() ? target : QString();
    if (!QDir().mkpath(dataDir)) return {};

    QFile source(installedPath);
    if (!source.open(QIODevice::ReadOnly) || source.size() > kMaxHeaderFileBytes) return {};
    QByteArray bytes = source.readAll();

    QByteArray tmp = QFile::encodeName(target + QStringLiteral(".new"));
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
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // link() refuses to replace a copy that appeared meanwhile.
    if (ok) ok = ::link(tmp.constData(), QFile::encodeName(target).constData()) == 0 || errno == EEXIST;
    ::unlink(tmp.constData());
    return ok ? target : QString();
}
