// The results window over a real NTFS scan, driven by clicks on the shown
// window: the details view shows each file's time as the scanner reads it,
// the cover flow of the file list names its folders as the details view
// does, and the thumbnails and cover flow list a folder in the details
// view's order. The image is made by tests/fixtures/results/make_ntfs_media_image.sh.
#include "tests/ClickThrough.h"
#include "tests/results/ScanLifeCycleUtil.h"

#include "app/shared/GlobalApp.h"
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"
#include "devices/DriveRecord.h"
#include "platform/Source.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsPreview.h"
#include "ui/results/ResultsListModes.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ScanResults.h"

#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>
#include <map>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class NtfsMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir();
        QProcess make;
        make.start(QStringLiteral("bash"), {QStringLiteral(KV_NTFS_MEDIA_FIXTURE), dir_->path()});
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
        GlobalApp::ViewFilling = false;
        GlobalApp::MediaPreviewRunning = false;
        LoadHeaderRecords(DefaultHeaderRecords());
        w_ = std::make_unique<ScanResults>();
        w_->ResetForNewScan();
        w_->resize(1200, 800);
    }
    void TearDown() override
    {
        answers_.reset();
        w_.reset();
        SourceCache::Instance().Clear();
    }
    static QString Image() { return dir_->filePath(QStringLiteral("ntfsmedia.img")); }

    // The whole volume scanned as the recovery window starts it; returns
    // once the end box has come and gone.
    void Scan()
    {
        record_.Kind = kKindImageFixed;
        record_.FileSystemType = kFsNtfs;
        record_.SectorSize = 512;
        record_.SizeBytes = uint64_t(QFileInfo(Image()).size());
        record_.SetDevicePath(Image());
        record_.SetName(QStringLiteral("ntfsmedia.img"));
        w_->SetDriveRecord(&record_);
        w_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w_.get()));
        answers_ = std::make_unique<BoxAnswerer>();
        w_->StartScan(0, record_.SizeBytes / 512);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w_->NtfsThread().isFinished(); }, 120000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !answers_->Boxes.isEmpty() && !QApplication::activeModalWidget(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling; }, 30000));
    }
    // name -> modified time (UTC) as kvscan prints it.
    static std::map<QString, QDateTime> KvscanTimes()
    {
        QProcess p;
        p.start(QStringLiteral(KV_KVSCAN), {QStringLiteral("scan"), Image()});
        EXPECT_TRUE(p.waitForFinished(600000));
        std::map<QString, QDateTime> times;
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines.mid(1)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            if (f.size() > 7 && f[2] == QLatin1String("file")) times[f[3]] = QDateTime::fromString(f[7], Qt::ISODate);
        }
        return times;
    }
    void ClickFolder(QTreeWidgetItem* item)
    {
        QTreeWidget* tree = w_->LeftTree();
        tree->scrollToItem(item);
        const QRect r = tree->visualItemRect(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 30, r.center().y()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling; }, 30000));
    }
    QStringList DetailsNames() const
    {
        QStringList names;
        for (QTreeWidgetItemIterator it(w_->DetailsView()); *it; ++it) names << (*it)->text(0);
        return names;
    }
    QStringList SlideTitles() const
    {
        QStringList titles;
        for (int i = 0; i < w_->CoverFlow()->slideCount(); ++i) titles << w_->CoverFlow()->slideTitle(i);
        return titles;
    }

    static inline QTemporaryDir* dir_ = nullptr;
    std::unique_ptr<ScanResults> w_;
    std::unique_ptr<BoxAnswerer> answers_;
    DriveRecord record_;
};

}  // namespace

// Each file's time to the minute, in the user's zone, as kvscan reads it.
TEST_F(NtfsMedia, DetailsViewShowsEachFilesTime)
{
    const std::map<QString, QDateTime> times = KvscanTimes();
    ASSERT_EQ(times.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(Scan());
    kvtest::ClickThroughWindow(w_->ToolBar().DetailsViewButton());
    ClickFolder(w_->LeftTree()->topLevelItem(0));
    ASSERT_EQ(DetailsNames().size(), 4) << DetailsNames().join('|').toStdString();
    const QLocale locale;
    for (QTreeWidgetItemIterator it(w_->DetailsView()); *it; ++it) {
        const auto t = times.find((*it)->text(0));
        ASSERT_NE(t, times.end()) << (*it)->text(0).toStdString();
        ASSERT_TRUE(t->second.isValid());
        const QDateTime local = t->second.toLocalTime();
        const QString expected = locale.monthName(local.date().month(), QLocale::ShortFormat) +
                                 local.toString(QStringLiteral(" dd, yyyy hh:mm ")) +
                                 (local.time().hour() < 12 ? locale.amText() : locale.pmText());
        // The 12-hour clock of the view.
        QString shown = expected;
        const int hour12 = local.time().hour() % 12 == 0 ? 12 : local.time().hour() % 12;
        shown.replace(local.toString(QStringLiteral(" hh:")), QStringLiteral(" %1:").arg(hour12, 2, 10, QChar(u'0')));
        EXPECT_EQ((*it)->text(8), shown) << (*it)->text(0).toStdString();
        EXPECT_EQ((*it)->text(7), shown) << (*it)->text(0).toStdString();
    }
}

// In the file list the cover flow shows the categories by name, as the
// details view lists them, and a folder's files in the details view's order
// in the cover flow and the thumbnails.
TEST_F(NtfsMedia, CoverFlowAndThumbnailsFollowTheDetailsView)
{
    ASSERT_NO_FATAL_FAILURE(Scan());
    kvtest::ClickThroughWindow(w_->ListModes().FileListButton());
    ASSERT_EQ(w_->ListModes().Mode, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling; }, 30000));
    QTreeWidgetItem* root = w_->LeftTree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    kvtest::ClickThroughWindow(w_->ToolBar().DetailsViewButton());
    ClickFolder(root);
    const QStringList inDetails = DetailsNames();
    EXPECT_EQ(inDetails, (QStringList{"Audio", "Photos", "Video"}));

    kvtest::ClickThroughWindow(w_->ToolBar().CoverFlowViewButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling; }, 30000));
    ClickFolder(root);
    EXPECT_EQ(DetailsNames(), inDetails);
    EXPECT_EQ(SlideTitles(), inDetails);
    for (QTreeWidgetItemIterator it(w_->DetailsView()); *it; ++it)
        EXPECT_EQ((*it)->text(1), QStringLiteral("Folder")) << (*it)->text(0).toStdString();

    // The root's files, newest name last, in the three views alike.
    ASSERT_NO_FATAL_FAILURE(w_->ListModes().NormalButton()->click());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling; }, 30000));
    QTreeWidgetItem* volumeRoot = w_->LeftTree()->topLevelItem(0);
    kvtest::ClickThroughWindow(w_->ToolBar().DetailsViewButton());
    ClickFolder(volumeRoot);
    const QStringList files = DetailsNames();
    ASSERT_EQ(files, (QStringList{"beach.jpg", "clip.mp4", "photo.jpg", "song.mp3"}));
    kvtest::ClickThroughWindow(w_->ToolBar().CoverFlowViewButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling; }, 30000));
    ClickFolder(volumeRoot);
    EXPECT_EQ(SlideTitles(), files);
    // The song and the clip are drawn with their own types' pictures, not the ringtone's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w_->Preview().PicturesPending(); }, 30000));
    const QImage ringtone(QStringLiteral(":/images/img_m4r.png"));
    const QVector<QImage*>& slides = w_->CoverFlow()->State().SlideImages;
    ASSERT_EQ(slides.size(), files.size());
    for (int i : {1, 3}) {
        ASSERT_NE(slides[i], nullptr);
        EXPECT_FALSE(slides[i]->isNull()) << files[i].toStdString();
        EXPECT_NE(*slides[i], ringtone) << files[i].toStdString();
    }
    kvtest::ClickThroughWindow(w_->ToolBar().IconViewButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !GlobalApp::ViewFilling; }, 30000));
    ClickFolder(volumeRoot);
    QStringList thumbs;
    for (int i = 0; i < w_->ListView()->count(); ++i)
        if (auto* entry = dynamic_cast<ImageItem*>(w_->ListView()->item(i))) thumbs << entry->GetName();
    EXPECT_EQ(thumbs, files);
}
