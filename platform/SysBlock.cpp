/*
 * Turns the sysfs block device tree into disk and partition records. Disks() walks /sys/block,
 * keeps the names IsListedDiskName accepts and fills each record from the opened device node for
 * the size, sysfs text files, and the udev database for gaps in the name and serial. The other
 * queries read sysfs afresh on each call, so nothing is kept between calls. Device nodes and udev
 * are asked only when SystemRoot is the real "/"; under another root the answers come from the
 * tree alone.
 */
#include "platform/SysBlock.h"

#include "platform/SystemRoot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty string is refused, so a bare "loop" is no disk name and an unreadable file is not taken
// for the number 0.
bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllLower(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string Trim(std::string s)
{
    // The cast to unsigned char matters: std::isspace is undefined for negative values, which
    // bytes above 0x7F become where char is signed.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Parses leading digits only: "12ab" gives 12, while text without a leading digit or a value past
// 64 bits gives 0. Where 0 must be told from bad text, AllDigits is checked first.
uint64_t ToU64(const std::string& s)
{
    uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0;
}

std::vector<std::string> ListDir(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (!d) return names;
    // A sysfs folder holds a few hundred entries at most; the cap keeps a
    // strange tree from growing the list without end.
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        names.push_back(std::move(n));
        if (names.size() >= 65536) break;
    }
    ::closedir(d);
    // readdir returns entries in no fixed order. This is byte order, so "loop10" comes before
    // "loop2".
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The last part of what a sysfs link points at ("virtio_blk"); empty when
// it is no link.
std::string LinkName(const std::string& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    // readlink does not terminate the target with a null byte, so the string is built from the
    // returned length.
    const std::string t(target, size_t(n));
    const size_t slash = t.find_last_of('/');
    return slash == std::string::npos ? t : t.substr(slash + 1);
}

std::string BlockDir(const std::string& name) { return SystemRoot::Path("/sys/block/") + name; }

// Properties from the udev database, when a udev daemon keeps one.
struct UdevProps {
    std::string Vendor, Model, Serial;
    bool Dvd = false;
};

UdevProps ReadUdev(const std::string& name)
{
    UdevProps p;
    // The udev database describes the running machine, so its properties must not mix with disks
    // found under another root.
    if (!SystemRoot::IsReal()) return p;
    udev* u = udev_new();
    if (!u) return p;
    if (udev_device* dev = udev_device_new_from_subsystem_sysname(u, "block", name.c_str())) {
        // An absent property comes back as null and becomes an empty string. The value is copied
        // because it belongs to dev and is gone after the unref below.
        auto prop = [&](const char* key) {
            const char* v = udev_device_get_property_value(dev, key);
            return v ? std::string(v) : std::string();
        };
        p.Model = prop("ID_MODEL");
        std::replace(p.Model.begin(), p.Model.end(), '_', ' ');
        p.Vendor = prop("ID_VENDOR");
        std::replace(p.Vendor.begin(), p.Vendor.end(), '_', ' ');
        p.Serial = prop("ID_SERIAL_SHORT");
        p.Dvd = prop("ID_CDROM_MEDIA_DVD") == "1";
        udev_device_unref(dev);
    }
    udev_unref(u);
    return p;
}

// Size and logical sector size asked of the device itself.
bool AskDevice(const std::string& devPath, uint64_t& bytes, uint32_t& sectorSize)
{
    if (!SystemRoot::IsReal()) return false;
    int fd;
    do {
        // O_NONBLOCK lets an optical drive be opened with no disc in it.
        fd = ::open(devPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    bool ok = false;
    uint64_t b = 0;
    if (::ioctl(fd, BLKGETSIZE64, &b) == 0) {
        bytes = b;
        ok = true;
        int ss = 0;
        // A sector size outside 512 to 65536 leaves the caller's value standing; success depends
        // on the byte size alone.
        if (::ioctl(fd, BLKSSZGET, &ss) == 0 && ss >= 512 && ss <= 65536) sectorSize = static_cast<uint32_t>(ss);
    }
    ::close(fd);
    return ok;
}

// Splits the "major:minor" text of a sysfs dev file: "8:1" gives 8 and 1. On malformed or empty
// text both outputs stay untouched, so a record keeps its default zeros.
bool ParseDev(const std::string& text, unsigned& major, unsigned& minor)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    std::string a = text.substr(0, colon), b = text.substr(colon + 1);
    if (!AllDigits(a) || !AllDigits(b)) return false;
    major = static_cast<unsigned>(ToU64(a));
    minor = static_cast<unsigned>(ToU64(b));
    return true;
}

}  // namespace

std::string ReadSysText(const std::string& path, size_t maxBytes)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {};
    // Reads until end of file instead of asking for the length first, because the size stat gives
    // for a sysfs or procfs file is not its text length. A read error ends the loop and what came
    // before it is returned.
    std::string out;
    char buf[4096];
    while (out.size() < maxBytes) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return Trim(std::move(out));
}

std::string SysBlock::DisplayModel(const std::string& vendor, const std::string& model, const std::string& udevVendor,
                                   const std::string& udevModel, const std::string& driver)
{
    auto isNumber = [](const std::string& t) { return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'); };
    const std::string v = Trim(vendor), m = Trim(model), uv = Trim(udevVendor), um = Trim(udevModel);
    // A sysfs vendor such as "0x1af4" gives way to udev's, and a numeric udev vendor is dropped
    // too. With vendor "0x1af4", no model, no udev data and driver "virtio_blk" the result is
    // "virtio_blk"; without the driver it falls to the last line and is "0x1af4".
    const std::string shownVendor = !v.empty() && !isNumber(v) ? v : !isNumber(uv) ? uv : std::string();
    const std::string shownModel = !m.empty() ? m : um;
    if (!shownModel.empty()) {
        // A model that already starts with its vendor's name is shown once.
        if (shownVendor.empty() || shownModel.rfind(shownVendor, 0) == 0) return shownModel;
        return shownVendor + " " + shownModel;
    }
    if (!shownVendor.empty()) return shownVendor;
    if (!driver.empty()) return driver;
    return !v.empty() ? v : uv;
}

bool SysBlock::IsListedDiskName(std::string_view n)
{
    auto tail = [&](size_t k) { return n.substr(k); };
    if (n.starts_with("sd")) return AllLower(tail(2));
    if (n.starts_with("vd")) return AllLower(tail(2));
    if (n.starts_with("sr")) return AllDigits(tail(2));
    if (n.starts_with("loop")) return AllDigits(tail(4));
    // mmcblk0 but not its boot areas (mmcblk0boot0) or partitions (mmcblk0p1).
    if (n.starts_with("mmcblk")) return AllDigits(tail(6));
    if (n.starts_with("nvme")) {
        // "nvme0n1" leaves "0n1", split at the n into "0" and "1", so it is listed. "nvme0n1p2"
        // leaves "1p2" after the n and is refused, as is "nvme0c0n1", whose first half is "0c0".
        std::string_view t = tail(4);
        size_t pos = t.find('n');
        return pos != std::string_view::npos && AllDigits(t.substr(0, pos)) && AllDigits(t.substr(pos + 1));
    }
    return false;
}

std::vector<BlockDisk> SysBlock::Disks() const
{
    std::vector<BlockDisk> disks;
    for (const std::string& name : ListDir(SystemRoot::Path("/sys/block"))) {
        if (!IsListedDiskName(name)) continue;
        std::string dir = BlockDir(name);
        BlockDisk d;
        d.Name = name;
        d.DevicePath = "/dev/" + name;
        if (name.starts_with("loop")) {
            d.BackingFile = ReadSysText(dir + "/loop/backing_file");
            if (d.BackingFile.empty()) continue;  // unbound loop device
        }
        d.Optical = name.starts_with("sr");
        d.Removable = ReadSysText(dir + "/removable") == "1";
        ParseDev(ReadSysText(dir + "/dev"), d.Major, d.Minor);

        uint64_t bytes = 0;
        // AskDevice changes this only for a plausible answer, so 512 stands when the sector size
        // query fails.
        uint32_t ss = 512;
        if (AskDevice(d.DevicePath, bytes, ss)) {
            d.SizeBytes = bytes;
            d.SectorSize = ss;
            d.SizeKnown = true;
        } else {
            std::string size = ReadSysText(dir + "/size");
            if (AllDigits(size)) {
                uint64_t units = ToU64(size);
                // sysfs counts size in 512-byte units whatever the sector size is: 2097152 units
                // are 1073741824 bytes, also on a disk with 4096-byte sectors. The bound keeps the
                // product from wrapping.
                d.SizeBytes = units <= UINT64_MAX / 512 ? units * 512 : 0;
                d.SizeKnown = true;
            }
            uint64_t lbs = ToU64(ReadSysText(dir + "/queue/logical_block_size"));
            // An unreadable file parses to 0, fails the range test and leaves the default of 512.
            if (lbs >= 512 && lbs <= 65536) d.SectorSize = static_cast<uint32_t>(lbs);
        }

        std::string vendor = ReadSysText(dir + "/device/vendor");
        std::string model = ReadSysText(dir + "/device/model");
        if (model.empty()) model = ReadSysText(dir + "/device/name");  // memory cards
        d.Serial = ReadSysText(dir + "/device/serial");
        UdevProps up = ReadUdev(name);
        d.Model = DisplayModel(vendor, model, up.Vendor, up.Model, LinkName(dir + "/device/driver"));
        if (d.Serial.empty()) d.Serial = up.Serial;
        d.OpticalDvd = up.Dvd;
        disks.push_back(std::move(d));
    }
    return disks;
}

std::vector<BlockPartition> SysBlock::Partitions(const std::string& disk) const
{
    std::vector<BlockPartition> parts;
    // The name becomes part of a path, so a slash would lead out of the disk's own folder.
    if (disk.empty() || disk.find('/') != std::string::npos) return parts;
    std::string dir = BlockDir(disk);
    for (const std::string& child : ListDir(dir)) {
        if (!child.starts_with(disk)) continue;
        std::string cdir = dir + "/" + child;
        // The disk's folder also holds entries that are no partitions; only a partition's folder
        // has a file named "partition".
        if (!Exists(cdir + "/partition")) continue;
        std::string start = ReadSysText(cdir + "/start");
        // A partition whose start cannot be read, for instance because it has just vanished, is
        // skipped so that it does not appear to start at byte 0.
        if (!AllDigits(start)) continue;
        BlockPartition p;
        p.Name = child;
        p.Start512 = ToU64(start);
        p.Size512 = ToU64(ReadSysText(cdir + "/size"));
        ParseDev(ReadSysText(cdir + "/dev"), p.Major, p.Minor);
        parts.push_back(std::move(p));
    }
    return parts;
}

std::string SysBlock::PartitionAt(const std::string& disk, uint64_t startBytes) const
{
    for (const BlockPartition& p : Partitions(disk)) {
        // Starts whose byte offset would overflow are passed over, since a wrapped product could
        // match by chance. Otherwise 2048 units match a startBytes of 1048576.
        if (p.Start512 > UINT64_MAX / 512) continue;
        if (p.Start512 * 512 == startBytes) return p.Name;
    }
    return {};
}

bool SysBlock::DevNumbers(const std::string& name, unsigned& major, unsigned& minor) const
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    // /sys/class/block lists disks and partitions side by side, so "sda1" is found without knowing
    // its disk.
    return ParseDev(ReadSysText(SystemRoot::Path("/sys/class/block/") + name + "/dev"), major, minor);
}

uint64_t SysBlock::SizeBytesOf(const std::string& name) const
{
    if (name.empty() || name.find('/') != std::string::npos) return 0;
    std::string size = ReadSysText(SystemRoot::Path("/sys/class/block/") + name + "/size");
    if (!AllDigits(size)) return 0;
    uint64_t units = ToU64(size);
    return units <= UINT64_MAX / 512 ? units * 512 : 0;
}

// Looks from the mapping side: each dm device names the devices it sits on in its slaves folder.
// Only a direct layer counts, so a volume stacked on top of the opened mapping is not returned.
std::string SysBlock::OpenedLuksHolder(const std::string& name) const
{
    if (name.empty() || name.find('/') != std::string::npos) return {};
    for (const std::string& dm : ListDir(SystemRoot::Path("/sys/block"))) {
        if (!dm.starts_with("dm-")) continue;
        std::string dir = BlockDir(dm);
        if (!Exists(dir + "/slaves/" + name)) continue;
        // The uuid prefix tells a LUKS mapping from other device-mapper kinds; one that uses the
        // device but lacks the prefix is passed over and the search goes on.
        if (ReadSysText(dir + "/dm/uuid").starts_with("CRYPT-LUKS")) return dm;
    }
    return {};
}
