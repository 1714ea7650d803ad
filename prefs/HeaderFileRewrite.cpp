/*
 * Reads a header file into a vector of records, edits that vector and writes the whole file back.
 * Reading goes through ParseHeaderFile, and both the page's edits and the merge of built-in
 * records end in RewriteHeaderFile. That function builds a complete new file and only then renames
 * it over the old one, so a reader of the path finds either the old contents or the new.
 */
#include "prefs/HeaderFileRewrite.h"

#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderMigration.h"
#include "platform/FileOps.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<HeaderRecord> ReloadHeaderRecords(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return ParseHeaderFile(ByteView(bytes.constData(), size_t(bytes.size()))).Records;
}

std::vector<HeaderRecord> LoadNumberedHeaderRecords(const QString& path)
{
    std::vector<HeaderRecord> records = ReloadHeaderRecords(path);
    // The id is one byte, so positions repeat after 255: the record at index 256 gets id 0 again.
    for (size_t i = 0; i < records.size(); ++i) records[i].FormatId = uint8_t(i);
    return records;
}

namespace {

QString Reason(const char* what)
{
    // Reads errno, so it must be called directly after the failing call, before a close or unlink
    // can change the value.
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
}

}  // namespace

bool RewriteHeaderFile(const QString& path, const std::vector<HeaderRecord>& records, QString* error)
{
    QString why;
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // The temporary file sits in the target's own folder because rename cannot move a file across
    // file systems.
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.HeaderFile.cfg.XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = Reason("cannot create a file beside the header file");
        return false;
    }
    bool ok = true;
    for (const HeaderRecord& r : records) {
        uint8_t bytes[kHeaderRecordSize];
        SerializeHeaderRecord(r, bytes);  // link words as zeros
        if (!WriteAll(fd, bytes, sizeof bytes)) {
            why = Reason("cannot write the header file");
            ok = false;
            break;
        }
    }
    // The new file keeps the old one's mode (mkostemp makes it 0600).
    struct stat old {};
    const mode_t mode = ::stat(target.constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (ok && ::fchmod(fd, mode) != 0) {
        why = Reason("cannot set the header file's mode");
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        why = Reason("cannot sync the header file");
        ok = false;
    }
    // The descriptor is closed even after an earlier failure, but a close error is reported only
    // when there is no earlier one.
    if (::close(fd) != 0 && ok) {
        why = Reason("cannot close the header file");
        ok = false;
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        why = Reason("cannot replace the header file");
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        if (error) *error = why;
        return false;
    }
    // The rename is durable once the folder is synced.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Past this point the new file is in place, so trouble with the folder does not turn the
    // result into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool RemoveUserRecord(std::vector<HeaderRecord>& records, int formatId)
{
    // Starting at 1 keeps the first record out of reach, whatever its id.
    for (size_t i = 1; i < records.size(); ++i) {
        const HeaderRecord& r = records[i];
        if (r.FormatId != formatId || r.ExactSize != 0 || r.FormatId < kFirstUserFormatId) continue;
        records.erase(records.begin() + std::ptrdiff_t(i));
        // With F as the first user id and user records F, F+1, F+2, removing F+1 lowers F+2 to
        // F+1. The strict comparison keeps an id of F from sinking into the built-in range.
        for (size_t j = i; j < records.size(); ++j)
            if (records[j].FormatId > kFirstUserFormatId) --records[j].FormatId;
        return true;
    }
    return false;
}

bool UpdateHeaderFileBuiltIns(const QString& path, QString* error)
{
    QFile file(path);
    // No path or no readable file means there is nothing to bring up to date, which counts as
    // success.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return true;
    const QByteArray bytes = file.readAll();
    file.close();
    const ParsedHeaderFile parsed = ParseHeaderFile(ByteView(bytes.constData(), size_t(bytes.size())));
    // A rewrite would drop what the parser left out; the file stays as the user made it.
    if (parsed.Records.empty() || parsed.RefusedCount || parsed.TrailingBytes) return true;
    const HeaderMigration m = MergeBuiltInRecords(parsed.Records, DefaultHeaderRecords());
    if (!m.Changed) return true;
    return RewriteHeaderFile(path, m.Records, error);
}
