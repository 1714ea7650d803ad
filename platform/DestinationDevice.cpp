/*
 * Tells whether writing to a destination path would touch bytes that a scan reads, and what kind
 * of file system and how much free space the path has. Source and destination are each turned into
 * a list of stores, which are byte ranges of block devices or files, by walking down through
 * partitions, loop devices, stacked devices and FUSE servers. CheckDestination then compares the
 * two lists range by range. Paths are resolved first and matched to a mount, and device numbers
 * are turned into sysfs names, because the walk moves from name to name under /sys/class/block.
 */
#include "platform/DestinationDevice.h"

#include "platform/Blkid.h"
#include "platform/SysBlock.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/loop.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string ClassBlock(const std::string& name) { return SystemRoot::Path("/sys/class/block/") + name; }

// Names are joined to sysfs paths, so one that is empty, holds a slash or is a dot entry would
// lead to another folder.
bool SafeName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The first entry of a sysfs folder in name order; empty when none.
std::string FirstEntry(const std::string& dir)
{
    std::string first;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return first;
    int seen = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // readdir gives no fixed order; taking the smallest name makes the choice repeatable.
        if (first.empty() || n < first) first = n;
        if (++seen >= 4096) break;
    }
    ::closedir(d);
    return first;
}

// Matches whole path components: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab". The root needs its
// own case because the character after its slash is not another slash.
bool PrefixOf(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

// The device numbers of the file system that holds path (or its nearest
// existing parent), by stat.
bool StatDevice(const std::string& path, unsigned& major, unsigned& minor)
{
    std::string p = path;
    for (int depth = 0; depth < 4096 && !p.empty(); ++depth) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            major = ::major(st.st_dev);
            minor = ::minor(st.st_dev);
            return true;
        }
        // Climbs one component at a time: "/a/b/c", "/a/b", "/a", "/". A failed stat of the root,
        // or a relative name with no slash left, ends the search.
        const size_t slash = p.rfind('/');
        if (slash == std::string::npos || p == "/") return false;
        p = slash == 0 ? std::string("/") : p.substr(0, slash);
    }
    return false;
}

}  // namespace

// Gives the path with links resolved, even when its last parts do not exist yet. Mount points are
// compared as text, so an unresolved link would be matched to the wrong mount.
std::string ResolveDestinationPath(const std::string& path)
{
    if (path.empty()) return path;
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf)) return buf;
    // A folder not yet made: the nearest existing parent decides, with the
    // rest of the path kept as written.
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(QString::fromStdString(path))
                                              ? QString::fromStdString(path)
                                              : QDir::current().absoluteFilePath(QString::fromStdString(path)));
    QString head = clean, tail;
    for (int depth = 0; depth < 4096 && !head.isEmpty() && head != QLatin1String("/"); ++depth) {
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        // Moves the last component from head to tail until head resolves. With /mnt/link pointing
        // to /media/d, the path /mnt/link/new/x gives tail "/x", then "/new/x", and the result
        // /media/d/new/x.
        tail = head.mid(slash) + tail;
        head = slash > 0 ? head.left(slash) : QStringLiteral("/");
        if (::realpath(head.toStdString().c_str(), buf)) {
            const std::string base = buf;
            // The tail already starts with a slash, so a base of "/" is dropped to avoid a double
            // one.
            return (base == "/" ? std::string() : base) + tail.toStdString();
        }
    }
    return clean.toStdString();
}

// Picks the longest mount point that holds the path. The pointer aims into the table's entries and
// must not outlive them; null means that no mount holds the path.
const MountEntry* MountHolding(const MountTable& mounts, const std::string& resolvedPath)
{
    const MountEntry* best = nullptr;
    for (const MountEntry& e : mounts.Entries()) {
        if (!PrefixOf(e.MountPoint, resolvedPath)) continue;
        // On equal length the later entry wins, since a later mount on the same point hides the
        // earlier one.
        if (!best || e.MountPoint.size() >= best->MountPoint.size()) best = &e;
    }
    return best;
}

// Finds the sysfs name by comparing the "major:minor" text in the dev file of each block device,
// such as "8:1". Empty when none matches, which is usual for file systems without a block device
// of their own.
std::string BlockNameOf(unsigned major, unsigned minor)
{
    const std::string wanted = std::to_string(major) + ":" + std::to_string(minor);
    const std::string dir = SystemRoot::Path("/sys/class/block");
    DIR* d = ::opendir(dir.c_str());
    if (!d) return {};
    std::string found;
    int seen = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (!SafeName(n)) continue;
        if (ReadSysText(dir + "/" + n + "/dev", 64) == wanted) {
            found = n;
            break;
        }
        if (++seen >= 65536) break;
    }
    ::closedir(d);
    return found;
}

// Follows a block device down to one disk name, for example dm-0 to sda3 to sda. Where several
// devices lie below, just the first by name is followed, so the answer names one disk of a set;
// StoreWalk::Block visits them all instead.
std::string DiskOfBlock(const std::string& name)
{
    std::string current = name;
    // Device-mapper stacks are shallow; the cap keeps a strange tree finite.
    for (int depth = 0; depth < 8 && SafeName(current); ++depth) {
        const std::string dir = ClassBlock(current);
        if (PathExists(dir + "/partition")) {
            char buf[PATH_MAX];
            if (!::realpath(dir.c_str(), buf)) return current;
            std::string real = buf;
            // The class entry is a link into the device tree, where a partition's folder lies
            // inside its disk's: .../sda/sda1 gives sda.
            real = real.substr(0, real.rfind('/'));
            return BaseName(real);
        }
        const std::string slave = FirstEntry(dir + "/slaves");
        if (slave.empty()) return current;
        current = slave;
    }
    return current;
}

// Known is set once a sysfs name is found. Major and Minor may already be filled when it stays
// false, so callers must test Known before using the names.
BlockDeviceId DeviceHoldingPath(const std::string& path, const MountTable& mounts)
{
    BlockDeviceId id;
    const std::string resolved = ResolveDestinationPath(path);
    const MountEntry* m = MountHolding(mounts, resolved);
    std::string name;
    if (!m) {
        // A chroot or container whose / is not a mount point lists no mount
        // that holds the path: its own device tells.
        if (!StatDevice(resolved, id.Major, id.Minor)) return id;
        name = BlockNameOf(id.Major, id.Minor);
    } else if (m->FsType.starts_with("fuse") && m->Source.starts_with("/dev/")) {
        std::string source = m->Source;
        // /dev/disk/by-uuid/... and /dev/mapper/... are links to the node.
        char buf[PATH_MAX];
        // Links are followed only on the real root, because under another root /dev belongs to the
        // running system and not to the tree being read.
        if (SystemRoot::IsReal() && ::realpath(source.c_str(), buf)) source = buf;
        name = BaseName(source);
        if (!SysBlock().DevNumbers(name, id.Major, id.Minor)) return id;
    } else {
        id.Major = m->Major;
        id.Minor = m->Minor;
        name = BlockNameOf(m->Major, m->Minor);
    }
    if (name.empty()) return id;
    id.Known = true;
    id.Name = name;
    id.Disk = DiskOfBlock(name);
    return id;
}

namespace {

// Stacks (a partition of a loop device over a file on a FUSE mount...) are
// shallow; the cap keeps a strange or looping tree finite.
constexpr int kMostDepth = 12;
// Bounds each folder listing and the number of stores a walk may collect.
constexpr int kMostEntries = 65536;

// Reads a sysfs decimal. Absent, malformed and too large all give 0, so callers treat 0 as
// unknown.
uint64_t ReadNumber(const std::string& path)
{
    const std::string text = ReadSysText(path, 64);
    if (text.empty() || text.size() > 20) return 0;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        // Tests before multiplying: n * 10 + digit fits exactly when n is at most (UINT64_MAX -
        // digit) / 10. The largest value, ending in 5, passes; the same digits ending in 6 give 0.
        if (n > (UINT64_MAX - uint64_t(c - '0')) / 10) return 0;
        n = n * 10 + uint64_t(c - '0');
    }
    return n;
}

// Saturates instead of wrapping, so a length of UINT64_MAX can stand for "to the end" at any
// offset.
uint64_t EndOf(const StoreRange& r) { return r.Length > UINT64_MAX - r.Offset ? UINT64_MAX : r.Offset + r.Length; }

// A block device is identified by its number alone; a file needs its inode as well, since Device
// is then the file system that holds it.
bool SameStore(const StoreRange& a, const StoreRange& b)
{
    return a.Of == b.Of && a.Device == b.Device && (a.Of == StoreRange::Kind::Block || a.Inode == b.Inode);
}

// Ranges are half-open, so neighbours do not overlap: for [0, 512) and [512, 1024) the second
// test, 512 < 512, fails.
bool Overlaps(const StoreRange& a, const StoreRange& b) { return a.Offset < EndOf(b) && b.Offset < EndOf(a); }

std::string LinkText(const std::string& path)
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool Numeric(const std::string& name)
{
    if (name.empty() || name.size() > 10) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

// The names of a folder's entries, at most kMostEntries.
std::vector<std::string> EntriesOf(const std::string& dir)
{
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        out.push_back(n);
        if (out.size() >= size_t(kMostEntries)) break;
    }
    ::closedir(d);
    return out;
}

// A value line ("flags:\t0100002") of a /proc fdinfo text; false when absent.
bool FdInfoValue(const std::string& text, const std::string& key, uint64_t& value, int base)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // The colon is part of the match, so a key that is merely the beginning of a longer one is
        // passed over.
        if (!line.starts_with(key + ":")) continue;
        const std::string number = line.substr(key.size() + 1);
        char* stop = nullptr;
        errno = 0;
        // strtoull skips the tab after the colon. The base comes from the caller: flags are octal,
        // connection numbers decimal.
        const unsigned long long v = std::strtoull(number.c_str(), &stop, base);
        if (errno || stop == number.c_str()) return false;
        value = v;
        return true;
    }
    return false;
}

// Walks from a device, file or file system down to the stores below it.
class StoreWalk {
public:
    // A walk for a source has no mount table and does not write, so it stops at a file. Only a
    // writing walk goes on from a file to its file system, which is where mounts are needed.
    StoreWalk(const MountTable* mounts, bool forWrite) : mounts_(mounts), forWrite_(forWrite) {}

    // Stores in the order they are reached, the upper device before those below it.
    std::vector<StoreRange> Out;
    // The first reason why part of the walk could not be followed; empty when none was noted.
    std::string Unknown;

    // Adds the range of this device, then maps it onto what lies below. Offset and length are in
    // bytes from the start of the named device; via and doubt are carried down unchanged to each
    // store. A device unknown to sysfs adds nothing.
    void Block(const std::string& name, uint64_t off, uint64_t len, const std::string& via, const std::string& doubt,
               int depth)
    {
        unsigned ma = 0, mi = 0;
        if (depth > kMostDepth || !SafeName(name) || !SysBlock().DevNumbers(name, ma, mi)) return;
        const std::string dir = ClassBlock(name);
        // Bounded by the device's own size where sysfs tells it.
        if (const uint64_t sectors = ReadNumber(dir + "/size"); sectors && sectors <= UINT64_MAX / 512) {
            // sysfs counts in 512-byte units. With 1000 sectors, 512000 bytes, an offset of 511488
            // leaves at most 512 bytes, and an offset of 512000 lies past the end.
            if (off >= sectors * 512) return;
            len = std::min(len, sectors * 512 - off);
        }
        Push({StoreRange::Kind::Block, uint64_t(makedev(ma, mi)), 0, off, len, name, via, doubt});
        if (PathExists(dir + "/partition")) {
            char buf[PATH_MAX];
            if (!::realpath(dir.c_str(), buf)) return;
            std::string parent = buf;
            parent = BaseName(parent.substr(0, parent.rfind('/')));
            const uint64_t start = ReadNumber(dir + "/start"), size = ReadNumber(dir + "/size");
            if (start > UINT64_MAX / 512) return;
            // A partition of unknown size is taken to run to its disk's end.
            const uint64_t bytes = size && size <= UINT64_MAX / 512 ? size * 512 : UINT64_MAX - start * 512;
            if (off >= bytes) return;
            // A partition's bytes are shifted by its start on the disk: start 2048 and offset 4096
            // give 2048 * 512 + 4096 = 1052672. The length is cut so the range cannot run into the
            // next partition.
            Block(parent, start * 512 + off, std::min(len, bytes - off), via, doubt, depth + 1);
            return;
        }
        if (PathExists(dir + "/loop")) {
            Loop(name, dir, off, len, via, doubt, depth);
            return;
        }
        // Device mapper and RAID: any byte may lie on any device below.
        for (const std::string& slave : EntriesOf(dir + "/slaves")) Block(slave, 0, UINT64_MAX, via, doubt, depth + 1);
    }

    // The identity comes from st; the name is only for messages. Two paths to one inode therefore
    // count as the same store.
    void File(const struct stat& st, const std::string& name, uint64_t off, uint64_t len, const std::string& via,
              const std::string& doubt, int depth)
    {
        if (depth > kMostDepth) return;
        Push({StoreRange::Kind::File, uint64_t(st.st_dev), uint64_t(st.st_ino), off, len, name, via, doubt});
        // Writing into a file (filling a sparse image) takes blocks of the file system that holds it.
        if (forWrite_) FileSystem(major(st.st_dev), minor(st.st_dev), nullptr, via, doubt, depth + 1);
    }

    // The file system of these numbers: its block device, or for a file
    // system on none (FUSE, btrfs) what its mount says it lies on.
    void FileSystem(unsigned ma, unsigned mi, const MountEntry* mount, const std::string& via, const std::string& doubt,
                    int depth)
    {
        // Each file system is followed once per walk. This also ends a circle in which a FUSE
        // server holds open a file on its own mount.
        if (depth > kMostDepth || !seen_.insert({ma, mi}).second) return;
        // Major 0 marks a file system without a block device, so there is no name to look for.
        if (const std::string name = ma ? BlockNameOf(ma, mi) : std::string(); !name.empty()) {
            Block(name, 0, UINT64_MAX, via, doubt, depth);
            return;
        }
        if (!mount && mounts_)
            for (const MountEntry& e : mounts_->Entries())
                if (e.Major == ma && e.Minor == mi) {
                    mount = &e;
                    break;
                }
        if (!mount) {
            // A real device number that sysfs does not list leaves the answer open, so it is
            // noted; major 0 without a mount entry ends here quietly.
            if (ma) Note("its device " + std::to_string(ma) + ":" + std::to_string(mi) + " is not known to /sys");
            return;
        }
        const bool fuse = mount->FsType == "fuse" || mount->FsType == "fuseblk" || mount->FsType.starts_with("fuse.");
        if (!mount->Source.empty() && mount->Source[0] == '/') {
            // A device or image named as the mount's source.
            struct stat st {};
            if (::stat(mount->Source.c_str(), &st) == 0) {
                if (S_ISBLK(st.st_mode)) {
                    const std::string name = BlockNameOf(major(st.st_rdev), minor(st.st_rdev));
                    if (!name.empty()) Block(name, 0, UINT64_MAX, via, doubt, depth + 1);
                } else if (S_ISREG(st.st_mode) && fuse) {
                    File(st, mount->Source, 0, UINT64_MAX, via, doubt, depth + 1);
                }
            }
        }
        // Done in addition to the source above, because the server process may write to other
        // files than the one its mount names.
        if (fuse) Fuse(*mount, ma, mi, via, depth);
    }

private:
    void Push(StoreRange r)
    {
        if (Out.size() < size_t(kMostEntries)) Out.push_back(std::move(r));
    }

    void Note(const std::string& why)
    {
        // The first reason is kept, later ones are dropped.
        if (Unknown.empty()) Unknown = why;
    }

    // Maps a range of a loop device onto its backing file. With a loop offset of 1048576, byte 512
    // of the device is byte 1049088 of the file. The file is looked up by name first and by the
    // kernel's own numbers if that fails.
    void Loop(const std::string& name, const std::string& dir, uint64_t off, uint64_t len, const std::string& via,
              const std::string& doubt, int depth)
    {
        uint64_t offset = ReadNumber(dir + "/loop/offset");
        const std::string backing = ReadSysText(dir + "/loop/backing_file", PATH_MAX);
        struct stat st {};
        // The kernel marks a backing file removed since with " (deleted)": that name may now be another file's.
        bool known = !backing.empty() && !backing.ends_with(" (deleted)") && ::stat(backing.c_str(), &st) == 0 &&
                     S_ISREG(st.st_mode);
        if (!known && SystemRoot::IsReal()) {
            // The kernel's own numbers of the file, also for one removed or out of this namespace.
            const int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            loop_info64 info{};
            if (fd >= 0 && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
                st.st_dev = dev_t(info.lo_device);
                st.st_ino = ino_t(info.lo_inode);
                // Taken from the same answer as the inode, so that file and offset belong
                // together.
                offset = info.lo_offset;
                known = true;
            }
            if (fd >= 0) ::close(fd);
        }
        if (!known) {
            // No backing name at all means that no file is attached as far as sysfs tells, so
            // there is nothing to note.
            if (!backing.empty()) Note("the file behind " + name + " (" + backing + ") cannot be found");
            return;
        }
        // The sum below would wrap and point to the beginning of the file.
        if (offset > UINT64_MAX - off) return;
        File(st, backing.empty() ? name : backing, offset + off, len, via, doubt, depth + 1);
    }

    // The processes serving the FUSE connection of a mount; where the kernel
    // does not name connections in fdinfo, every FUSE server, with a doubt.
    void Fuse(const MountEntry& mount, unsigned ma, unsigned mi, const std::string& via, int depth)
    {
        // The kernel numbers a connection by its internal device number, the major above 20 bits
        // of minor: 0:52 gives 52, and 8:1 gives 8388609.
        const uint64_t connection = (uint64_t(ma) << 20) | mi;
        std::vector<std::string> servers, unnamed;
        const std::string proc = SystemRoot::Path("/proc");
        for (const std::string& pid : EntriesOf(proc)) {
            if (!Numeric(pid)) continue;
            const std::string fds = proc + "/" + pid + "/fd";
            bool serves = false, unnamedFuse = false;
            for (const std::string& fd : EntriesOf(fds)) {
                // Each server talks to the kernel through an open /dev/fuse, which is how it is
                // told from other processes.
                if (!Numeric(fd) || LinkText(fds + "/" + fd) != "/dev/fuse") continue;
                uint64_t id = 0;
                if (!FdInfoValue(ReadSysText(proc + "/" + pid + "/fdinfo/" + fd, 4096), "fuse_connection", id, 10))
                    unnamedFuse = true;
                else if (id == connection) serves = true;
            }
            // A process with a matching connection counts as a server even if another of its
            // descriptors shows no number. The unnamed ones are used only when no process matches.
            if (serves) servers.push_back(pid);
            else if (unnamedFuse) unnamed.push_back(pid);
        }
        std::string doubt;
        if (servers.empty()) {
            if (unnamed.empty()) {
                Note("it is on a FUSE mount (" + mount.MountPoint +
                     ") whose server process cannot be found, so where its files go cannot be told");
                return;
            }
            doubt = "it is on a FUSE mount (" + mount.MountPoint +
                    ") and this kernel does not tell which process serves it; a FUSE server holds the source open "
                    "for writing";
            // Any of these may be the server, so all are followed and the stores found carry the
            // doubt, which keeps CheckDestination from reporting them as certain.
            servers = unnamed;
        }
        for (const std::string& pid : servers) ServerFiles(proc + "/" + pid, via, doubt, depth + 1);
    }

    // What a FUSE server holds open for writing: devices and files.
    void ServerFiles(const std::string& process, const std::string& via, const std::string& doubt, int depth)
    {
        for (const std::string& fd : EntriesOf(process + "/fd")) {
            if (!Numeric(fd)) continue;
            uint64_t flags = 0;
            if (!FdInfoValue(ReadSysText(process + "/fdinfo/" + fd, 4096), "flags", flags, 8)) continue;
            // The low bits of flags hold the access mode. Octal 0100002 gives O_RDWR and is
            // followed, while a descriptor open just for reading cannot pass writes on.
            if ((flags & O_ACCMODE) == O_RDONLY) continue;
            struct stat st {};
            // stat on the /proc link reaches the open file itself, even when its name has been
            // removed.
            if (::stat((process + "/fd/" + fd).c_str(), &st) != 0) continue;
            if (S_ISBLK(st.st_mode)) {
                const std::string name = BlockNameOf(major(st.st_rdev), minor(st.st_rdev));
                if (!name.empty()) Block(name, 0, UINT64_MAX, via, doubt, depth);
            } else if (S_ISREG(st.st_mode)) {
                File(st, LinkText(process + "/fd/" + fd), 0, UINT64_MAX, via, doubt, depth);
            }
        }
    }

    // Null in a walk for a source.
    const MountTable* mounts_;
    bool forWrite_;
    std::set<std::pair<unsigned, unsigned>> seen_;
};

}  // namespace

// Lists what reading the range touches. A path that cannot be examined, or is neither a block
// device nor a regular file, gives an empty list, with which CheckDestination can find no overlap.
std::vector<StoreRange> StoresOfSource(const std::string& path, uint64_t offset, uint64_t length)
{
    StoreWalk walk(nullptr, false);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (S_ISBLK(st.st_mode)) {
        const std::string name = BlockNameOf(major(st.st_rdev), minor(st.st_rdev));
        if (!name.empty()) walk.Block(name, offset, length, name, {}, 0);
        else walk.Out.push_back({StoreRange::Kind::Block, uint64_t(st.st_rdev), 0, offset, length, path, path, {}});
    } else if (S_ISREG(st.st_mode)) {
        char buf[PATH_MAX];
        const std::string real = ::realpath(path.c_str(), buf) ? std::string(buf) : path;
        walk.File(st, real, offset, length, real, {}, 0);
    }
    return walk.Out;
}

// As StoresOfSource, but starts from a sysfs name and so needs no device node.
std::vector<StoreRange> StoresOfBlock(const std::string& name, uint64_t offset, uint64_t length)
{
    StoreWalk walk(nullptr, false);
    walk.Block(name, offset, length, name, {}, 0);
    return walk.Out;
}

// Walks from two starting points: the target itself if it exists, then the file system that would
// hold it. Both feed one walk, so a file system already reached through the existing file is not
// followed again.
WriteStores StoresWrittenAt(const std::string& path, const MountTable& mounts)
{
    StoreWalk walk(&mounts, true);
    const std::string resolved = ResolveDestinationPath(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0) {
        // What the write would replace or write into.
        if (S_ISREG(st.st_mode)) walk.File(st, resolved, 0, UINT64_MAX, resolved, {}, 0);
        else if (S_ISBLK(st.st_mode)) {
            const std::string name = BlockNameOf(major(st.st_rdev), minor(st.st_rdev));
            if (!name.empty()) walk.Block(name, 0, UINT64_MAX, resolved, {}, 0);
        }
    }
    if (const MountEntry* m = MountHolding(mounts, resolved)) {
        walk.FileSystem(m->Major, m->Minor, m, m->MountPoint, {}, 0);
    } else {
        // A root that is no mount point (a chroot): the file system's own numbers.
        std::string existing = resolved;
        // Climbs to the nearest folder that exists. The last successful stat leaves its numbers in
        // st, which are used below; existing is cleared only when even the root cannot be read.
        while (!existing.empty() && ::stat(existing.c_str(), &st) != 0) {
            const size_t slash = existing.rfind('/');
            existing = slash == 0 || slash == std::string::npos ? std::string("/") : existing.substr(0, slash);
            if (existing == "/" && ::stat("/", &st) != 0) existing.clear();
        }
        if (existing.empty()) walk.Unknown = "neither it nor a folder above it can be read";
        else walk.FileSystem(major(st.st_dev), minor(st.st_dev), nullptr, existing, {}, 0);
    }
    return {std::move(walk.Out), std::move(walk.Unknown)};
}

// A certain overlap wins at once, then a doubtful overlap, then a walk that could not be followed,
// then a shared drive. Elsewhere is what remains, so it is given only when no overlap was found
// and nothing was left unknown.
DestinationVerdict CheckDestination(const std::vector<StoreRange>& source, const std::string& destination,
                                    const MountTable& mounts)
{
    const WriteStores written = StoresWrittenAt(destination, mounts);
    std::string doubt;
    bool sameDrive = false;
    for (const StoreRange& w : written.Ranges)
        for (const StoreRange& s : source) {
            if (!SameStore(w, s)) continue;
            // Same device, separate bytes: when partition 1 is scanned and partition 2 written,
            // both lists hold the disk, but with ranges that do not meet.
            if (!Overlaps(w, s)) {
                sameDrive = true;
                continue;
            }
            if (!w.Doubt.empty()) {
                doubt = w.Doubt;
                // Goes on searching, because a later pair may overlap without doubt and would then
                // decide.
                continue;
            }
            // Via is named only when it adds something, such as the mount point above a disk.
            std::string why = "lies on " + w.Name;
            if (!w.Via.empty() && w.Via != w.Name) why += " (through " + w.Via + ")";
            return {DestinationRelation::SameVolume, why + ", which the scan reads"};
        }
    if (!doubt.empty()) return {DestinationRelation::Unknown, doubt};
    if (!written.Unknown.empty()) return {DestinationRelation::Unknown, written.Unknown};
    return {sameDrive ? DestinationRelation::SameDrive : DestinationRelation::Elsewhere, {}};
}

// Maps a mount's type name to the few kinds told apart here; anything not listed, an empty type
// included, is Other.
DestinationFs DestinationFsOfType(const std::string& fsType, const std::string& probedType)
{
    // FUSE names its driver after the dot ("fuse.fusefat"); fuseblk only by its device.
    std::string type = fsType;
    if (type == "fuseblk") type = probedType;
    else if (type.starts_with("fuse.")) type = type.substr(5);
    if (type == "vfat" || type == "msdos" || type == "fat" || type == "fusefat" || type == "umsdos")
        return DestinationFs::Fat;
    if (type == "exfat") return DestinationFs::ExFat;
    if (type == "ntfs" || type == "ntfs3" || type == "ntfs-3g") return DestinationFs::Ntfs;
    return DestinationFs::Other;
}

DestinationFs DestinationFsAt(const std::string& path, const MountTable& mounts)
{
    const MountEntry* m = MountHolding(mounts, ResolveDestinationPath(path));
    if (!m) return DestinationFs::Other;
    std::string probed;
    // Only fuseblk needs the device read, as its type says nothing of the format. If the probe
    // fails the type stays empty and the result is Other.
    if (m->FsType == "fuseblk" && m->Source.starts_with("/dev/")) probed = ProbeFileSystem(m->Source).Type;
    return DestinationFsOfType(m->FsType, probed);
}

// Counts the blocks open to unprivileged users, which can be fewer than all free ones. A failed
// call gives 0, the same as a full file system.
uint64_t FreeBytesAt(const std::string& path)
{
    struct statvfs s {};
    const std::string resolved = ResolveDestinationPath(path);
    if (::statvfs(resolved.c_str(), &s) != 0) return 0;
    // f_bavail is counted in f_frsize units; the block size stands in when that field is 0.
    const uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
    // Saturates, since a wrapped product would report far too little space.
    if (unit && s.f_bavail > UINT64_MAX / unit) return UINT64_MAX;
    return uint64_t(s.f_bavail) * unit;
}
