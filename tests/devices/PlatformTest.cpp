// The platform layer against a fake /sys, /proc and /dev, and the whole
// drive-list load (media enumeration and volume passes) on top of it.
#include "DeviceTestSupport.h"

#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "devices/GetVolume.h"
#include "devices/MediaEnumeration.h"
#include "platform/MountTable.h"
#include "platform/Source.h"
#include "platform/SysBlock.h"
#include "platform/SystemRoot.h"
#include "platform/UeventWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace devtest;

namespace {

// A failed open records a fatal failure and leaves this function only; the caller carries on, so
// later checks may fail as well. The file is flushed and closed when f goes out of scope.
void WriteText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// A fake system: a removable card reader sdz holding gpt_linux.img, whose
// LUKS partition is opened as dm-0 (mounted at /), its photos partition
// mounted under a name with a blank; a bound and an unbound loop device,
// and devices that are never listed.
class FakeSystem {
public:
    // The object keeps nothing but the root path, so a second FakeSystem made on the same folder
    // can change a tree that the first one built.
    explicit FakeSystem(const QString& root) : root_(root) {}

    // Writes the whole tree and then registers the sources. The values depend on each other: the
    // "dev" numbers must match the mount table rows, partition starts must match the image, and
    // disk sizes must match the registered data.
    void Build()
    {
        QString image = Fixture("gpt_linux.img");
        QString inner = Fixture("dm_inner.img");
        qint64 imageBytes = QFileInfo(image).size();
        qint64 innerBytes = QFileInfo(inner).size();
        Sys("block/sdz/removable", "1\n");
        // sysfs gives sizes in units of 512 bytes, whatever the logical block size is.
        Sys("block/sdz/size", QString::number(imageBytes / 512));
        Sys("block/sdz/dev", "8:240");
        Sys("block/sdz/queue/logical_block_size", "512");
        // The padding here and the blanks and newline of the model must be gone from the name,
        // which is expected as "KVTEST Card Reader".
        Sys("block/sdz/device/vendor", "KVTEST  ");
        Sys("block/sdz/device/model", "Card Reader   \n");
        Sys("block/sdz/device/serial", "SN-0042");
        // Partitions are matched by where they start: sector 2048 is byte 1048576 and sector
        // 100352 is byte 51380224. Both must be true starts in gpt_linux.img, or its volumes get
        // no device name.
        Part("sdz", "sdz1", 2048, "8:241");
        Part("sdz", "sdz2", 100352, "8:242");
        // sdz3 (ext4) has no partition device: a name nobody shows.
        Sys("block/dm-0/size", QString::number(innerBytes / 512));
        Sys("block/dm-0/dev", "253:0");
        // The 32 hex digits must be the id stored in the image's LUKS partition, because the
        // unlocked and the locked test expect the same hyphenated id.
        Sys("block/dm-0/dm/uuid", "CRYPT-LUKS2-0bcd2c7c33b7432c9f0a5ffcaf0de1a4-vault");
        // The folder name alone ties the mapping to its partition: looking for the holder of sdz2
        // must lead to dm-0.
        QDir().mkpath(root_ + "/sys/block/dm-0/slaves/sdz2");
        Link("dm-0", "block/dm-0");
        Link("sdz", "block/sdz");
        Sys("block/dm-1/dm/uuid", "LVM-abc");  // not a LUKS mapping
        // 2048 sectors of 512 bytes are 1 MiB, the same length as the memory source registered for
        // this device below.
        Sys("block/loop5/size", "2048");
        Sys("block/loop5/dev", "7:5");
        Sys("block/loop5/loop/backing_file", "/images/holiday card.img\n");
        Sys("block/loop6/size", "0");  // unbound
        Sys("block/zram0/size", "1000");
        Sys("block/ram0/size", "1000");
        Sys("block/sdz1x/size", "1000");  // not a disk name
        // The third field is the device number that joins a row to sysfs: 253:0 is dm-0 and 8:241
        // is sdz1. The doubled backslash puts \040 into the file, the octal escape for a blank.
        // The last row cannot be parsed and must not spoil the others.
        WriteText(root_ + "/proc/self/mountinfo", "21 1 253:0 / / rw,relatime shared:1 - ext4 /dev/mapper/vault rw\n"
                                                  "30 21 8:241 / /media/my\\040card rw - vfat /dev/sdz1 rw\n"
                                                  "31 21 0:5 / /proc rw - proc proc rw\n"
                                                  "garbage line\n");
        QDir().mkpath(root_ + "/dev");
        QFile::link(image, root_ + "/dev/sdz");
        QFile::link(inner, root_ + "/dev/dm-0");
        // The readers open /dev paths through the source cache.
        SourceCache::Instance().Register("/dev/sdz", std::shared_ptr<Source>(FileSource::Open(image.toStdString())));
        // The key is the plain device path without the fake root, since that is the path the drive
        // records carry.
        SourceCache::Instance().Register("/dev/dm-0", std::shared_ptr<Source>(FileSource::Open(inner.toStdString())));
        // The bound loop device holds nothing here: never the machine's own loop5.
        SourceCache::Instance().Register("/dev/loop5",
                                         std::make_shared<MemorySource>(std::vector<uint8_t>(2048 * 512)));
    }
    // Detaches the card reader: its disk and partitions leave sysfs.
    void RemoveCard()
    {
        // Only sysfs entries go. The dm-0 folder, the mount table, the links in the fake /dev and
        // the cached sources all stay, so a source that closes afterwards was closed by the
        // reload.
        QDir(root_ + "/sys/block/sdz").removeRecursively();
        for (const char* n : {"sdz", "sdz1", "sdz2"}) QFile::remove(root_ + "/sys/class/block/" + n);
    }

private:
    void Sys(const QString& rel, const QString& text) { WriteText(root_ + "/sys/" + rel, text); }
    // Gives the partition its folder below the disk and its link in the class folder. The start
    // counts 512-byte sectors; the size is the same dummy for each partition.
    void Part(const QString& disk, const QString& name, uint64_t start, const QString& dev)
    {
        Sys("block/" + disk + "/" + name + "/partition", "1");
        Sys("block/" + disk + "/" + name + "/start", QString::number(start));
        Sys("block/" + disk + "/" + name + "/size", "1000");
        Sys("block/" + disk + "/" + name + "/dev", dev);
        Link(name, "block/" + disk + "/" + name);
    }
    // /sys/class/block/NAME is a link to the device's folder, as in sysfs.
    void Link(const QString& name, const QString& target)
    {
        // The folder must exist first, as QFile::link does not create it.
        QDir().mkpath(root_ + "/sys/class/block");
        QFile::link(root_ + "/sys/" + target, root_ + "/sys/class/block/" + name);
    }
    QString root_;
};

// Runs each test on a fresh fake system. The system root, the drive list and the source cache are
// shared by the whole process, so TearDown resets all three; otherwise the next test would see
// leftovers of this one.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        if (FixtureDir().isEmpty()) GTEST_FAIL() << "tests/fixtures/devices/make_images.sh failed";
        ASSERT_TRUE(root_.isValid());
        FakeSystem(root_.path()).Build();
        SystemRoot::Set(root_.path().toStdString());
    }
    void TearDown() override
    {
        // The temporary folder is deleted with the fixture, so the root must not go on pointing
        // into it.
        SystemRoot::Set("/");
        FreeDriveList();
        SourceCache::Instance().Clear();
    }
    QTemporaryDir root_;
};

}  // namespace

TEST(SysBlockNames, WholeDisksOnly)
{
    // A final digit does not decide by itself: it marks a partition in sda1 but belongs to the
    // disk name in sr0 and loop7. On nvme and mmcblk names the partition is the added p1. A bare
    // prefix such as "loop" or "sd" is no disk.
    struct Case {
        const char* name;
        bool listed;
    } cases[] = {
        {"sda", true},      {"sdab", true},    {"sda1", false},      {"nvme0n1", true},       {"nvme0n1p1", false},
        {"nvme10n2", true}, {"mmcblk0", true}, {"mmcblk0p1", false}, {"mmcblk0boot0", false}, {"vda", true},
        {"sr0", true},      {"loop7", true},   {"loop", false},      {"ram0", false},         {"zram0", false},
        {"dm-0", false},    {"md127", false},  {"sd", false},        {"nvme", false},
    };
    for (const Case& c : cases) EXPECT_EQ(SysBlock::IsListedDiskName(c.name), c.listed) << c.name;
}

TEST(MountTableTest, ParsesEscapesAndPrefersWholeMounts)
{
    // Device 8:1 has two rows. The first shows only the subfolder /sub, so the later row with root
    // / must win. The number of optional fields before the lone hyphen varies, here two, one or
    // none. The last row has no numeric minor and is dropped.
    MountTable t =
        MountTable::FromText("36 35 8:1 /sub /mnt/bind rw - ext4 /dev/sda1 rw\n"
                             "37 35 8:1 / /media/a\\040b\\011c\\134d rw shared:5 master:1 - ext4 /dev/sda1 rw\n"
                             "38 35 8:2 / /x rw shared:1\n"  // no separator or file-system fields: still a mount
                             "bad 1 8:x / /y rw - ext4 z rw\n");
    // \040 is a blank, \011 a tab and \134 a backslash.
    EXPECT_EQ(t.MountPointOf(8, 1), "/media/a b\tc\\d");
    EXPECT_TRUE(t.IsMounted(8, 2));
    EXPECT_FALSE(t.IsMounted(8, 3));
    EXPECT_EQ(t.MountPointOf(8, 3), "");
    EXPECT_EQ(DecodeMountEscapes("a\\04"), "a\\04");    // cut escape kept as it is
    // Octal 777 is 511, more than a byte can hold, so the text stays unchanged.
    EXPECT_EQ(DecodeMountEscapes("\\777x"), "\\777x");  // not a byte
}

TEST(UeventTest, ParsesWholeDiskNotices)
{
    // The fields of a notice are separated by NUL bytes. The sv literals carry their full length;
    // a plain C string would end after the first field.
    auto parse = [](std::string_view s) { return ParseUevent(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    using namespace std::string_view_literals;
    auto add = parse(
        "add@/devices/x/block/sdb\0ACTION=add\0DEVPATH=/devices/x/block/sdb\0SUBSYSTEM=block\0DEVNAME=sdb\0DEVTYPE=disk\0"sv);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->Action, "add");
    EXPECT_EQ(add->Name, "sdb");
    // Refused in turn: a partition, another subsystem, an action that is not handled, and a
    // message in udev's own format, which starts with "libudev" instead of an action.
    EXPECT_FALSE(parse("add@/x\0ACTION=add\0SUBSYSTEM=block\0DEVNAME=sdb1\0DEVTYPE=partition\0"sv));
    EXPECT_FALSE(parse("add@/x\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=disk\0"sv));
    EXPECT_FALSE(parse("bind@/x\0ACTION=bind\0SUBSYSTEM=block\0DEVTYPE=disk\0"sv));
    EXPECT_FALSE(parse("libudev\0\xfe\xed\xca\xfe"sv));
    // The last field may end with the message instead of a NUL, and a DEVNAME given as a path is
    // cut down to the bare name.
    auto change =
        parse("change@/x\0ACTION=change\0SUBSYSTEM=block\0DEVTYPE=disk\0DEVNAME=/dev/loop0"sv);  // no final NUL
    ASSERT_TRUE(change);
    EXPECT_EQ(change->Name, "loop0");
    EXPECT_FALSE(ParseUevent(nullptr, 0));
}

TEST(UeventTest, StopEndsAWaitAtOnce)
{
    UeventWatcher w;
    QElapsedTimer t;
    std::thread stopper([&] {
        // Gives the main thread time to be inside Wait before the stop comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Started after the sleep, so that only the time from Stop to the return of Wait is
        // measured.
        t.start();
        w.Stop();
    });
    // Kernel uevents may arrive meanwhile; wait until the stop is seen.
    while (w.Wait()) {}
    // Read before the join, so the end of the thread is not counted.
    qint64 ms = t.isValid() ? t.elapsed() : 0;
    stopper.join();
    EXPECT_LT(ms, 500);
    EXPECT_FALSE(w.Wait());  // stays stopped
}

TEST_F(PlatformTest, SysfsDisksOfTheFakeRoot)
{
    // Eight entries lie in the fake /sys/block and two are listed. loop6 falls out for its size of
    // 0, the others for their names.
    std::vector<BlockDisk> disks = SysBlock().Disks();
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].Name, "loop5");
    EXPECT_EQ(disks[0].BackingFile, "/images/holiday card.img");
    EXPECT_EQ(disks[0].SizeBytes, 2048u * 512);
    EXPECT_EQ(disks[1].Name, "sdz");
    EXPECT_EQ(disks[1].DevicePath, "/dev/sdz");
    EXPECT_EQ(disks[1].Model, "KVTEST Card Reader");
    EXPECT_EQ(disks[1].Serial, "SN-0042");
    EXPECT_TRUE(disks[1].Removable);
    EXPECT_EQ(disks[1].Major, 8u);
    EXPECT_EQ(disks[1].Minor, 240u);
    SysBlock sys;
    EXPECT_EQ(sys.PartitionAt("sdz", 2048 * 512), "sdz1");
    // Only the exact start matches; one sector further on there is no partition.
    EXPECT_EQ(sys.PartitionAt("sdz", 2049 * 512), "");
    EXPECT_EQ(sys.OpenedLuksHolder("sdz2"), "dm-0");
    EXPECT_EQ(sys.OpenedLuksHolder("sdz1"), "");
    EXPECT_EQ(sys.OpenedLuksHolder("../x"), "");
}

TEST_F(PlatformTest, FullLoadCompletesVolumesFromThePlatform)
{
    // The list must be empty before the load, since the records are checked by position below.
    FreeDriveList();
    QStringList missing = EnumeratePhysicalMedia(*CurrentDrives());
    EXPECT_TRUE(missing.isEmpty());
    bool finished = false;
    GetVol vol;
    // No event loop runs here, so the signal must arrive before GetVolumes returns.
    QObject::connect(&vol, &GetVol::OnLoadingFinish, [&] { finished = true; });
    vol.GetVolumes();
    EXPECT_TRUE(finished);

    std::vector<DriveRecord*> all;
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) all.push_back(r);
    // Drives first, then the volumes of sdz (the loop device's image is not there).
    ASSERT_EQ(all.size(), 2u + 3u);
    DriveRecord* loop = all[0];
    DriveRecord* sdz = all[1];
    EXPECT_EQ(loop->GetDevicePath(), QStringLiteral("/dev/loop5"));
    // A loop device is named after its image file, while the serial field keeps the full path.
    EXPECT_EQ(loop->GetName(), QStringLiteral("holiday card.img"));
    EXPECT_STREQ(loop->ModelSerial.data(), "/images/holiday card.img");  // tells images apart after a restart
    EXPECT_EQ(sdz->GetDevicePath(), QStringLiteral("/dev/sdz"));
    EXPECT_EQ(sdz->Kind, kKindDrive);
    EXPECT_EQ(sdz->GetName(), QStringLiteral("KVTEST Card Reader"));
    EXPECT_STREQ(sdz->ModelSerial.data(), "SN-0042");
    EXPECT_EQ(sdz->IsRemovable, 1);
    EXPECT_STREQ(sdz->SizeText.data(), "128  MB");
    EXPECT_TRUE(sdz->GetBsdName().isEmpty());

    DriveRecord* photos = all[2];
    // Despite its name the field holds the Id of the drive the volume lies on, not a yes or no.
    EXPECT_EQ(photos->IsLogicalVolume, sdz->Id);
    EXPECT_EQ(photos->IsRemovable, 1);
    EXPECT_EQ(photos->GetFsTag(), QStringLiteral("FAT32"));
    EXPECT_EQ(photos->GetBsdName(), QStringLiteral("sdz1"));
    EXPECT_EQ(photos->GetMountPoint(), QStringLiteral("/media/my card"));
    // Counted in bytes of UTF-16: "/media/my card" has 14 characters of 2 bytes each, so 28.
    EXPECT_EQ(photos->MountPointLength, 2u * 14);
    EXPECT_EQ(photos->IsMounted, 1);
    EXPECT_EQ(photos->IsBootVolume, 0);
    EXPECT_EQ(photos->GetName(), QStringLiteral("PHOTOS"));  // its own label over the map's name

    // An unlocked volume is read through its mapping, so it starts at sector 0 of dm-0 and has the
    // length of the inner image. Only the physical path still leads to the card reader.
    DriveRecord* vault = all[3];
    EXPECT_EQ(vault->IsEncrypted, 1);
    EXPECT_EQ(vault->IsUnlocked, 1);
    EXPECT_STREQ(vault->LogicalVolumeId.data(), "0bcd2c7c-33b7-432c-9f0a-5ffcaf0de1a4");
    EXPECT_EQ(vault->GetBsdName(), QStringLiteral("dm-0"));
    EXPECT_EQ(vault->GetDevicePath(), QStringLiteral("/dev/dm-0"));
    EXPECT_EQ(QString::fromUtf16(vault->PhysicalDevicePath.data()), QStringLiteral("/dev/sdz"));
    EXPECT_EQ(vault->StartSector, 0u);
    EXPECT_EQ(vault->SectorCount, uint64_t(QFileInfo(Fixture("dm_inner.img")).size() / 512));
    EXPECT_EQ(vault->IsBootVolume, 1);  // the mapping is mounted at /
    EXPECT_EQ(vault->GetFsTag(), QStringLiteral("FAT32"));
    EXPECT_EQ(vault->FileSystemType, kFsFat);

    DriveRecord* linuxRoot = all[4];
    EXPECT_EQ(linuxRoot->GetFsTag(), QStringLiteral("ext4"));  // blkid's name where the map gave none
    EXPECT_TRUE(linuxRoot->GetBsdName().isEmpty());
    // Set although no row of the fake mount table belongs to this volume.
    EXPECT_EQ(linuxRoot->IsMounted, 1);
    EXPECT_EQ(linuxRoot->IsAppleBoot, 0);
}

// The descriptors this process holds on a file.
int OpenDescriptorsOn(const QString& file)
{
    int n = 0;
    // The links in /proc/self/fd show resolved paths, so the file's own path must be resolved
    // before comparing.
    const QString real = QFileInfo(file).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        n += fd.symLinkTarget() == real;
    return n;
}

TEST_F(PlatformTest, ADetachedDrivesSourceIsClosedAfterTheListReloads)
{
    // Takes a new snapshot of the cache's open paths at each call, so the same lambda serves
    // before and after the reload.
    auto open = [] {
        const std::vector<std::string> paths = SourceCache::Instance().OpenPaths();
        return std::set<std::string>(paths.begin(), paths.end());
    };
    LoadDriveList();
    // Without proof that the sources were open, the checks for closed ones below would pass for
    // nothing.
    ASSERT_TRUE(open().count("/dev/sdz"));
    ASSERT_TRUE(open().count("/dev/dm-0"));
    EXPECT_GE(OpenDescriptorsOn(Fixture("gpt_linux.img")), 1);
    FakeSystem(root_.path()).RemoveCard();
    LoadDriveList();
    // The card and the encrypted volume on it are closed; the loop device that stays is kept.
    EXPECT_FALSE(open().count("/dev/sdz"));
    EXPECT_FALSE(open().count("/dev/dm-0"));
    EXPECT_TRUE(open().count("/dev/loop5"));
    // The cache could forget a path while its descriptor stays open; the count rules that out.
    EXPECT_EQ(OpenDescriptorsOn(Fixture("gpt_linux.img")), 0);
    EXPECT_EQ(OpenDescriptorsOn(Fixture("dm_inner.img")), 0);
}

TEST_F(PlatformTest, ADetachedDrivesSourceStaysOpenWhileAScanHoldsIt)
{
    LoadDriveList();
    // Stands for a running scan: this reference alone must keep the source alive across the
    // reload.
    std::shared_ptr<Source> scanning = SourceCache::Instance().Get("/dev/sdz");
    ASSERT_NE(scanning, nullptr);
    FakeSystem(root_.path()).RemoveCard();
    LoadDriveList();
    // The same descriptor for every reader until the scan lets go.
    EXPECT_EQ(SourceCache::Instance().Get("/dev/sdz"), scanning);
    EXPECT_GE(OpenDescriptorsOn(Fixture("gpt_linux.img")), 1);
    // The weak pointer watches the source without owning it. It expires at the reset only if the
    // cache holds no owning reference any more.
    const std::weak_ptr<Source> gone = scanning;
    scanning.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(OpenDescriptorsOn(Fixture("gpt_linux.img")), 0);
}

TEST_F(PlatformTest, LockedLuksVolumeKeepsItsPartition)
{
    // Without the dm-0 mapping the LUKS partition is encrypted and locked.
    QDir(root_.path() + "/sys/block/dm-0").removeRecursively();
    FreeDriveList();
    EnumeratePhysicalMedia(*CurrentDrives());
    GetVol vol;
    vol.GetVolumes();
    DriveRecord* vault = nullptr;
    // Found by name, as the locked volume is listed as sdz2 and not as dm-0.
    for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
        if (r->GetBsdName() == QLatin1String("sdz2")) vault = r;
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->IsEncrypted, 1);
    EXPECT_EQ(vault->IsUnlocked, 0);
    // The mapping's uuid is gone from sysfs, so this id has to come from the partition itself.
    EXPECT_STREQ(vault->LogicalVolumeId.data(), "0bcd2c7c-33b7-432c-9f0a-5ffcaf0de1a4");
    EXPECT_EQ(vault->GetDevicePath(), QStringLiteral("/dev/sdz"));
    // Without a mapping the volume is addressed on the whole drive, from its partition's first
    // sector.
    EXPECT_EQ(vault->StartSector, 100352u);
    EXPECT_EQ(vault->GetFsTag(), QStringLiteral("crypto_LUKS"));
}

// The name a disk is listed by: words before numbers.
TEST(DiskNames, VendorAndModelBeforeTheVendorsNumber)
{
    struct Case {
        const char *vendor, *model, *udevVendor, *udevModel, *driver, *want;
    };
    // A hexadecimal vendor number gives way to udev's names, then to the driver's name, and is
    // shown only if nothing else is known. A model that already starts with the vendor does not
    // get it twice.
    const Case cases[] = {
        {"KVTEST  ", "Card Reader", "", "", "sd", "KVTEST Card Reader"},
        {"0x1af4", "", "", "", "virtio_blk", "virtio_blk"},
        {"0x1af4", "", "Red Hat", "Virtio Disk", "virtio_blk", "Red Hat Virtio Disk"},
        {"0x1af4", "", "", "", "", "0x1af4"},
        {"", "", "SanDisk", "Cruzer Blade", "sd", "SanDisk Cruzer Blade"},
        {"", "SD64G", "", "", "mmcblk", "SD64G"},
        {"Kingston", "Kingston DataTraveler", "", "", "sd", "Kingston DataTraveler"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SysBlock::DisplayModel(c.vendor, c.model, c.udevVendor, c.udevModel, c.driver), c.want) << c.want;
}
