// A folder to save into that no listed mount holds (a chroot's /) is told by
// its own device, so saving onto the scanned volume is still refused there.
#include "UnlistedMountRoot.h"

#include "platform/DestinationDevice.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

TEST(UnlistedMountSaving, TheFolderIsToldByItsDevice)
{
    QTemporaryDir dest;
    ASSERT_TRUE(dest.isValid());
    UnlistedMountRoot fake(dest.path());
    ASSERT_TRUE(fake.Ok);
    const MountTable none = MountTable::Load();
    ASSERT_TRUE(none.Entries().empty());
    // A folder not made yet lies where its nearest parent does.
    const BlockDeviceId id = DeviceHoldingPath((dest.path() + "/not/yet").toStdString(), none);
    EXPECT_TRUE(id.Known);
    EXPECT_EQ(id.Name, "sdq1");
    EXPECT_EQ(id.Disk, "sdq");
    // Saving onto the volume itself is refused; onto another disk it goes on.
    const std::string out = (dest.path() + "/out").toStdString();
    const std::vector<StoreRange> volume = StoresOfBlock("sdq1");
    ASSERT_FALSE(volume.empty());
    EXPECT_EQ(CheckDestination(volume, out, none).Relation, DestinationRelation::SameVolume);
    StoreRange other;
    other.Device = makedev(259, 78);
    other.Name = "sdr";
    EXPECT_EQ(CheckDestination({other}, out, none).Relation, DestinationRelation::Elsewhere);
}
