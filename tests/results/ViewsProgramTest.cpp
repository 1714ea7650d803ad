// The four views as the program reaches them: an image of photos (made by
// tests/fixtures/results/make_views_image.sh) chosen in the recovery window
// and scanned by carving, then the view buttons of the results window, on a
// real X screen (the test command runs it under Xvfb). With KV_VIEWS_SHOTS
// set to a folder, the window as the scan left it and each view are also
// saved there as pictures.
#include "tests/results/ScanLifeCycleUtil.h"
#include "tests/setup/RecoveryTestSupport.h"

#include "devices/DiskImageTrailer.h"
#include "preview/Browser.h"
#include "platform/Source.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsViews.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace {

void Shot(QWidget* window, const char* name)
{
    const QString dir = qEnvironmentVariable("KV_VIEWS_SHOTS");
    if (dir.isEmpty()) return;
    QTest::qWait(300);
    const QString path = QDir(dir).filePath(QLatin1String(name));
    ASSERT_TRUE(window->grab().save(path));
    // A window needs few colours; a palette keeps the committed file small.
    QProcess::execute(QStringLiteral("convert"), {path, "-dither", "None", "-colors", "256", "PNG8:" + path});
}

}  // namespace

TEST(ViewsFromTheProgram, FourViewButtonsAfterACarvingScan)
{
    QTemporaryDir dir;
    QProcess make;
    make.start(QStringLiteral("bash"), {QStringLiteral(KV_VIEWS_FIXTURE), dir.path()});
    ASSERT_TRUE(make.waitForFinished(600000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    const QString image = dir.filePath(QStringLiteral("views.img"));
    // The recovery window opens images as the imaging run writes them: the
    // sectors, then the trailer that describes them.
    {
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::Append));
        DiskImageTrailer t;
        t.SectorCount = uint64_t(file.size()) / 512;
        t.MediaKind = kKindImageFixed;
        t.SectorSize = 512;
        t.SetCreatedOn(QStringLiteral("Wed Dec 16 2026 , 09:00:00"));
        const auto bytes = SerializeDiskImageTrailer(t);
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
    }

    GlobalApp::WorkerRunning = false;
    FakeDrives drives;
    drives.Image(kKindImageFixed, image, uint64_t(QFileInfo(image).size()));
    RecoveryFixture fx;
    fx.Window->BeginScan = [](ScanResults* results, ScanRoute, quint64 first, quint64 end) {
        results->StartScan(first, end);
    };
    fx.Window->show();
    fx.Window->FillDriveTree();
    QTreeWidgetItem* row = nullptr;
    for (QTreeWidgetItemIterator it(fx.Tree()); *it; ++it)
        if ((*it)->text(0).contains(QStringLiteral("views.img"))) row = *it;
    ASSERT_NE(row, nullptr);
    BoxAnswerer answers;
    fx.Click(row);
    fx.Window->Form()->ScanNowButton->click();

    ScanResults* w = ScanResults::Current();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->RawThread().isFinished(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w->ViewsFrame()->isHidden() && w->ToolBar().DetailsViewButton()->isEnabled(); }, 10000));
    QTest::qWait(300);
    w->resize(1280, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    // The window as the scan left it tells what the image holds: its name
    // and the ten pictures found on it.
    EXPECT_EQ(w->Session().Totals().FoundFiles.load(), 10u);
    EXPECT_TRUE(w->DriveTextLabel()->text().contains(QStringLiteral("views.img")))
        << w->DriveTextLabel()->text().toStdString();
    EXPECT_TRUE(w->TotalsLabel()->text().contains(QStringLiteral(" 10 File(s)")))
        << w->TotalsLabel()->text().toStdString();
    Shot(w, "results-window.png");

    // The scan's end opened the JPEG folder: ten pictures in two folders.
    const QList<QTreeWidgetItem*> opened = w->LeftTree()->selectedItems();
    ASSERT_EQ(opened.size(), 1);
    const int photos = w->DetailsView()->topLevelItemCount();
    EXPECT_EQ(photos, 8) << opened[0]->text(0).toStdString();

    QTest::mouseClick(w->ToolBar().IconViewButton(), Qt::LeftButton);
    EXPECT_TRUE(w->Views().IconsActive());
    EXPECT_TRUE(w->ThumbList()->isVisible());
    EXPECT_TRUE(w->DetailsView()->isHidden());
    EXPECT_EQ(w->ThumbList()->count(), photos);
    EXPECT_EQ(w->ThumbList()->viewMode(), QListView::IconMode);
    Shot(w, "results-icons.png");

    QTest::mouseClick(w->ToolBar().ColumnViewButton(), Qt::LeftButton);
    EXPECT_TRUE(w->Views().ColumnsActive());
    EXPECT_EQ(w->ThumbList()->viewMode(), QListView::ListMode);
    EXPECT_EQ(w->ThumbList()->count(), photos);
    EXPECT_EQ(w->ThumbList()->selectedItems().size(), 1);
    EXPECT_TRUE(w->PreviewFrame()->isVisible());
    Shot(w, "results-columns.png");

    QTest::mouseClick(w->ToolBar().CoverFlowViewButton(), Qt::LeftButton);
    EXPECT_TRUE(w->Views().CoverFlowActive());
    EXPECT_TRUE(w->CoverFlow()->isVisible());
    EXPECT_TRUE(w->ThumbList()->isHidden());
    EXPECT_EQ(w->CoverFlow()->slideCount(), photos);
    EXPECT_EQ(w->DetailsView()->topLevelItemCount(), photos);
    // Carved files have ids above 2^32: their slides and rows still meet.
    EXPECT_GT(w->CoverFlow()->slideId(0), ulong(1) << 32);
    w->CoverFlow()->setFocus();
    QTest::keyClick(w->CoverFlow(), Qt::Key_Right);
    QTest::keyClick(w->CoverFlow(), Qt::Key_Right);
    ASSERT_EQ(w->DetailsView()->selectedItems().size(), 1);
    EXPECT_EQ(w->DetailsView()->selectedItems()[0]->text(2).toULong(), w->CoverFlow()->slideId(2));
    Shot(w, "results-coverflow.png");

    QTest::mouseClick(w->ToolBar().DetailsViewButton(), Qt::LeftButton);
    EXPECT_TRUE(w->Views().DetailsActive());
    EXPECT_TRUE(w->CoverFlow()->isHidden());
    EXPECT_TRUE(w->DetailsView()->isVisible());
    EXPECT_EQ(w->DetailsView()->topLevelItemCount(), photos);

    delete ScanResults::Current();
    SourceCache::Instance().Clear();
}
