// The saved-drive check against a drive list made by hand: disks and volumes
// found by what they are, optical discs only at their path, images by their file.
#include "resume/QResumeRecoveryThread.h"
#include "devices/DriveList.h"
#include "resume/SaveScan.h"
#include "resume/SavedDrive.h"
#include "resume/ScanInformationFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// Fills the global drive list by hand and asks whether a drive record from a saved scan can be
// found in it again. Add appends a drive to the list, and Saved makes the copy a scan file would
// hold, with the path it had at the time. The tests change one thing at a time to show what counts
// as the same drive, and when a new path is taken over. A further test covers the name proposed
// for a scan file and the list of remembered ones.
DriveRecord* Add(uint32_t kind, bool volume, const char* path, const char* serial, const char* media, const char* size,
                 uint64_t start = 0)
{
    DriveRecord* r = NewDriveRecord();
    r->Kind = kind;
    r->IsLogicalVolume = volume ? 1 : 0;
    r->SetDevicePath(QString::fromLatin1(path));
    r->SetModelSerial(serial);
    r->SetMediaName(media);
    r->SetSizeText(size);
    r->StartSector = start;
    AppendDriveRecord(r);
    return r;
}

// All that identifies the drive is kept and only the path differs, as after a restart.
DriveRecord Saved(const DriveRecord& r, const char* path)
{
    DriveRecord s = r;
    // The copy must not stay linked into the global list, whose records are freed on their own.
    s.Next = nullptr;
    s.SetDevicePath(QString::fromLatin1(path));
    return s;
}

// Each test starts from a disk, a volume on it and an optical disc. The pointers belong to the
// list and are invalid once TearDown has freed it.
struct SavedDriveList : ::testing::Test {
    void SetUp() override
    {
        // The list is global, so records left by an earlier test in the same process are dropped
        // first.
        FreeDriveList();
        // The image scanned on loop0 is on loop3 after a restart.
        disk = Add(kKindDrive, false, "/dev/loop3", "/srv/card.img", "card.img", "40 MB");
        volume = Add(kKindVolume, true, "/dev/loop3p1", "/srv/card.img", "", "39.9 MB", 2048);
        cd = Add(kKindCd, false, "/dev/sr0", "", "DISC", "650 MB");
    }
    void TearDown() override { FreeDriveList(); }
    DriveRecord* disk = nullptr;
    DriveRecord* volume = nullptr;
    DriveRecord* cd = nullptr;
};

}  // namespace

TEST_F(SavedDriveList, DisksAndVolumesAreFoundByIdentityAndTheirPathRenewed)
{
    DriveRecord d = Saved(*disk, "/dev/loop0");
    EXPECT_TRUE(FindSavedDrive(d));
    // Writes the path found into the record itself, whereas FindMatchingDevicePath below hands it
    // back as a string.
    RenewDevicePath(d);
    EXPECT_EQ(SavedDevicePath(d), QStringLiteral("/dev/loop3"));
    DriveRecord v = Saved(*volume, "/dev/loop0p1");
    EXPECT_TRUE(FindSavedDrive(v));
    EXPECT_EQ(FindMatchingDevicePath(v), QStringLiteral("/dev/loop3p1"));

    struct Case {
        const char* What;
        std::function<void(DriveRecord&)> Change;
    } misses[] = {
        {"size text one digit off", [](DriveRecord& r) { r.SetSizeText("41 MB"); }},
        {"another backing file", [](DriveRecord& r) { r.SetModelSerial("/srv/other.img"); }},
        {"another media name", [](DriveRecord& r) { r.SetMediaName("other.img"); }},
    };
    for (const Case& c : misses) {
        // A fresh copy for each case, so that the one changed field is the only reason for the
        // miss.
        DriveRecord m = Saved(*disk, "/dev/loop0");
        c.Change(m);
        EXPECT_FALSE(FindSavedDrive(m)) << c.What;
        // No match is told by an empty path.
        EXPECT_TRUE(FindMatchingDevicePath(m).isEmpty()) << c.What;
    }
    DriveRecord moved = Saved(*volume, "/dev/loop0p1");
    // The listed volume starts at sector 2048. One that starts elsewhere is another volume, though
    // the rest agrees.
    moved.StartSector = 4096;
    EXPECT_FALSE(FindSavedDrive(moved));
}

TEST_F(SavedDriveList, OfTwoLookalikesTheOneAtTheSavedPathIsTaken)
{
    // Two cards of one model and size in readers that give no serial.
    DriveRecord* a = Add(kKindDrive, false, "/dev/sdb", "", "Card Reader", "7.4 GB");
    DriveRecord* b = Add(kKindDrive, false, "/dev/sdc", "", "Card Reader", "7.4 GB");
    // The second round is the telling one: the first lookalike in the list also fits, but the one
    // at the saved path must win.
    for (const DriveRecord* scanned : {a, b}) {
        DriveRecord d = Saved(*scanned, scanned == a ? "/dev/sdb" : "/dev/sdc");
        RenewDevicePath(d);
        EXPECT_EQ(SavedDevicePath(d), scanned->GetDevicePath());
    }
    // Gone from its path, the first lookalike is all there is to go on.
    DriveRecord moved = Saved(*b, "/dev/sdd");
    RenewDevicePath(moved);
    // The first card was appended first, so the search meets it before the second.
    EXPECT_EQ(SavedDevicePath(moved), QStringLiteral("/dev/sdb"));
}

TEST_F(SavedDriveList, OpticalDiscsMatchOnlyAtTheirOldPath)
{
    EXPECT_TRUE(FindSavedDrive(Saved(*cd, "/dev/sr0")));
    EXPECT_FALSE(FindSavedDrive(Saved(*cd, "/dev/sr1")));
    // A disc that is found still gives no matching path, since it counts only where it was.
    EXPECT_TRUE(FindMatchingDevicePath(Saved(*cd, "/dev/sr0")).isEmpty());
}

TEST_F(SavedDriveList, ImagesArePresentExactlyWhenTheirFileExists)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("not-an-image.dmg"));
    // One byte and no image format: the file's existence alone must decide.
    std::ofstream(file.toStdString()) << "x";
    const QString gone = dir.filePath(QStringLiteral("gone.dmg"));
    for (uint32_t kind : {5u, 6u, 7u, 8u, 9u, 16u}) {
        DriveRecord r{};
        r.Kind = kind;
        r.SetDevicePath(file);
        // For the other kinds tried here, 6, 9 and 16, an existing file at the path is not enough.
        const bool byFile = kind == 5 || kind == 7 || kind == 8;
        EXPECT_EQ(FindSavedDrive(r), byFile) << kind;
        r.SetDevicePath(gone);
        EXPECT_FALSE(FindSavedDrive(r)) << kind;
        // An empty path must not count as a file that exists.
        r.SetDevicePath(QString());
        EXPECT_FALSE(FindSavedDrive(r)) << kind;
    }
    // A volume taken from an image file is found by its file too.
    DriveRecord v{};
    v.IsLogicalVolume = 1;
    v.VolumeSource = 2;
    v.SetDevicePath(file);
    EXPECT_TRUE(FindSavedDrive(v));
}

TEST_F(SavedDriveList, AbsentSourceSendsTheSavedName)
{
    QTemporaryDir dir;
    DriveRecord r = Saved(*disk, "/dev/loop0");
    // The listed disk has "40 MB", so this record matches nothing in the list.
    r.SetSizeText("4 MB");
    // Only head and drive record are written; the check needs neither block nor items.
    std::vector<uint8_t> bytes(scaninfo::kHeadSize);
    scaninfo::SerializeHead(QDateTime::currentDateTime(), bytes.data());
    std::vector<uint8_t> rec(DriveRecord::kSize);
    SerializeDriveRecord(r, rec.data());
    bytes.insert(bytes.end(), rec.begin(), rec.end());
    const QString path = dir.filePath(QStringLiteral("s.kvs"));
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    QResumeRecoveryThread t;
    t.SetSavedDriveName(QStringLiteral("card.img"));
    QStringList hints;
    // Without a receiver object the lambda runs directly in the emitting call. The thread is never
    // started here, so the hint has arrived when CheckScanFileDrive returns.
    QObject::connect(&t, &QResumeRecoveryThread::HintForConnectDrive, [&](const QString& s) { hints << s; });
    EXPECT_FALSE(t.CheckScanFileDrive(path));
    EXPECT_EQ(hints, QStringList{QStringLiteral("card.img")});
    EXPECT_FALSE(t.CheckScanFileDrive(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(hints.size(), 1);  // a file that does not open sends nothing
}

TEST(SaveScan, ProposedNameAndTheRingOfTen)
{
    // A fixed time makes the end of the name known: 7:08:09 becomes "07-08-09", with no colons.
    const QDateTime when(QDate(2026, 12, 16), QTime(7, 8, 9));
    const QString name = savescan::ProposedScanFileName(when);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Kestrin Vorlane Voroz Adorirez Scan (")));
    EXPECT_FALSE(name.contains(QLatin1Char(':')));
    EXPECT_TRUE(name.endsWith(QStringLiteral(" 07-08-09)")));

    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("info.ini")), QSettings::IniFormat);
    // The count goes on to 12 while the list stays at 10 places. QSettings numbers them from 1 in
    // the file, so the name numbered 10, the 11th given, is found under 1.
    for (int i = 0; i < 12; ++i) savescan::RememberScanFile(s, QStringLiteral("/scans/%1").arg(i));
    EXPECT_EQ(s.value(QStringLiteral("SaveScanInformation/size")).toInt(), 10);
    EXPECT_EQ(s.value(QStringLiteral("SaveScanInformationCount")).toInt(), 12);
    // The 11th replaced entry 0, the 12th entry 1; entry 2 is still the third.
    EXPECT_EQ(s.value(QStringLiteral("SaveScanInformation/1/SaveScanInformation")).toString(),
              QStringLiteral("/scans/10"));
    EXPECT_EQ(s.value(QStringLiteral("SaveScanInformation/2/SaveScanInformation")).toString(),
              QStringLiteral("/scans/11"));
    EXPECT_EQ(s.value(QStringLiteral("SaveScanInformation/3/SaveScanInformation")).toString(),
              QStringLiteral("/scans/2"));
}
