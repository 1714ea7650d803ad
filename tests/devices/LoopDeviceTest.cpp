// As root: disk images attached with losetup appear in the drive list like
// any disk, with their volumes. Skipped without root or loop support.
#include "DeviceTestSupport.h"

#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "platform/SystemRoot.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace devtest;

namespace {

// A loop device attached for the length of one test, detached after it.
class AttachedLoop {
public:
    // Runs losetup and waits for it, with the image path after the extra options. A failed or
    // timed-out run leaves device_ empty, which the tests take as a reason to skip, not to fail.
    AttachedLoop(const QString& image, const QStringList& extra)
    {
        QProcess p;
        p.start(QStringLiteral("losetup"),
                QStringList{QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-P")} + extra +
                    QStringList{image});
        // losetup prints the chosen device followed by a newline, so the output is trimmed before
        // it is compared with device paths.
        if (p.waitForFinished(600000) && p.exitCode() == 0)
            device_ = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    ~AttachedLoop()
    {
        if (!device_.isEmpty()) QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), device_});
    }
    const QString& Device() const { return device_; }

private:
    QString device_;
};

class LoopDeviceTest : public ::testing::Test {
protected:
    // GTEST_SKIP and GTEST_FAIL return from here, so the test body does not run, but TearDown
    // still does.
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        if (!QFile::exists(QStringLiteral("/dev/loop-control"))) GTEST_SKIP() << "no loop devices";
        if (FixtureDir().isEmpty()) GTEST_FAIL() << "tests/fixtures/devices/make_images.sh failed";
        SystemRoot::Set("/");
        // Loading runs without its delay in these tests; TearDown puts back 2000 for whatever runs
        // next in the same process.
        g_driveLoadDelayMs = 0;
    }
    void TearDown() override
    {
        FreeDriveList();
        SourceCache::Instance().Clear();
        g_driveLoadDelayMs = 2000;
    }

    // The drive record of the device and its volumes, after a full load.
    std::vector<DriveRecord*> Load(const QString& device)
    {
        LoadDriveList();
        std::vector<DriveRecord*> out;
        DriveRecord* drive = nullptr;
        // The drive is looked up first because its volumes are found by its Id. An empty result
        // means that the device is not in the list.
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (!r->IsVolume() && r->GetDevicePath() == device) drive = r;
        if (!drive) return out;
        out.push_back(drive);
        // IsLogicalVolume is compared with the Id of the drive that holds the volume; it is not a
        // plain flag. The pointers stay those of the list's own records, so they must not be used
        // after TearDown.
        for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
            if (r->IsLogicalVolume == drive->Id) out.push_back(r);
        return out;
    }
};

}  // namespace

TEST_F(LoopDeviceTest, AttachedImageIsListedWithItsVolumes)
{
    AttachedLoop loop(Fixture("gpt.img"), {});
    if (loop.Device().isEmpty()) GTEST_SKIP() << "losetup could not attach the image";
    auto v = Load(loop.Device());
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0]->Kind, kKindDrive);
    EXPECT_EQ(v[0]->SectorSize, 512u);
    EXPECT_EQ(v[0]->SizeBytes, uint64_t(QFile(Fixture("gpt.img")).size()));
    EXPECT_EQ(v[0]->GetName(), QStringLiteral("gpt.img"));
    EXPECT_EQ(v[1]->GetName(), QStringLiteral("DATA"));
    EXPECT_EQ(v[1]->GetFsTag(), QStringLiteral("FAT32"));
    EXPECT_EQ(v[2]->GetFsTag(), QStringLiteral("NTFS"));
    // Cuts "/dev/" off, so "/dev/loop0" becomes "loop0". The name check runs only where the kernel
    // has made partition devices; the first listed volume is then partition 2.
    QString dev = loop.Device().mid(5);
    if (QFile::exists(QStringLiteral("/sys/block/%1/%1p2").arg(dev))) {
        EXPECT_EQ(v[1]->GetBsdName(), dev + QStringLiteral("p2"));
    }
}

TEST_F(LoopDeviceTest, LinuxTypePartitionsAreListedByTheirBootSector)
{
    AttachedLoop loop(Fixture("mbr_linux.img"), {});
    if (loop.Device().isEmpty()) GTEST_SKIP() << "losetup could not attach the image";
    auto v = Load(loop.Device());
    // The drive itself and three volumes.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[1]->GetFsTag(), QStringLiteral("ExFAT"));
    EXPECT_EQ(v[2]->GetFsTag(), QStringLiteral("FAT32"));
    EXPECT_EQ(v[2]->GetName(), QStringLiteral("CARD32"));
    EXPECT_EQ(v[3]->GetFsTag(), QStringLiteral("NTFS"));
    EXPECT_EQ(v[3]->GetName(), QStringLiteral("BareNT"));
    // 169,984 sectors of 512 bytes, which is 83 MiB into the image.
    EXPECT_EQ(v[3]->StartSector, 169984u);
}

TEST_F(LoopDeviceTest, FourKilobyteSectorLoopDevice)
{
    AttachedLoop loop(Fixture("mbr4k.img"), {QStringLiteral("--sector-size"), QStringLiteral("4096")});
    if (loop.Device().isEmpty()) GTEST_SKIP() << "losetup could not attach the image with 4,096-byte sectors";
    auto v = Load(loop.Device());
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->SectorSize, 4096u);
    EXPECT_EQ(v[1]->SectorSize, 4096u);
    // Counted in 4,096-byte sectors: the volume starts at 1 MiB and is 64 MiB long. In 512-byte
    // units these would be 2,048 and 131,072.
    EXPECT_EQ(v[1]->StartSector, 256u);
    EXPECT_EQ(v[1]->SectorCount, 16384u);
    EXPECT_EQ(v[1]->GetFsTag(), QStringLiteral("NTFS"));
    QString dev = loop.Device().mid(5);
    if (QFile::exists(QStringLiteral("/sys/block/%1/%1p1").arg(dev))) {
        EXPECT_EQ(v[1]->GetBsdName(), dev + QStringLiteral("p1"));
    }
}
