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
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string ClassBlock(const std::string& name) { return SystemRoot::Path("/sys/class/block/") + name; }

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
        if (first.empty() || n < first) first = n;
        if (++seen >= 4096) break;
    }
    ::closedir(d);
    return first;
}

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
        const size_t slash = p.rfind('/');
        if (slash == std::string::npos || p == "/") return false;
        p = slash == 0 ? std::string("/") : p.substr(0, slash);
    }
    return false;
}

}  // namespace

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
        tail = head.mid(slash) + tail;
        head = slash > 0 ? head.left(slash) : QStringLiteral("/");
        if (::realpath(head.toStdString().c_str(), buf)) {
            const std::string base = buf;
            return (base == "/" ? std::string() : base) + tail.toStdString();
        }
    }
    return clean.toStdString();
}

const MountEntry* MountHolding(const MountTable& mounts, const std::string& resolvedPath)
{
    const MountEntry* best = nullptr;
    for (const MountEntry& e : mounts.Entries()) {
        if (!PrefixOf(e.MountPoint, resolvedPath)) continue;
        if (!best || e.MountPoint.size() >= best->MountPoint.size()) best = &e;
    }
    return best;
}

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
            real = real.substr(0, real.rfind('/'));
            return BaseName(real);
        }
        const std::string slave = FirstEntry(dir + "/slaves");
        if (slave.empty()) return current;
        current = slave;
    }
    return current;
}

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

DestinationPlace PlaceOfDestination(const SourceDevices& source, const std::string& destination,
                                    const MountTable& mounts)
{
    // New files cannot overwrite an image's blocks.
    if (source.IsImage) return DestinationPlace::Elsewhere;
    const BlockDeviceId dest = DeviceHoldingPath(destination, mounts);
    if (!dest.Known) return DestinationPlace::Elsewhere;
    unsigned major = 0, minor = 0;
    const bool numbered = SysBlock().DevNumbers(source.Name, major, minor);
    const bool sameDevice = numbered ? (major == dest.Major && minor == dest.Minor) : source.Name == dest.Name;
    if (sameDevice) return DestinationPlace::SameVolume;
    const std::string sourceDisk = source.Disk.empty() ? DiskOfBlock(source.Name) : source.Disk;
    if (sourceDisk.empty() || sourceDisk != dest.Disk) return DestinationPlace::Elsewhere;
    // Saving onto any volume of a scanned whole disk lands in the scanned
    // blocks; another volume of a scanned volume's disk is only risky.
    return source.IsVolume ? DestinationPlace::SameDrive : DestinationPlace::SameVolume;
}

std::vector<SourceDevices> SourceDevicesOfPath(const std::string& path)
{
    std::vector<SourceDevices> out;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return out;
    if (S_ISBLK(st.st_mode)) {
        SourceDevices d;
        d.Name = BlockNameOf(major(st.st_rdev), minor(st.st_rdev));
        if (d.Name.empty()) return out;
        d.Disk = DiskOfBlock(d.Name);
        d.IsVolume = d.Disk != d.Name;
        out.push_back(d);
        return out;
    }
    if (!S_ISREG(st.st_mode)) return out;
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return out;
    const std::string real = buf;
    const std::string dir = SystemRoot::Path("/sys/block");
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    int seen = 0;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (!SafeName(n) || !n.starts_with("loop")) continue;
        if (++seen >= 65536) break;
        std::string backing = ReadSysText(dir + "/" + n + "/loop/backing_file", PATH_MAX);
        // The kernel marks a backing file removed since with " (deleted)".
        if (backing == real || backing == real + " (deleted)") {
            SourceDevices s;
            s.Name = n;
            s.Disk = n;
            out.push_back(s);
        }
    }
    ::closedir(d);
    return out;
}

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
    if (m->FsType == "fuseblk" && m->Source.starts_with("/dev/")) probed = ProbeFileSystem(m->Source).Type;
    return DestinationFsOfType(m->FsType, probed);
}

uint64_t FreeBytesAt(const std::string& path)
{
    struct statvfs s {};
    const std::string resolved = ResolveDestinationPath(path);
    if (::statvfs(resolved.c_str(), &s) != 0) return 0;
    const uint64_t unit = s.f_frsize ? s.f_frsize : s.f_bsize;
    if (unit && s.f_bavail > UINT64_MAX / unit) return UINT64_MAX;
    return uint64_t(s.f_bavail) * unit;
}
