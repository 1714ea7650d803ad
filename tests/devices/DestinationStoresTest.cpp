// Where a write lands, against a fake /sys and /proc: a disk image on loop7
// (partitions loop7p1 and loop7p2), an offset loop device loop8 over its
// second partition, a fusefat mount whose server holds the image open, a
// FUSE mount with no server, and an unrelated disk.
#include "platform/DestinationDevice.h"
#include "platform/MountTable.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Creates the parent folders first, so callers can name any depth of the fake tree. A failed
// ASSERT here leaves only this helper, not its caller.
void WriteText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// Builds a fake system tree under root_ and points SystemRoot at it. The tree ties things together
// by device number: a mountinfo line names one, and the dev file of a block device holds the same
// one. The image and the mount points are real paths in the same temporary folder, but nothing is
// really mounted on them.
class DestinationStores : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = dir_.path() + "/root";
        image_ = dir_.path() + "/disk.img";
        // The file holds only 4096 bytes; the 65536 sectors of the disk exist just in the fake
        // size files.
        WriteText(image_, QString(4096, QLatin1Char('x')));
        Block("loop7", "7:7", 65536);
        WriteText(Sys("loop7") + "/loop/backing_file", image_ + "\n");
        WriteText(Sys("loop7") + "/loop/offset", "0");
        // The partitions lie end to end: 2048 + 24576 = 26624, where the second starts, and 26624
        // + 38912 = 65536, the end of the disk.
        Part("loop7", "loop7p1", "259:1", 2048, 24576);
        Part("loop7", "loop7p2", "259:2", 26624, 38912);
        Block("loop8", "7:8", 38912);
        WriteText(Sys("loop8") + "/loop/backing_file", image_ + "\n");
        // A loop offset is in bytes while a partition start is in sectors, so 26624 becomes
        // 13631488 and loop8 covers exactly partition 2.
        WriteText(Sys("loop8") + "/loop/offset", QString::number(26624 * 512));
        Block("sdc", "8:32", 1000);
        // The file system the image really lies on, as a disk of its own.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(image_).constData(), &st), 0);
        const QString host = QStringLiteral("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
        QString hostMount;
        // Major number 0 means a file system without a block device, such as tmpfs, so there is no
        // disk to fake; a mountinfo line stands for it instead. The number has to be the real one,
        // since stat on the image reports that.
        if (major(st.st_dev)) Block("vdh", host, 1000);
        else hostMount = "45 1 " + host + " / " + dir_.path() + "/nowhere rw - tmpfs tmpfs rw\n";
        for (const char* m : {"p1", "off", "fuse", "gone", "other"}) QDir().mkpath(Mount(m));
        // The third field is the device number. For the FUSE mounts its minor part is the
        // connection, so 0:50 belongs to the server faked below, and 0:51 has none.
        WriteText(root_ + "/proc/self/mountinfo", "40 1 259:1 / " + Mount("p1") + " rw - vfat /dev/loop7p1 rw\n" +
                                                      "41 1 7:8 / " + Mount("off") + " rw - ext2 /dev/loop8 rw\n" +
                                                      "42 1 0:50 / " + Mount("fuse") +
                                                      " rw - fuse.fusefat fusefat rw\n" + "43 1 0:51 / " +
                                                      Mount("gone") + " rw - fuse.sshfs host: rw\n" + "44 1 8:32 / " +
                                                      Mount("other") + " rw - ext4 /dev/sdc rw\n" + hostMount);
        // The fusefat server: /dev/fuse of connection 50, and the image.
        QDir().mkpath(root_ + "/proc/300/fd");
        // Descriptors are symbolic links, as in /proc, and their names 4 and 3 must match the
        // fdinfo files that Server writes.
        QFile::link("/dev/fuse", root_ + "/proc/300/fd/4");
        QFile::link(image_, root_ + "/proc/300/fd/3");
        Server(true, true);
        SystemRoot::Set(root_.toStdString());
    }
    // The root is a global setting, so it goes back to the real one for later tests.
    void TearDown() override { SystemRoot::Set("/"); }

    // The server's fdinfo: whether the kernel names its connection, and
    // whether it holds the image open for writing.
    void Server(bool named, bool writing)
    {
        // The flags are octal and their last digit is the access mode: 2 is read and write, 0 is
        // read-only.
        WriteText(root_ + "/proc/300/fdinfo/4", QStringLiteral("pos:\t0\nflags:\t0100002\nmnt_id:\t24\nino:\t115\n") +
                                                    (named ? "fuse_connection:\t50\n" : ""));
        WriteText(root_ + "/proc/300/fdinfo/3",
                  QStringLiteral("pos:\t0\nflags:\t") + (writing ? "0100002" : "0100000") + "\nmnt_id:\t24\n");
    }
    DestinationVerdict Check(const std::vector<StoreRange>& source, const QString& destination)
    {
        // The mount table is loaded anew for each check, after SetUp has switched the root.
        return CheckDestination(source, destination.toStdString(), MountTable::Load());
    }
    QString Mount(const char* name) const { return dir_.path() + "/mnt/" + name; }
    QString Sys(const QString& name) const { return root_ + "/sys/devices/virtual/block/" + name; }
    void Block(const QString& name, const QString& dev, uint64_t sectors)
    {
        WriteText(Sys(name) + "/dev", dev);
        WriteText(Sys(name) + "/size", QString::number(sectors));
        Link(name, Sys(name));
    }
    // The partition's folder lies inside its disk's folder, as in sysfs, so the disk can be found
    // as the parent; the link in sys/class/block gives it a flat name as well.
    void Part(const QString& disk, const QString& name, const QString& dev, uint64_t start, uint64_t sectors)
    {
        const QString at = Sys(disk) + "/" + name;
        WriteText(at + "/partition", "1");
        WriteText(at + "/dev", dev);
        WriteText(at + "/start", QString::number(start));
        WriteText(at + "/size", QString::number(sectors));
        Link(name, at);
    }
    void Link(const QString& name, const QString& target)
    {
        QDir().mkpath(root_ + "/sys/class/block");
        QFile::link(target, root_ + "/sys/class/block/" + name);
    }

    QTemporaryDir dir_;
    QString root_, image_;
};

TEST_F(DestinationStores, EachRouteIsTakenDownToTheImageAndItsPartitions)
{
    using R = DestinationRelation;
    const std::vector<StoreRange> image = StoresOfSource(image_.toStdString());
    ASSERT_EQ(image.size(), 1u);
    const std::vector<StoreRange> disk = StoresOfBlock("loop7"), p1 = StoresOfBlock("loop7p1"),
                                  p2 = StoresOfBlock("loop7p2");
    // A partition reaches its disk and the disk's file, at its place.
    ASSERT_EQ(p2.size(), 3u);
    // The last range is the image file. loop7 has offset 0, so the partition's place on the disk
    // is also its place in the file.
    EXPECT_EQ(p2[2].Name, image_.toStdString());
    EXPECT_EQ(p2[2].Offset, 26624u * 512);
    EXPECT_EQ(p2[2].Length, 38912u * 512);
    // Source is a reference, yet the lists made by StoresOfBlock inside the rows live as long as
    // cases, because brace initialization of an aggregate extends them; a constructor would leave
    // them dangling.
    struct Case {
        const char* What;
        const std::vector<StoreRange>& Source;
        QString Destination;
        R Want;
    } cases[] = {
        {"the image, saved on its mounted partition", image, Mount("p1") + "/out", R::SameVolume},
        {"the whole loop device, saved on its partition", disk, Mount("p1") + "/out", R::SameVolume},
        {"partition 2, saved on partition 1", p2, Mount("p1") + "/out", R::SameDrive},
        {"partition 2, saved through an offset loop over it", p2, Mount("off"), R::SameVolume},
        {"partition 1, saved through an offset loop over partition 2", p1, Mount("off") + "/new/deeper", R::SameDrive},
        {"the image, saved through an offset loop over it", image, Mount("off"), R::SameVolume},
        {"the loop device, the image itself replaced", disk, image_, R::SameVolume},
        {"the image, saved on another disk", image, Mount("other") + "/out", R::Elsewhere},
        {"the image, saved through fusefat holding it", image, Mount("fuse") + "/out", R::SameVolume},
        {"partition 1, saved through fusefat holding the image", p1, Mount("fuse"), R::SameVolume},
        {"another disk, saved through fusefat", StoresOfBlock("sdc"), Mount("fuse"), R::Elsewhere},
        {"a FUSE mount whose server is not found", StoresOfBlock("sdc"), Mount("gone") + "/x", R::Unknown},
    };
    // SameVolume needs overlapping ranges in a shared store, SameDrive only the shared store.
    // Partition 1 covers image sectors 2048 to 26623 and loop8 covers 26624 to 65535, so they
    // share a drive but not a volume. Folders such as out and new/deeper are never created, so a
    // destination that does not exist yet must still resolve to its mount.
    for (const Case& c : cases) {
        const DestinationVerdict v = Check(c.Source, c.Destination);
        EXPECT_EQ(int(v.Relation), int(c.Want)) << c.What << ": " << v.Why;
        if (c.Want == R::SameVolume || c.Want == R::Unknown) {
            EXPECT_FALSE(v.Why.empty()) << c.What;
        }
    }
    // This pins part of the message's wording, so a change of the text must be made here too.
    EXPECT_NE(Check(image, Mount("gone")).Why.find("server process cannot be found"), std::string::npos);
}

TEST_F(DestinationStores, AFuseServerCountsByWhatItHoldsOpenForWriting)
{
    using R = DestinationRelation;
    const std::vector<StoreRange> image = StoresOfSource(image_.toStdString());
    struct Case {
        bool Named, Writing;
        R Want;
    } cases[] = {
        {true, true, R::SameVolume},
        {true, false, R::Elsewhere},  // read-only: it cannot write the image
        {false, true, R::Unknown},    // a kernel that does not name connections: which mount it serves is unknown
        {false, false, R::Elsewhere},
    };
    // The last two rows differ only in the write mode: an unnamed connection leaves the answer
    // open only while the server holds the image for writing.
    for (const Case& c : cases) {
        // The fdinfo files are truncated and written again, so no row sees the state of the one
        // before.
        Server(c.Named, c.Writing);
        const DestinationVerdict v = Check(image, Mount("fuse") + "/out");
        EXPECT_EQ(int(v.Relation), int(c.Want)) << c.Named << c.Writing << ": " << v.Why;
    }
}

}  // namespace
