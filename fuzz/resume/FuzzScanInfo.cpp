// The input is a scan-information file, read as the resume reads one.
#include "resume/ScanInformationFile.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader opens a path: the input as an in-memory file.
    static const int fd = memfd_create("fuzz-scaninfo", MFD_CLOEXEC);
    // The descriptor lives as long as the process, so the file is emptied first: otherwise the
    // tail of a longer earlier input would follow a shorter one.
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    scaninfo::Reader in;
    if (in.Open(path) != scaninfo::Reader::Status::Ok) return 0;
    DriveRecord r{};
    if (!in.ReadDriveRecord(r)) return 0;
    bool ok = true;
    // The block's layout depends on the type the record itself claims; for a type other than these
    // three no block is read and the items come next.
    if (r.FileSystemType == kFsFat) {
        scaninfo::FatBlock b;
        ok = in.ReadFatBlock(r, b);
    } else if (r.FileSystemType == kFsExFat) {
        scaninfo::ExFatBlock b;
        ok = in.ReadExFatBlock(r, b);
    } else if (r.FileSystemType == kFsNtfs) {
        scaninfo::NtfsBlock b;
        ok = in.ReadNtfsBlock(r, b);
    }
    uint32_t count = 0;
    if (!ok || !in.ReadItemCount(count)) return 0;
    FoundFileInfo f;
    // The count comes from the input, so the loop also ends at the first item whose result is not
    // positive.
    for (uint32_t i = 0; i < count && in.ReadItem(scaninfo::IsFileSystemMode(r), f) > 0; ++i) {}
    return 0;
}
