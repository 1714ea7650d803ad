// docs/thumbnails.png and docs/coverflow.png: the results window over a FAT
// card of photos made at test time (ImageMagick, mkfs.vfat, mcopy), once with
// the icon view's thumbnails made by the thumbnail run, once with the cover
// flow moved to a photo in the middle. Runs under a real X server;
// KV_SCREENSHOT_DIR names the folder the two files go to.
#include "tests/preview/PreviewTestUtil.h"

#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "preview/Browser.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ScanResults.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace previewtest;

// Builds a FAT image with external tools, scans it into the store of a real results window, and
// grabs that window twice. The scan's sorted file list feeds both halves: first the icon view's
// entries, then the rows and slides of the cover flow. Pictures arrive through the event loop, so
// each half asks for them, waits until none is pending, and only then grabs. The window must be
// shown and laid out before the first request.
class ItemPicturesScreenshot : public HeaderRecordsFixture {};

// A failed ASSERT ends the test, since later steps need its result; a failed EXPECT still lets the
// second picture be made.
TEST_F(ItemPicturesScreenshot, ThumbnailsAndCoverFlow)
{
    const QString out = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "KV_SCREENSHOT_DIR names no folder";
    if (!Have("convert") || !Have("mkfs.vfat") || !Have("mcopy"))
        GTEST_SKIP() << "ImageMagick, dosfstools or mtools missing";
    // Declared before the window, so destroyed after it: the folders outlive everything the window
    // may still hold in them.
    QTemporaryDir dir, temp, config;
    // Set before the window is built, so that settings looked up through this variable come from
    // an empty folder and not the user's own.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    GlobalApp::TempPath = temp.path();
    const QString img = dir.filePath(QStringLiteral("card.img"));
    ASSERT_EQ(Exec(QStringLiteral("truncate"), {"-s", "32M", img}).Status, 0);
    ASSERT_EQ(Exec(QStringLiteral("/usr/sbin/mkfs.vfat"), {"-F", "16", "-n", "CARD", img}).Status, 0);
    // Landscapes of a kind: a sky, a sun, hills of plasma noise.
    const char* const skies[] = {"#1d3557-#a8dadc", "#264653-#e9c46a", "#3a0ca3-#f72585", "#14213d-#fca311",
                                 "#023047-#8ecae6", "#283618-#dda15e", "#2b2d42-#ef233c", "#03045e-#90e0ef"};
    const int photos = 18;
    for (int i = 0; i < photos; ++i) {
        const QString name = QStringLiteral("IMG_%1.JPG").arg(1001 + i);
        const QString local = dir.filePath(name);
        // Keeps the sun inside the 640-pixel frame: the centre runs from 80 to at most 519. Photo
        // 9 gives 9 * 53 = 477, 477 % 440 = 37, so x = 117.
        const int sun = 80 + (i * 53) % 440;
        // The fixed seed per photo makes the plasma hills repeatable. In the circle, the first arg
        // fills both %1 markers and the second gives a point on the rim: y of 80, 90 or 100
        // against a centre at 120 means a radius of 40, 30 or 20.
        ASSERT_EQ(Exec(QStringLiteral("convert"), {"-seed",
                                                   QString::number(i + 1),
                                                   "-size",
                                                   "640x480",
                                                   QStringLiteral("gradient:") + QLatin1String(skies[i % 8]),
                                                   "(",
                                                   "-size",
                                                   "640x200",
                                                   "plasma:#2d6a4f-#95d5b2",
                                                   "-blur",
                                                   "0x2",
                                                   ")",
                                                   "-gravity",
                                                   "south",
                                                   "-composite",
                                                   "-fill",
                                                   "#ffd166",
                                                   "-draw",
                                                   QStringLiteral("circle %1,120 %1,%2").arg(sun).arg(80 + i % 3 * 10),
                                                   "-quality",
                                                   "88",
                                                   local})
                      .Status,
                  0);
        ASSERT_EQ(Exec(QStringLiteral("mcopy"), {"-i", img, local, QStringLiteral("::/") + name}).Status, 0);
    }

    DriveRecord drive;
    drive.SetDevicePath(img);
    drive.FileSystemType = 2;
    drive.SectorSize = 512;
    ScanResults w;
    w.Session().SetSource(drive);
    w.resize(1100, 660);
    w.ProgressPanel()->hide();
    w.PreviewArea()->hide();
    w.RightColumnLayout()->addWidget(w.ViewsFrame(), 1);
    std::vector<ListedItem> files;
    for (const ListedItem& i : ScanImage(*w.Session().Readers().Fat, *w.Store(), img, kFatRootId, kFatRootParentId))
        if (!i.Folder) files.push_back(i);
    // The names all have four digits, so text order is number order and files[7] is IMG_1008.JPG.
    std::sort(files.begin(), files.end(), [](const ListedItem& a, const ListedItem& b) { return a.Name < b.Name; });
    // Also guards the files[7] lookups further down.
    ASSERT_EQ(files.size(), size_t(photos));
    w.DriveTextLabel()->setText(QStringLiteral("CARD (32 MB)"));
    w.TotalsLabel()->setText(QStringLiteral("Total %1 File(s) in 1 Folder(s)").arg(photos));

    // The icon view at slider value 38.
    QListWidget* list = w.ThumbList();
    w.DetailsView()->hide();
    list->show();
    list->setViewMode(QListView::IconMode);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setGridSize(QSize(130, 130));
    list->setIconSize(QSize(100, 100));
    // The entries below are made at 62, so the run sees them as not yet done at 100 and replaces
    // their file icons.
    w.Views().Icons().ThumbWidth = w.Views().Icons().ThumbHeight = 100;
    const QIcon fileIcon(QPixmap(QStringLiteral(":/images/img_m4r.png")));
    // Each entry is handed the list as its parent, which then owns and deletes it.
    for (const ListedItem& f : files)
        new ImageItem(62, 62, f.Name, QStringLiteral("JPG"), kAttrFile, 0, 0, f.ParentId, f.Id, fileIcon, f.Name, list);
    w.show();
    // Turns the event loop so that the rows get their places; the run only makes pictures for
    // visible rows.
    QTest::qWait(300);
    w.Preview().OnVerticalSliderChanged();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Preview().PicturesPending(); }, 10000));
    QTest::qWait(300);
    EXPECT_TRUE(w.grab().toImage().save(out + QStringLiteral("/thumbnails.png")));

    // The cover flow above the details rows, a photo in the middle chosen.
    list->hide();
    QTreeWidget* view = w.DetailsView();
    view->setColumnCount(3);
    view->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind"), QStringLiteral("Id")});
    // The id stays readable as the row's text though the column is not drawn.
    view->hideColumn(2);
    view->header()->resizeSection(0, 260);
    for (const ListedItem& f : files) {
        auto* r = new QTreeWidgetItem(view);
        r->setText(0, f.Name);
        r->setText(1, QStringLiteral("File"));
        r->setText(2, QString::number(f.Id));
    }
    Browser* flow = w.CoverFlow();
    flow->clear();
    // Slides go in with an empty image; the picture is looked up by the id and comes later.
    for (const ListedItem& f : files) flow->addSlide(QImage(), ulong(f.Id), f.Name);
    flow->setCenterIndex(0);
    w.RightColumnLayout()->insertWidget(0, flow);
    flow->setMinimumHeight(200);
    flow->show();
    view->show();
    w.CoverFlowCaption()->setText(files[7].Name);
    // The caption must take its new text's width first, as the centring below uses it: a 700-wide
    // flow and a 100-wide caption give x = 300.
    w.CoverFlowCaption()->adjustSize();
    w.CoverFlowCaption()->move((flow->width() - w.CoverFlowCaption()->width()) / 2, 178);
    flow->showSlide(7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Preview().PicturesPending(); }, 10000));
    // No pending picture does not mean the flow has come to rest, so it gets time to reach slide
    // 7.
    QTest::qWait(1500);
    // Centred again because the flow may have got its final width only once the event loop ran.
    w.CoverFlowCaption()->move((flow->width() - w.CoverFlowCaption()->width()) / 2, 178);
    // Found by name, not by row 7, as the view may order its rows differently from the list.
    for (int r = 0; r < view->topLevelItemCount(); ++r)
        if (view->topLevelItem(r)->text(0) == files[7].Name) view->topLevelItem(r)->setSelected(true);
    QTest::qWait(300);
    EXPECT_EQ(flow->centerIndex(), 7);
    EXPECT_TRUE(w.grab().toImage().save(out + QStringLiteral("/coverflow.png")));
}
