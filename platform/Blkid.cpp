/*
 * Asks libblkid about a byte range or a whole disk and copies the answers into plain structs. Both
 * probes open the path, tie a libblkid probe to the descriptor, switch on just the half they need
 * (superblocks or partitions), then free the probe before closing the descriptor it reads through.
 * A failure at an early step returns the result as built, with Found false and no error code.
 */
#include "platform/Blkid.h"

#include <blkid/blkid.h>
#include <cerrno>
#include <cctype>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Non-blocking, so that a path naming a FIFO or a drive without a medium does not hold up the
// open. The caller owns the descriptor; a negative one means failure.
int OpenReadOnly(const std::string& path)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// libblkid may count the terminating NUL in a value's length, so trailing NULs are cut; left in,
// the text would not equal a plain literal. A missing value gives an empty string.
std::string Value(blkid_probe pr, const char* name)
{
    const char* v = nullptr;
    size_t len = 0;
    if (blkid_probe_lookup_value(pr, name, &v, &len) != 0 || !v) return {};
    std::string s(v, len);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

std::string Lower(const char* s)
{
    std::string out = s ? s : "";
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

BlkidInfo ProbeFileSystem(const std::string& path, uint64_t offset, uint64_t size)
{
    BlkidInfo info;
    // blkid_loff_t is signed 64-bit: a larger number would turn negative in the casts below.
    if (offset > static_cast<uint64_t>(INT64_MAX) || size > static_cast<uint64_t>(INT64_MAX)) return info;
    int fd = OpenReadOnly(path);
    if (fd < 0) return info;
    blkid_probe pr = blkid_new_probe();
    if (pr && blkid_probe_set_device(pr, fd, static_cast<blkid_loff_t>(offset), static_cast<blkid_loff_t>(size)) == 0) {
        blkid_probe_enable_superblocks(pr, 1);
        blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
        blkid_probe_enable_partitions(pr, 0);
        int rc = blkid_do_safeprobe(pr);
        if (rc == -2) {
            // Two signatures that contradict each other: take the first found,
            // which is what a user of blkid -p -o low would see first.
            blkid_reset_probe(pr);
            rc = blkid_do_probe(pr);
        }
        if (rc == 0) {
            info.Type = Value(pr, "TYPE");
            info.Label = Value(pr, "LABEL");
            info.Uuid = Value(pr, "UUID");
            info.Found = !info.Type.empty();
        }
    }
    if (pr) blkid_free_probe(pr);
    ::close(fd);
    return info;
}

BlkidTable ProbePartitionTable(const std::string& path, uint32_t sectorSize)
{
    BlkidTable table;
    int fd = OpenReadOnly(path);
    if (fd < 0) return table;
    blkid_probe pr = blkid_new_probe();
    if (pr && blkid_probe_set_device(pr, fd, 0, 0) == 0) {
        // Must come before the table is read: a GPT header sits in sector 1, so at byte 512 or
        // 4096 depending on this size.
        if (sectorSize >= 512) blkid_probe_set_sectorsize(pr, sectorSize);
        blkid_probe_enable_superblocks(pr, 0);
        blkid_probe_enable_partitions(pr, 1);
        // The list and its strings belong to the probe, so each text is copied before the probe is
        // freed.
        blkid_partlist list = blkid_probe_get_partitions(pr);
        if (list) {
            if (blkid_parttable root = blkid_partlist_get_table(list)) {
                const char* kind = blkid_parttable_get_type(root);
                table.Kind = kind ? kind : "";
            }
            int n = blkid_partlist_numof_partitions(list);
            for (int i = 0; i < n && i < 4096; ++i) {
                blkid_partition par = blkid_partlist_get_partition(list, i);
                if (!par) continue;
                BlkidPartition p;
                blkid_loff_t start = blkid_partition_get_start(par);
                blkid_loff_t sz = blkid_partition_get_size(par);
                p.Start512 = start > 0 ? static_cast<uint64_t>(start) : 0;
                p.Size512 = sz > 0 ? static_cast<uint64_t>(sz) : 0;
                p.Number = blkid_partition_get_partno(par);
                const char* ts = blkid_partition_get_type_string(par);
                // GPT type GUIDs come in upper case; compare them in one case.
                p.TypeText = table.Kind == "gpt" ? Lower(ts) : std::string(ts ? ts : "");
                int code = blkid_partition_get_type(par);
                p.TypeCode = code > 0 ? static_cast<unsigned>(code) : 0;
                const char* uuid = blkid_partition_get_uuid(par);
                p.Uuid = Lower(uuid);
                const char* name = blkid_partition_get_name(par);
                p.Name = name ? name : "";
                table.Partitions.push_back(std::move(p));
            }
            // A table without partitions still counts as found.
            table.Found = true;
        }
    }
    if (pr) blkid_free_probe(pr);
    ::close(fd);
    return table;
}
