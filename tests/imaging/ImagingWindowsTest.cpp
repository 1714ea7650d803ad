// The imaging windows: the progress ring, the set-up page's drive tree,
// names and destination check, and the progress window through a real run
// of a file source, its Stop question and its result box.
#include "ImagingTestSupport.h"
#include "UnlistedMountRoot.h"
#include "tests/app/AppTestUtil.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "app/shared/UnlockLogicalVolume.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "platform/Source.h"
#include "platform/SystemRoot.h"
#include "ui/imaging/CreateImageWindow.h"
#include "ui/imaging/ImageCreatingWindow.h"
#include "ui/imaging/QRoundProgressBar.h"
#include "ui_CreateImageWindow.h"
#include "ui_ImageCreatingWindow.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace imagetest;

namespace {

// Text and informative text of a box, then presses the button of the role.
QString Answer(QWidget* w, QMessageBox::StandardButton button)
{
    // A widget that is no message box gives the text "not a box", so the caller's comparison of
    // the texts fails with a readable value and the test does not crash on a null pointer.
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return QStringLiteral("not a box");
    // The texts are read before a button is pressed, because the press ends the box's modal loop
    // and the box need not outlive it.
    const QString text = box->text() + QLatin1Char('|') + box->informativeText();
    // When the box lacks the wanted button it is rejected instead, so the modal loop still ends
    // and the test fails on its later checks rather than hanging.
    if (QAbstractButton* b = box->button(button)) b->click();
    else box->reject();
    return text;
}

// The record goes into the shared drive list and the returned pointer stays with that list, so
// don't use it after FreeDriveList. An owner of 0 makes a top-level record; a volume passes the Id
// of its disk, which therefore has to be added first.
DriveRecord* AddRecord(const QString& name, uint32_t kind, uint32_t owner = 0)
{
    DriveRecord* r = NewDriveRecord();
    r->SetName(name);
    r->Kind = kind;
    r->IsLogicalVolume = owner;
    r->SectorSize = 512;
    AppendDriveRecord(r);
    return r;
}

// The drive list, the source cache and the GlobalApp flags are shared by the whole process, so
// they are reset on both sides of a test. A DrivesRefreshing left true, for instance, would make
// the next test's clicks on the drive tree do nothing.
class ImagingWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings in the user's ini scope now land in this test's own folder. The tests that look
        // up slots of the image ring count on a store that starts empty, and the settings of
        // whoever runs the tests stay out of it.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp_.path() + QStringLiteral("/settings"));
        FreeDriveList();
        GlobalApp::ImagingRunning = false;
        GlobalApp::WorkerRunning = false;
        GlobalApp::DrivesRefreshing = false;
    }
    void TearDown() override
    {
        FreeDriveList();
        SourceCache::Instance().Clear();
        GlobalApp::ImagingRunning = false;
        GlobalApp::WorkerRunning = false;
        GlobalApp::DrivesRefreshing = false;
    }
    QString Out(const QString& name) const { return tmp_.path() + QLatin1Char('/') + name; }
    // googletest builds a new fixture object for each test, so this folder is new each time; it is
    // removed after TearDown, when the cached sources have been dropped.
    QTemporaryDir tmp_;
};

TEST(ProgressRing, ValuesTextsAndArcs)
{
    // The stored values are what the ring reports after setRange and setValue. They differ from
    // the given ones when the range is backwards or the value lies outside it.
    struct Case {
        const char* what;
        double min, max, value;
        int decimals;
        QString text;
        double arc;
        double storedMin, storedMax, storedValue;
    };
    // A full ring spans 270 degrees. 3348 of 6695 is 50.007 percent, shown as 50% without
    // decimals, with an arc of about 135.02 degrees. The range 10 to 5 is stored as 5 to 10, which
    // lifts the value 0 to 5 and so to 0.0%. 250 is cut to the maximum of 100, and the range 7 to
    // 7 counts as 0%, not as full.
    const Case cases[] = {
        {"imaging half way", 0, 6695, 3348, 0, QStringLiteral("50%\nComplete"), 270.0 * 3348 / 6695, 0, 6695, 3348},
        {"range given backwards", 10, 5, 0, 1, QStringLiteral("0.0%\nComplete"), 0, 5, 10, 5},
        {"value above the maximum", 0, 100, 250, 0, QStringLiteral("100%\nComplete"), 270, 0, 100, 100},
        {"empty range", 7, 7, 7, 0, QStringLiteral("0%\nComplete"), 0, 7, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRoundProgressBar ring;
        ring.resize(210, 210);
        ring.setDecimalPlaces(c.decimals);
        ring.setRange(c.min, c.max);
        ring.setValue(c.value);
        EXPECT_EQ(ring.GetMinimum(), c.storedMin);
        EXPECT_EQ(ring.GetMaximum(), c.storedMax);
        EXPECT_EQ(ring.GetValue(), c.storedValue);
        EXPECT_EQ(ring.valueText(ring.GetValue()), c.text);
        EXPECT_NEAR(ring.ArcDegrees(), c.arc, 1e-9);
        EXPECT_FALSE(ring.grab().isNull());  // paints without dividing by zero
    }
    QRoundProgressBar ring;
    // A negative number of places is not taken over: the ring reports 1 afterwards. Its height for
    // a width is that same width, which keeps it square in a layout.
    ring.setDecimalPlaces(-1);
    EXPECT_EQ(ring.GetDecimalPlaces(), 1);
    EXPECT_EQ(ring.heightForWidth(77), 77);
}

TEST_F(ImagingWindows, TheTreeListsDisksAndTheirVolumes)
{
    // Of the five top-level records made here two get a row: the CD, the iPod and the disk image
    // are left out. Of the fixed disk's five volumes two remain as well, Photos and Data, in the
    // order they were added.
    DriveRecord* disk = AddRecord(QStringLiteral("Fixed Disk"), kKindDrive);
    disk->SetDevicePath(QStringLiteral("/dev/sdx"));
    disk->SizeBytes = 1000000512;
    // A volume carries its disk's Id as owner and the disk's own device path; its place on the
    // disk comes from StartSector and SectorCount, not from a path of its own.
    auto volume = [&](const QString& name, DriveRecord* owner) {
        DriveRecord* v = AddRecord(name, kKindVolume, owner->Id);
        v->SetDevicePath(owner->GetDevicePath());
        return v;
    };
    DriveRecord* a = volume(QStringLiteral("Photos"), disk);
    a->StartSector = 409640;
    a->SectorCount = 1000000;
    a->SetFsTag("FAT32");
    volume(QStringLiteral("Boot"), disk)->IsAppleBoot = 1;
    volume(QStringLiteral("Data"), disk)->SetFsTag("NTFS");
    volume(QStringLiteral("xKESTRINvorlane"), disk);
    volume(QStringLiteral("Free"), disk)->IsHidden = 1;
    DriveRecord* removable = AddRecord(QStringLiteral("Card"), kKindDrive);
    removable->IsRemovable = 1;
    removable->SetDevicePath(QStringLiteral("/dev/sdy"));
    removable->SizeBytes = 1000000512;
    // A FAT12 card's volume, tagged "FAT" by the reader with type byte 1.
    DriveRecord* small = volume(QStringLiteral("Small"), removable);
    small->SectorCount = 2880;
    small->SetFsTag("FAT");
    small->PartitionType = 0x01;
    AddRecord(QStringLiteral("Optical"), kKindCd);
    DriveRecord* ipod = AddRecord(QStringLiteral("iPod"), kKindDrive);
    ipod->IsRemovable = 1;
    ipod->IsIpod = 1;
    AddRecord(QStringLiteral("/tmp/x.dmg"), kKindImageFixed);

    CreateImageWindow page;
    page.show();
    // InitPage fills the tree from the drive list as it stands now, so the records have to be
    // appended before this call.
    page.InitPage();
    QTreeWidget* tree = page.Form()->DriveTreeWidget;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* fixed = tree->topLevelItem(0);
    EXPECT_EQ(fixed->text(0), QStringLiteral("Fixed Disk"));
    ASSERT_EQ(fixed->childCount(), 2);
    EXPECT_TRUE(fixed->isExpanded());
    EXPECT_EQ(fixed->child(0)->text(0), QStringLiteral("Photos"));
    EXPECT_EQ(fixed->child(0)->text(3), QStringLiteral("  MS-DOS (FAT32)"));
    EXPECT_EQ(fixed->child(1)->text(0), QStringLiteral("Data"));
    EXPECT_EQ(fixed->child(1)->text(3), QStringLiteral("  Windows NT Filesystem (NTFS)"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Card"));
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(3), QStringLiteral("  FAT12"));
    // Filling the tree chooses nothing, so there is no source yet and Continue stays off until a
    // row is clicked.
    EXPECT_FALSE(page.Form()->ContinueButton->isEnabled());

    struct Click {
        const char* what;
        QTreeWidgetItem* row;
        uint64_t first, end;
    };
    // Both ranges are in sectors and the end is exclusive. The whole card runs from 0 to
    // 1000000512 / 512 = 1953126. The volume starts at its StartSector 409640 and ends at 409640 +
    // 1000000 = 1409640.
    const Click clicks[] = {
        {"removable disk of 1,000,000,512 bytes", tree->topLevelItem(1), 0, 1953126},
        {"volume at 409,640", fixed->child(0), 409640, 1409640},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        page.GetDriveForRecovery(c.row, 2);
        EXPECT_TRUE(page.Form()->ContinueButton->isEnabled());
        EXPECT_TRUE(page.Form()->AdvanceSettingsButton->isEnabled());
        EXPECT_EQ(GlobalApp::ScanRangeStart.load(), c.first);
        EXPECT_EQ(GlobalApp::ScanRangeEnd.load(), c.end);
    }
    // A click while the list reloads changes nothing.
    GlobalApp::DrivesRefreshing = true;
    // The loop above ended on Photos, so its start sector and its name must still stand after this
    // click on the other disk.
    page.GetDriveForRecovery(tree->topLevelItem(1), 0);
    EXPECT_EQ(GlobalApp::ScanRangeStart.load(), 409640u);
    EXPECT_EQ(page.SelectedSource()->GetName(), QStringLiteral("Photos"));
    GlobalApp::DrivesRefreshing = false;
}

TEST_F(ImagingWindows, ALockedVolumeWaitsForItsUnlock)
{
    // This empty folder serves as the system root during a reload, so the loading thread finds no
    // drives whatever the machine has.
    QTemporaryDir emptyRoot;
    // A disk with one locked LUKS volume; a reload of the fake system's empty
    // list removes them, so each case makes them again.
    auto makeDisk = [] {
        FreeDriveList();
        DriveRecord* disk = AddRecord(QStringLiteral("Disk"), kKindDrive);
        disk->SetDevicePath(QStringLiteral("/dev/sdx"));
        disk->SizeBytes = 1 << 20;
        DriveRecord* v = AddRecord(QStringLiteral("Vault"), kKindVolume, disk->Id);
        v->SetDevicePath(QStringLiteral("/dev/sdx"));
        v->IsEncrypted = 1;
        // The page builds its unlock request from the record: the checks below expect this id as
        // the Identifier and LUKS as the Scheme.
        v->SetLogicalVolumeId("1234-abcd");
        v->SetBsdName("sdx2");
        v->SetFsTag("crypto_LUKS");
        v->SectorCount = 100;
    };

    // A reload is due when the volume is open once the hook returns, whether it was opened now or
    // had been before. The other three outcomes leave it locked and must not start the loading
    // thread.
    struct Case {
        UnlockOutcome outcome;
        bool reloads;
    };
    const Case cases[] = {{UnlockOutcome::Failed, false},
                          {UnlockOutcome::Cancelled, false},
                          {UnlockOutcome::Dismissed, false},
                          {UnlockOutcome::Unlocked, true},
                          {UnlockOutcome::AlreadyUnlocked, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        makeDisk();
        CreateImageWindow page;
        page.show();
        page.InitPage();
        LockedVolume asked;
        // The hook takes the place of the real unlock question: it keeps the request for the
        // checks and returns the outcome of this case, so no dialog or password is involved.
        page.Unlock = [&](const LockedVolume& l) {
            asked = l;
            return c.outcome;
        };
        // Counted on this thread: a spy would count on the loading thread.
        int loaded = 0;
        QObject::connect(
            &page.DriveReloadThread, &QThreadLoad::OnLoading, &page, [&loaded] { ++loaded; }, Qt::QueuedConnection);
        // The root and the delay are set before the click, because the click itself may start the
        // loading thread that uses them.
        SystemRoot::Set(emptyRoot.path().toStdString());
        g_driveLoadDelayMs = 0;
        page.GetDriveForRecovery(page.Form()->DriveTreeWidget->topLevelItem(0)->child(0), 0);
        EXPECT_EQ(asked.Identifier, QStringLiteral("1234-abcd"));
        EXPECT_EQ(asked.Scheme, EncryptionScheme::Luks);
        EXPECT_FALSE(page.Form()->ContinueButton->isEnabled());
        EXPECT_FALSE(page.Form()->AdvanceSettingsButton->isEnabled());
        if (c.reloads) {
            EXPECT_TRUE(QTest::qWaitFor([&loaded] { return loaded > 0; }, 10000));
        }
        // wait() ends the thread, but a queued OnLoading can still sit in this thread's event
        // queue. Sending the posted events delivers it, so the count is final and a second load,
        // or one after a failed unlock, would show.
        page.DriveReloadThread.wait();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(loaded, c.reloads ? 1 : 0);
        // Both settings are shared by the process. They are put back after wait(), since a thread
        // still loading could otherwise read the real system's drives in the middle of a case.
        SystemRoot::Set("/");
        g_driveLoadDelayMs = 2000;
        // Even a successful unlock leaves nothing chosen: the list was loaded anew, so a row has
        // to be clicked again before imaging can go on.
        EXPECT_FALSE(page.Form()->ContinueButton->isEnabled());
    }
    // A whole disk that holds an encrypted volume cannot be imaged.
    makeDisk();
    CreateImageWindow page;
    page.show();
    page.InitPage();
    page.GetDriveForRecovery(page.Form()->DriveTreeWidget->topLevelItem(0), 0);
    EXPECT_FALSE(page.Form()->ContinueButton->isEnabled());
}

TEST(ImageNames, ProposedAndFinalPaths)
{
    const QDateTime when(QDate(2026, 12, 14), QTime(14, 21, 16));
    EXPECT_EQ(CreateImageWindow::ProposedImageName(QStringLiteral("Macintosh HD"), when),
              QStringLiteral("Macintosh HD, Mon Dec 14 2026 14-21-16.dmg"));
    // An empty drive name falls back to Untitled-Image and keeps the date, whereas the Greek name
    // below falls back to the bare Untitled-Image.dmg with no date at all.
    EXPECT_EQ(CreateImageWindow::ProposedImageName(QString(), when),
              QStringLiteral("Untitled-Image, Mon Dec 14 2026 14-21-16.dmg"));
    EXPECT_EQ(CreateImageWindow::ProposedImageName(QStringLiteral("Φωτογραφίες"), when),
              QStringLiteral("Untitled-Image.dmg"));
    // The chosen path is trimmed first, then gets ".dmg" unless it already ends that way:
    // "/media/b/disk" becomes "/media/b/disk.dmg". An empty result means that no file was named,
    // as with "/media/b/", which is a folder.
    const std::pair<const char*, const char*> paths[] = {
        {"/media/b/disk", "/media/b/disk.dmg"},
        {"  /media/b/a.dmg ", "/media/b/a.dmg"},
        {"/media/b/a.dmg.old", "/media/b/a.dmg.old.dmg"},  // only a ".dmg" ending opens again
        {"", ""},
        {"/media/b/", ""},
    };
    for (const auto& [chosen, final] : paths)
        EXPECT_EQ(CreateImageWindow::FinalImagePath(QString::fromUtf8(chosen)), QString::fromUtf8(final)) << chosen;
}

TEST(ImageDestinationCheck, RefusalsAndSpace)
{
    DriveRecord volume;
    volume.IsLogicalVolume = 1;
    volume.SectorSize = 512;
    volume.SetDevicePath(QStringLiteral("/dev/sdb"));
    volume.SetBsdName("sdb1");
    // The copy keeps the sector size and the volume mark; the names and the boot mark are what set
    // it apart, so that it matches the place at "/" below.
    DriveRecord boot = volume;
    boot.IsBootVolume = 1;
    boot.SetBsdName("sda2");
    boot.SetDevicePath(QStringLiteral("/dev/sda"));
    // The checked range, 100 to 100 + 2097152, holds 2097152 sectors of 512 bytes, or 1073741824
    // bytes. The check asks for 1024 bytes on top, so 1073742848 free bytes are just enough and
    // one less is refused.
    const uint64_t need = 2097152ull * 512 + 1024;
    ASSERT_EQ(need, 1073742848u);

    // In a case, proceed is the answer given to the same-drive question and asked tells whether
    // that question is expected to come up at all.
    struct Case {
        const char* what;
        const DriveRecord* source;
        DestinationPlace place;
        uint64_t free;
        bool proceed;
        bool ok;
        QString message;
        bool asked;
    };
    // The places differ in how they relate to a source on sdb1: another disk, the very same
    // volume, a neighbour volume on the same disk, and the system's root on sda2.
    const DestinationPlace other{QStringLiteral("/media/backup"), QStringLiteral("sdc1"), QStringLiteral("sdc")};
    const DestinationPlace sameVolume{QStringLiteral("/media/photos"), QStringLiteral("sdb1"), QStringLiteral("sdb")};
    const DestinationPlace sameDisk{QStringLiteral("/media/other"), QStringLiteral("sdb2"), QStringLiteral("sdb")};
    const DestinationPlace root{QStringLiteral("/"), QStringLiteral("sda2"), QStringLiteral("sda")};
    // The same volume is refused although there is room, with no question asked, while another
    // volume of the same disk is left to the user's answer. A boot source is refused at "/" even
    // with four times the space. Too little space gives a different message when the destination
    // is "/" than elsewhere.
    const Case cases[] = {
        {"exactly enough", &volume, other, need, false, true, QString(), false},
        {"one byte short", &volume, other, need - 1, false, false, QStringLiteral("Insufficient space at destination."),
         false},
        {"the source volume", &volume, sameVolume, need, false, false,
         QStringLiteral("Source and destination volume are same."), false},
        {"same disk, cancelled", &volume, sameDisk, need, false, false, QString(), true},
        {"same disk, proceed", &volume, sameDisk, need, true, true, QString(), true},
        {"source at /", &boot, root, need * 4, false, false,
         QStringLiteral("Please do not choose scanned drive or volume as destination."), false},
        {"start-up volume, short", &volume, root, 0, false, false,
         QStringLiteral("The destination you have chosen doesn't contain sufficient space."), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString warned;
        bool asked = false;
        DestinationCheckHooks h;
        h.Place = [&](const QString&) { return c.place; };
        h.FreeSpace = [&](const QString&) { return c.free; };
        // With no Verdict the outcome rests on Place and FreeSpace alone, so this table tests the
        // comparison of mount and device names by itself.
        h.Verdict = nullptr;
        h.Warn = [&](const QString& text, const QString&) { warned = text; };
        h.AskProceed = [&](const QString& text, const QString&) {
            // Comparing the full text means that a question with other words leaves asked false
            // and fails the two same-disk cases.
            asked = text == QLatin1String("The destination you have chosen is on the same source drive as source.");
            return c.proceed;
        };
        EXPECT_EQ(CheckImageDestination(QStringLiteral("/media/x/a.dmg"), *c.source, 100, 100 + 2097152, h), c.ok);
        EXPECT_EQ(warned, c.message);
        EXPECT_EQ(asked, c.asked);
    }
    // What the stores below path and source say (a loop device over the
    // source's image, a FUSE server holding it) counts whatever the mount shows.
    using R = DestinationRelation;
    const struct {
        R Relation;
        bool Proceed, Ok;
        QString Message;
        bool Asked;
    } told[] = {
        {R::SameVolume, false, false, QStringLiteral("Source and destination volume are same."), false},
        {R::Unknown, false, false, QStringLiteral("The destination cannot be checked."), false},
        {R::SameDrive, false, false, QString(), true},
        {R::SameDrive, true, true, QString(), true},
        {R::Elsewhere, false, true, QString(), false},
    };
    // Place and FreeSpace answer here as in the "exactly enough" case, which passes. A refusal or
    // a question can thus come from the verdict alone. Unknown is refused outright, without
    // offering to proceed.
    for (const auto& t : told) {
        SCOPED_TRACE(int(t.Relation));
        QString warned;
        bool asked = false;
        DestinationCheckHooks h;
        h.Place = [&](const QString&) { return other; };
        h.FreeSpace = [&](const QString&) { return need; };
        h.Verdict = [&](const QString&, const DriveRecord&) { return DestinationVerdict{t.Relation, "a reason"}; };
        h.Warn = [&](const QString& text, const QString&) { warned = text; };
        h.AskProceed = [&](const QString&, const QString&) {
            asked = true;
            return t.Proceed;
        };
        EXPECT_EQ(CheckImageDestination(QStringLiteral("/media/x/a.dmg"), volume, 100, 100 + 2097152, h), t.Ok);
        EXPECT_EQ(warned, t.Message);
        EXPECT_EQ(asked, t.Asked);
    }
    // The real probe finds the mount of a folder of this machine.
    QTemporaryDir dir;
    // These values depend on the machine that runs the test, so it is checked that a mount and
    // some free space are found, not which ones.
    const DestinationPlace here = FindDestinationPlace(dir.path());
    EXPECT_FALSE(here.MountPoint.isEmpty());
    EXPECT_GT(GetFreeSpace(dir.path()), 0u);
}

// In a chroot or container whose / is not a mount point no listed mount holds
// the destination: it is still told by its own device.
TEST(ImageDestinationCheck, UnlistedMountIsToldByItsDevice)
{
    QTemporaryDir dest;
    ASSERT_TRUE(dest.isValid());
    // The fake has to live until the end of the test: CheckImageDestination gets no Place hook
    // below and looks the destination up again for itself.
    UnlistedMountRoot fake(dest.path());
    ASSERT_TRUE(fake.Ok);
    const DestinationPlace place = FindDestinationPlace(dest.path());
    EXPECT_FALSE(place.MountPoint.isEmpty());
    EXPECT_TRUE(dest.path().startsWith(place.MountPoint)) << place.MountPoint.toStdString();
    EXPECT_EQ(place.DeviceName, QStringLiteral("sdq1"));
    EXPECT_EQ(place.DiskName, QStringLiteral("sdq"));

    DriveRecord volume;
    volume.IsLogicalVolume = 1;
    volume.SectorSize = 512;
    volume.SetDevicePath(QStringLiteral("/dev/sdq"));
    volume.SetBsdName("sdq1");
    QString warned;
    DestinationCheckHooks h;
    // Unlimited space and a yes to any question remove the other grounds for refusal, so the false
    // result must come from source and destination both being sdq1.
    h.FreeSpace = [](const QString&) { return UINT64_MAX; };
    h.Warn = [&](const QString& text, const QString&) { warned = text; };
    h.AskProceed = [](const QString&, const QString&) { return true; };
    EXPECT_FALSE(CheckImageDestination(dest.path() + "/a.dmg", volume, 0, 2048, h));
    EXPECT_EQ(warned, QStringLiteral("Source and destination volume are same."));
}

// A source file of known bytes, its record and a page that images it.
struct FileSourceRun {
    // The file is filled with PatternByte of each offset, so a sector copied from the wrong place
    // shows in a comparison. The buffer is sized with an int, so bytes has to stay below 2 GiB.
    explicit FileSourceRun(const QString& dir, qint64 bytes)
    {
        path = dir + QStringLiteral("/source.img");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        QByteArray b(int(bytes), '\0');
        for (qint64 i = 0; i < bytes; ++i) b[int(i)] = char(PatternByte(uint64_t(i)));
        f.write(b);
        f.close();
        // The record joins the shared drive list, so build this object before InitPage; with the
        // list cleared by the fixture it becomes the first row of the tree.
        DriveRecord* disk = AddRecord(QStringLiteral("Source Disk"), kKindDrive);
        disk->SetDevicePath(path);
        disk->SizeBytes = uint64_t(bytes);
        disk->SetSizeText("1 MB");
    }
    QString path;
};

TEST_F(ImagingWindows, ContinueChecksTheNameAndHandsTheRegionOver)
{
    FileSourceRun src(tmp_.path(), 1 << 20);
    CreateImageWindow page;
    page.show();
    page.InitPage();
    QString shownPath;
    // This hook is called at the very end, after the result box has been answered, so a non-empty
    // shownPath doubles as the sign that the run is over.
    page.ImagingWindow->ShowRecoveryPage = [&](const QString& p) { shownPath = p; };
    page.Clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(14, 21, 16)); };
    QString proposed;
    QString chosen;
    // The lambda holds chosen by reference: the steps below change it and click Continue again,
    // which stands for the user picking another file.
    page.AskImagePath = [&](const QString& p) {
        proposed = p;
        return chosen;
    };
    // The count shows how far a click got: it stays 0 when the name is refused and becomes 1 once
    // the destination check has asked for the place.
    int placesAsked = 0;
    page.DestinationHooks.Place = [&](const QString&) {
        ++placesAsked;
        return DestinationPlace{QStringLiteral("/media/x"), QStringLiteral("sdz1"), QStringLiteral("sdz")};
    };
    page.GetDriveForRecovery(page.Form()->DriveTreeWidget->topLevelItem(0), 0);
    ASSERT_TRUE(page.Form()->ContinueButton->isEnabled());

    // 129 characters are refused with the length warning, 128 go on to the destination check.
    const QString base = tmp_.path() + QLatin1Char('/');
    // The limit applies to the whole path, folder included. With a base of 20 characters, 129 - 20
    // - 4 = 105 letters and the 4 of ".dmg" make 129 in total.
    chosen = base + QString(129 - base.size() - 4, QLatin1Char('n')) + QStringLiteral(".dmg");
    QString warned;
    // The answer has to be arranged before the click, because the click does not return until the
    // modal box is closed.
    WhenModalShows([&](QWidget* w) { warned = Answer(w, QMessageBox::Ok); });
    page.Form()->ContinueButton->click();
    EXPECT_EQ(warned, QStringLiteral("Exceeded limit of file name or file location.|Please use short file name or file "
                                     "location to create image."));
    EXPECT_EQ(placesAsked, 0);
    EXPECT_EQ(proposed, QStringLiteral("Source Disk, Mon Dec 14 2026 14-21-16.dmg"));
    // A refused destination leaves the page and clears the running flag.
    chosen = base + QString(128 - base.size() - 4, QLatin1Char('n')) + QStringLiteral(".dmg");
    page.DestinationHooks.FreeSpace = [](const QString&) { return uint64_t(0); };
    page.DestinationHooks.Warn = [&](const QString& t, const QString&) { warned = t; };
    // The flag is raised by hand, so that finding it false after the click proves that the refusal
    // cleared it.
    GlobalApp::ImagingRunning = true;
    page.Form()->ContinueButton->click();
    EXPECT_EQ(placesAsked, 1);
    EXPECT_EQ(warned, QStringLiteral("Insufficient space at destination."));
    EXPECT_FALSE(GlobalApp::ImagingRunning);
    EXPECT_TRUE(page.isVisible());

    // A narrowed region is what the run copies; the result box leads on.
    page.DestinationHooks.FreeSpace = [](const QString&) { return uint64_t(1) << 40; };
    // The region is set after the row was chosen, since choosing a row overwrites both ends. 100
    // to 612 is 512 sectors: 262144 bytes, starting at byte 51200 of the source.
    GlobalApp::ScanRangeStart = 100;
    GlobalApp::ScanRangeEnd = 612;
    chosen = Out(QStringLiteral("narrow"));
    QString result;
    // This box belongs to the end of the run, not to the click: the page is hidden as soon as the
    // click returns, and the box comes up while the wait below runs the event loop.
    WhenModalShows([&](QWidget* w) { result = Answer(w, QMessageBox::Ok); });
    page.Form()->ContinueButton->click();
    EXPECT_FALSE(page.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shownPath.isEmpty(); }, 20000));
    EXPECT_EQ(result, QStringLiteral("Image created and saved successfully at|") + Out(QStringLiteral("narrow.dmg")));
    EXPECT_EQ(shownPath, Out(QStringLiteral("narrow.dmg")));
    EXPECT_FALSE(GlobalApp::ImagingRunning);
    EXPECT_TRUE(GlobalApp::ScanFromImagingPage);
    QByteArray image = FileBytes(shownPath);
    auto t = TrailerOf(image);
    ASSERT_TRUE(t);
    // The image begins with the copied sectors and ends with its trailer, so the sector count is
    // read from the file's tail and the data is compared from its first byte.
    EXPECT_EQ(t->SectorCount, 512u);
    EXPECT_EQ(image.left(512 * 512), FileBytes(src.path).mid(100 * 512, 512 * 512));
    // The ring of created images holds it.
    auto store = OpenInfoStore();
    // The store was empty, so the first image remembered takes slot 1.
    EXPECT_EQ(store->value(QStringLiteral("Imaging/1/Imaging")).toString(), shownPath);
}

TEST_F(ImagingWindows, TheProgressWindowAsksBeforeStoppingAndRefusesToClose)
{
    ImageCreatingWindow w;
    DriveRecord disk = DiskRecord(Out(QStringLiteral("src")), 512, QStringLiteral("Slow Disk"));
    disk.SizeBytes = 64ull << 20;
    auto slow = std::make_shared<PatternSource>(disk.SizeBytes);
    slow->OnRead = [](uint64_t, size_t) { QThread::msleep(30); };
    ServeSource(w.ImagingThread, slow);
    // 64 MiB in reads of at most 64 KiB takes at least 1024 reads. Held for 30 ms apiece, they
    // last about 30 s when served one after another, which leaves time to press Stop twice while
    // the copy still runs.
    w.ImagingThread.SetMaxReadBytes(64 << 10);
    QString shown;
    w.ShowRecoveryPage = [&](const QString& p) { shown = p; };
    w.show();
    GlobalApp::ImagingRunning = true;
    w.StartImaging(&disk, Out(QStringLiteral("slow.dmg")), QStringLiteral("0"), QString::number(disk.SizeBytes / 512));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.Form()->DriveTypeLabel1->text() == QStringLiteral("Physical Disk"); }, 5000));
    EXPECT_FALSE(w.BackButton->isEnabled());

    // A QCloseEvent starts out accepted, so the window has to ignore it actively. Sending the
    // event directly lets the test read that flag, which close() would not hand back.
    QCloseEvent close;
    QApplication::sendEvent(&w, &close);
    EXPECT_FALSE(close.isAccepted());

    QString asked;
    // Answering No must leave the imaging thread running; the second press below then finds a run
    // that can still be stopped.
    WhenModalShows([&](QWidget* box) { asked = Answer(box, QMessageBox::No); });
    w.Form()->StopButton->click();
    EXPECT_EQ(asked,
              QStringLiteral("Imaging cannot be resumed from the current stage.|Do you want to abort the Imaging?"));
    EXPECT_TRUE(w.ImagingThread.IsImagingRunning());

    QString result;
    bool stopShownWithResult = true;
    // The result box follows the Yes, so the inner answer is arranged before Yes is pressed.
    // stopShownWithResult starts as true, so the test also fails if the inner handler is never
    // reached.
    WhenModalShows([&](QWidget* box) {
        WhenModalShows([&](QWidget* r) {
            // The run is over when its result shows: nothing is left to stop.
            stopShownWithResult = w.Form()->StopButton->isVisible();
            result = Answer(r, QMessageBox::Ok);
        });
        Answer(box, QMessageBox::Yes);
    });
    w.Form()->StopButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
    EXPECT_EQ(result, QStringLiteral("\nImaging aborted. Partial image saved at|") + Out(QStringLiteral("slow.dmg")));
    EXPECT_FALSE(stopShownWithResult);
    EXPECT_FALSE(GlobalApp::ImagingRunning);
    // The same event is accepted now that the run is over, which shows that the refusal was tied
    // to the run and not to the window.
    QCloseEvent after;
    QApplication::sendEvent(&w, &after);
    EXPECT_TRUE(after.isAccepted());

    DriveRecord volume;
    // The field holds the Id of the owning disk rather than a plain 1, so a value such as 3 must
    // count as a volume too.
    volume.IsLogicalVolume = 3;
    EXPECT_EQ(ImageCreatingWindow::SourceKindText(volume), QStringLiteral("Local Disk"));
    DriveRecord cd;
    cd.Kind = kKindCd;
    EXPECT_EQ(ImageCreatingWindow::SourceKindText(cd), QString());
}

// The imaging thread only reports the finished image; the window adds it to
// the drive list from the GUI thread's event loop, for a run to its end and
// for one stopped half way, which still ends with its trailer and result.
TEST_F(ImagingWindows, TheFinishedImageJoinsTheDriveListOnTheGuiThread)
{
    struct Case {
        const char* what;
        bool stop;
    } cases[] = {{"to its end", false}, {"stopped during the copy", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeDriveList();
        ImageCreatingWindow w;
        DriveRecord disk = DiskRecord(Out(QStringLiteral("src")), 512, QStringLiteral("Slow Disk"));
        // The stopped case needs a copy long enough to interrupt: 64 MiB is at least 1024 reads,
        // slowed by 20 ms each. The other case has 1 MiB and no delay, so it ends quickly.
        disk.SizeBytes = c.stop ? 64ull << 20 : 1ull << 20;
        auto src = std::make_shared<PatternSource>(disk.SizeBytes);
        // The flag is atomic because the thread that reads the source sets it while the GUI thread
        // polls it.
        std::atomic<bool> reading{false};
        src->OnRead = [&reading, stop = c.stop](uint64_t, size_t) {
            reading = true;
            if (stop) QThread::msleep(20);
        };
        // The record brings its handle, as the drive list's do, and its path
        // opens nothing: the copy reads the session's handle.
        disk.Handle = src;
        w.ImagingThread.SetSourceOpener([](const std::string&) { return std::shared_ptr<Source>(); });
        w.ImagingThread.SetMaxReadBytes(64 << 10);
        QThread* reportedOn = nullptr;
        // Starting at -1 keeps "never reported" apart from 0, which means that the report came and
        // no record in the list had the image's path as its name.
        int listedAtReport = -1;
        const QString out = Out(QStringLiteral("gui.dmg"));
        // A direct connection runs the lambda on the thread that emits the signal, at that moment.
        // That gives the reporting thread and the state of the list before the window can react.
        QObject::connect(
            &w.ImagingThread, &QCreateImageThread::ImageFinished, &w.ImagingThread,
            [&](const FinishedImage&) {
                reportedOn = QThread::currentThread();
                listedAtReport = 0;
                for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next) listedAtReport += r->GetName() == out;
            },
            Qt::DirectConnection);
        QString shown, result;
        w.ShowRecoveryPage = [&](const QString& p) { shown = p; };
        GlobalApp::ImagingRunning = true;
        // Both cases write to the same path, so the first one's image is removed to give the
        // second a clear start.
        QFile::remove(out);
        w.StartImaging(&disk, out, QStringLiteral("0"), QString::number(disk.SizeBytes / 512));
        EXPECT_EQ(w.Session().Drive().GetName(), QStringLiteral("Slow Disk"));
        EXPECT_EQ(w.Session().RangeEnd(), disk.SizeBytes / 512);
        EXPECT_EQ(w.Session().Source(), disk.Handle);
        if (c.stop) {
            // Waiting for the first read makes sure that the stop arrives during the copy and not
            // before it has begun.
            ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, 5000));
            WhenModalShows([](QWidget* box) { Answer(box, QMessageBox::Yes); });
            w.Form()->StopButton->click();
        }
        QElapsedTimer ending;
        ending.start();
        // wait() blocks the GUI thread without running its events, so the window cannot take up
        // the report yet. It also proves that the imaging thread can end without the GUI thread's
        // help; if it needed an event handled there, the wait would time out.
        ASSERT_TRUE(w.ImagingThread.wait(10000));
        EXPECT_LT(ending.elapsed(), 5000);  // room for a busy machine
        // The run is over, but no GUI event has run since: the list is untouched.
        EXPECT_NE(reportedOn, nullptr);
        EXPECT_NE(reportedOn, qApp->thread());
        EXPECT_EQ(listedAtReport, 0);
        const DriveRecord* listed = nullptr;
        // The list is walked anew on each call, because the record is missing at the first call
        // and present at the second. listed then points into the list for the size check below.
        auto find = [&] {
            listed = nullptr;
            for (DriveRecord* r = CurrentDrives()->Head(); r; r = r->Next)
                if (r->GetName() == out) listed = r;
            return listed != nullptr;
        };
        EXPECT_FALSE(find());

        // From here the event loop runs: the window takes the queued report, adds the image to the
        // list and shows the result box, which this handler closes.
        WhenModalShows([&](QWidget* box) { result = Answer(box, QMessageBox::Ok); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
        ASSERT_TRUE(find());
        EXPECT_EQ(shown, out);
        EXPECT_EQ(w.ImagingThread.LastOutcome(),
                  c.stop ? QCreateImageThread::Outcome::Aborted : QCreateImageThread::Outcome::Completed);
        EXPECT_EQ(result.section(QLatin1Char('|'), 0, 0),
                  c.stop ? QStringLiteral("\nImaging aborted. Partial image saved at")
                         : QStringLiteral("Image created and saved successfully at"));
        // The sectors written are the common measure: the listed size, the trailer's count and the
        // copied bytes must all agree with it. A stopped run has to stay below 131072 sectors,
        // while the full run must reach its 2048.
        const uint64_t written = w.ImagingThread.SectorsWritten();
        if (c.stop) EXPECT_LT(written, disk.SizeBytes / 512);
        else EXPECT_EQ(written, disk.SizeBytes / 512);
        EXPECT_EQ(listed->SizeBytes, written * 512);
        const QByteArray image = FileBytes(out);
        auto t = TrailerOf(image);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->SectorCount, written);
        EXPECT_EQ(image.left(qsizetype(written * 512)), Pattern(0, written * 512));
        EXPECT_FALSE(GlobalApp::ImagingRunning);
        EXPECT_FALSE(GlobalApp::WorkerRunning);
    }
}

TEST_F(ImagingWindows, TheRingOfImagesKeepsTen)
{
    // The image numbered i lands in slot i % 10 + 1. So /img/9.dmg takes slot 10, and the
    // eleventh, /img/10.dmg, wraps round to slot 1 and replaces /img/0.dmg. The size stays at 10
    // while ImagingCount goes on to 11.
    for (int i = 0; i < 11; ++i) ImageCreatingWindow::RememberImageFile(QStringLiteral("/img/%1.dmg").arg(i));
    auto s = OpenInfoStore();
    EXPECT_EQ(s->value(QStringLiteral("Imaging/size")).toInt(), 10);
    EXPECT_EQ(s->value(QStringLiteral("ImagingCount")).toInt(), 11);
    EXPECT_EQ(s->value(QStringLiteral("Imaging/1/Imaging")).toString(), QStringLiteral("/img/10.dmg"));
    EXPECT_EQ(s->value(QStringLiteral("Imaging/10/Imaging")).toString(), QStringLiteral("/img/9.dmg"));
}

}  // namespace
