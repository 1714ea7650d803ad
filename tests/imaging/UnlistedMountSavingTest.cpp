// A folder to save into that no listed mount holds (a chroot's /) is told by
// its own device, so saving onto the scanned volume is still refused there.
#include "UnlistedMountRoot.h"

#include "platform/DestinationDevice.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    SourceDevices volume{false, true, "sdq1", "sdq"};
    EXPECT_EQ(PlaceOfDestination(volume, (dest.path() + "/out").toStdString(), none), DestinationPlace::SameVolume);
    SourceDevices other{false, true, "sdr1", "sdr"};
    EXPECT_EQ(PlaceOfDestination(other, (dest.path() + "/out").toStdString(), none), DestinationPlace::Elsewhere);
}
