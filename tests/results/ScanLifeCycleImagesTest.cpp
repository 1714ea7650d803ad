// Real scans through the results window, of images made by mkfs.vfat and
// mtools (tests/fixtures/results/make_scan_images.sh): a FAT volume ends in
// browsing with what kvscan prints for it, a disk of zeros with "No Data
// Found", and a source with a sector that fails with EIO (served by the FUSE
// helper of the carving tests) says so at the end.
#include "ScanLifeCycleUtil.h"
#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "fs/common/StoreListing.h"
#include "platform/Source.h"
#include "store/ReservedIds.h"
#include "ui/results/ScanResults.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

class ImageScans : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        QProcess make;
        make.start(QStringLiteral("bash"), {QStringLiteral(KV_RESULTS_FIXTURES), dir_->path()});
        ASSERT_TRUE(make.waitForFinished(600000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        GlobalApp::WorkerRunning = false;
        LoadHeaderRecords(DefaultHeaderRecords());
        w_ = std::make_unique<ScanResults>();
        w_->ResetForNewScan();
        back_ = std::make_unique<QSignalSpy>(w_.get(), &ScanResults::OnGoBack);
    }
    void TearDown() override
    {
        back_.reset();
        w_.reset();
        SourceCache::Instance().Clear();
    }
    static QString Image(const char* name) { return dir_->filePath(QString::fromLatin1(name)); }
    static DriveRecord Record(uint8_t fs, const QString& path)
    {
        DriveRecord d;
        d.Kind = kKindImageFixed;
        d.FileSystemType = fs;
        d.SectorSize = 512;
        d.SizeBytes = uint64_t(QFileInfo(path).size());
        d.SetDevicePath(path);
        return d;
    }
    // Scans the whole record as the recovery window does and waits until
    // the end box or dialog has come and gone.
    void Scan(DriveRecord& d, QThread& thread, BoxAnswerer& answers)
    {
        w_->SetDriveRecord(&d);
        w_->show();
        w_->StartScan(0, d.SizeBytes / 512);
        ASSERT_TRUE(thread.wait(60000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !(answers.Boxes.isEmpty()); }, 30000));
        QTest::qWait(200);
    }
    static inline QTemporaryDir* dir_ = nullptr;
    std::unique_ptr<ScanResults> w_;
    std::unique_ptr<QSignalSpy> back_;
};

QStringList ClassesOf(const BoxAnswerer& a)
{
    QStringList out;
    for (const auto& b : a.Boxes) out << b.Class + ":" + b.Text;
    return out;
}

}  // namespace

TEST_F(ImageScans, FatVolumeEndsInBrowsingWithWhatKvscanFinds)
{
    QProcess kvscan;
    kvscan.start(QStringLiteral(KV_KVSCAN), {"scan", "--fs", "fat", Image("fat.img")});
    ASSERT_TRUE(kvscan.waitForFinished(600000));
    ASSERT_EQ(kvscan.exitCode(), 0) << kvscan.readAllStandardError().toStdString();
    std::set<QString> expected;
    const QStringList lines = QString::fromUtf8(kvscan.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(1)) {
        const QStringList f = line.split('\t');
        ASSERT_GE(f.size(), 11);
        expected.insert(f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + f[5] + "|" + f[9]);
    }
    ASSERT_EQ(expected.size(), 4u);  // DCIM and its three photos, one deleted

    DriveRecord d = Record(kFsFat, Image("fat.img"));
    BoxAnswerer answers;
    Scan(d, w_->FatThread(), answers);
    EXPECT_EQ(ClassesOf(answers), QStringList{"MsgInfoDlg:"});
    EXPECT_FALSE(w_->ViewsFrame()->isHidden());
    EXPECT_TRUE(w_->ProgressPanel()->isHidden());
    EXPECT_TRUE(w_->RecoverButton()->isEnabled());
    EXPECT_EQ(back_->count(), 0);
    EXPECT_TRUE(w_->TotalsLabel()->text().contains("in 3 File(s) in 2 Folder(s)"))
        << w_->TotalsLabel()->text().toStdString();

    std::set<QString> found;
    for (const ListedItem& i :
         ListStoreItems(*w_->Store(), kFatRootId, kFatRootParentId, GlobalApp::ActiveHeaderRecords))
        found.insert(QString::number(i.Id) + "|" + QString::number(i.ParentId) + "|" + (i.Folder ? "folder" : "file") +
                     "|" + i.Name + "|" + (i.Folder ? QString() : QString::number(i.Size)) + "|" +
                     (i.Deleted ? "1" : "0"));
    EXPECT_EQ(found, expected);
}

TEST_F(ImageScans, ZeroedDiskEndsWithNoDataFound)
{
    DriveRecord d = Record(0, Image("zeros.img"));
    BoxAnswerer answers;
    Scan(d, w_->RawThread(), answers);
    EXPECT_EQ(ClassesOf(answers), QStringList{"QMessageBox:\nNo Data Found !"});
    EXPECT_EQ(back_->count(), 1);
    EXPECT_FALSE(w_->isVisible());
    EXPECT_FALSE(GlobalApp::ResultsWindowActive);
}

TEST_F(ImageScans, CarvingFilesEachFolderOnce)
{
    DriveRecord d = Record(0, Image("carve.img"));
    BoxAnswerer answers;
    Scan(d, w_->RawThread(), answers);
    EXPECT_EQ(ClassesOf(answers), QStringList{"MsgInfoDlg:"});
    // Root, Photos and one JPEG folder: the engine's folder signals and its
    // sink must not both file them.
    QStringList ids;
    for (QTreeWidgetItemIterator it(w_->LeftTree()); *it; ++it) ids << (*it)->text(1);
    EXPECT_EQ(ids.size(), 3) << ids.join(",").toStdString();
    EXPECT_EQ(ids.removeDuplicates(), 0);
    int files = 0;
    w_->Store()->ForEachChildEntry([&](FoundFileInfo* f) { files += !f->IsFolder(); });
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(w_->TotalsLabel()->text().contains("in 1 File(s) in 3 Folder(s)"))
        << w_->TotalsLabel()->text().toStdString();
}

// ---- A sector that fails with EIO ----

class FaultyImageScans : public ImageScans {
protected:
    void SetUp() override
    {
        ImageScans::SetUp();
#ifndef KV_FAULTY_FUSE
        GTEST_SKIP() << "built without FUSE";
#else
        int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0) GTEST_SKIP() << "/dev/fuse cannot be opened";
        ::close(fd);
#endif
    }
    void TearDown() override
    {
        ImageScans::TearDown();
        if (mounted_) QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), mount_});
        if (fuse_.state() != QProcess::NotRunning) {
            fuse_.terminate();
            if (!fuse_.waitForFinished(5000)) fuse_.kill();
            fuse_.waitForFinished(5000);
        }
    }
    // Serves backing with one failing sector; the path of the served image.
    QString Serve(const QString& backing, uint64_t badSector)
    {
#ifdef KV_FAULTY_FUSE
        mount_ = mountDir_.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mount_);
        fuse_.start(QStringLiteral(KV_FAULTY_FUSE), {backing, QString::number(badSector), mount_});
        if (!fuse_.waitForStarted(5000)) return {};
        const QString image = mount_ + QStringLiteral("/image");
        for (int i = 0; i < 100 && !QFile::exists(image); ++i) {
            if (fuse_.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        mounted_ = QFile::exists(image);
        return mounted_ ? image : QString();
#else
        Q_UNUSED(backing);
        Q_UNUSED(badSector);
        return {};
#endif
    }
    QTemporaryDir mountDir_;
    QString mount_;
    QProcess fuse_;
    bool mounted_ = false;
};

TEST_F(FaultyImageScans, CarvingAndTheFatReaderTellTheUnreadableSector)
{
    struct {
        const char* Backing;
        uint8_t Fs;
        uint64_t Bad;
    } cases[] = {
        {"carve.img", 0, 4000},      // past the photo: carving goes on over it
        {"fat.img", kFsFat, 16000},  // in the free clusters the FAT reader carves
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Backing);
        TearDown();
        ImageScans::SetUp();
        const QString image = Serve(Image(c.Backing), c.Bad);
        if (image.isEmpty()) GTEST_SKIP() << "FUSE cannot be mounted here";
        DriveRecord d = Record(c.Fs, image);
        BoxAnswerer answers;
        Scan(d, c.Fs ? static_cast<QThread&>(w_->FatThread()) : static_cast<QThread&>(w_->RawThread()), answers);
        EXPECT_EQ(w_->LifeCycle().UnreadableSectorCount(), 1u);
        QString told;
        for (const auto& b : answers.Boxes)
            if (b.Class == "QMessageBox") told = b.Text + b.Informative;
        EXPECT_TRUE(told.contains("1 unreadable sector(s) were skipped"))
            << ClassesOf(answers).join(", ").toStdString();
        EXPECT_TRUE(ClassesOf(answers).contains("MsgInfoDlg:"));
        EXPECT_EQ(back_->count(), 0);
    }
}
