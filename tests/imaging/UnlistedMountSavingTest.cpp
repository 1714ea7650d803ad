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
    const std::string out = (dest.path() + "/out").toStdString();
    EXPECT_EQ(CheckDestination(StoresOfBlock("sdq1"), out, none).Relation, DestinationRelation::SameVolume);
    EXPECT_EQ(CheckDestination(StoresOfBlock("sdq"), out, none).Relation, DestinationRelation::SameVolume);
    EXPECT_EQ(CheckDestination(StoresOfBlock("sdr"), out, none).Relation, DestinationRelation::Elsewhere);
}
