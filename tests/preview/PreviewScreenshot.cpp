// docs/preview.png: the results window browsing a FAT card made at test
// time, a photo selected and then a movie, the two shots one above the
// other. Runs under a real X server; KV_SCREENSHOT names the file.
#include "tests/preview/PreviewTestUtil.h"

#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "preview/MovieWidget.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ScanResults.h"

#include <QApplication>
#include <QScreen>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace previewtest;

// Scans a small FAT image into a real results window and saves two grabs of that window, stacked,
// as one picture. The photo has to be copied into the image before the scan, because the rows and
// their ids come from what the scan lists. Selecting a row starts the preview, and the waits give
// it time to arrive before each grab. Without KV_SCREENSHOT the test skips before it makes
// anything.
class PreviewScreenshot : public HeaderRecordsFixture {};

TEST_F(PreviewScreenshot, PhotoAndMovie)
{
    const QString out = qEnvironmentVariable("KV_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "KV_SCREENSHOT names no file";
    QTemporaryDir dir, temp, config;
    // Set before the window is made, so that settings are looked up in an empty folder and not in
    // the user's own.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    GlobalApp::TempPath = temp.path();
    ASSERT_EQ(Exec(Fixtures() + QStringLiteral("/preview/make_media.sh"), {dir.path()}).Status, 0);
    const QString img = dir.filePath(QStringLiteral("media-fat.img"));
    const QString photo = dir.filePath(QStringLiteral("IMG_0042.JPG"));
    ASSERT_EQ(Exec(QStringLiteral("convert"), {"-size", "640x400", "gradient:#2c5f8a-#f2b134", "-fill", "white",
                                               "-draw", "circle 470,130 470,60", "-quality", "90", photo})
                  .Status,
              0);
    ASSERT_EQ(Exec(QStringLiteral("mcopy"), {"-i", img, photo, "::/IMG_0042.JPG"}).Status, 0);

    DriveRecord drive;
    drive.SetDevicePath(img);
    drive.FileSystemType = 2;
    drive.SectorSize = 512;
    ScanResults w;
    // The note is a modal box; it would wait for a click that nobody gives here.
    w.Preview().ShowPartialNote = false;
    w.Session().SetSource(drive);
    w.resize(1100, 640);
    // Browsing: the views and the preview take the progress panel's place.
    w.ProgressPanel()->hide();
    w.PreviewArea()->hide();
    w.PreviewFrame()->show();
    w.RightColumnLayout()->addWidget(w.ViewsFrame(), 1);
    QTreeWidget* view = w.DetailsView();
    view->setColumnCount(3);
    view->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind"), QStringLiteral("Id")});
    // The id column is hidden but must stay filled: the selection finds the item by it.
    view->hideColumn(2);
    view->header()->resizeSection(0, 260);
    QHash<QString, QTreeWidgetItem*> rows;
    for (const ListedItem& i : ScanImage(*w.Session().Readers().Fat, *w.Store(), img, kFatRootId, kFatRootParentId)) {
        if (i.Folder) continue;
        auto* r = new QTreeWidgetItem(view);
        r->setText(0, i.Name);
        r->setText(1, QStringLiteral("File"));
        r->setText(2, QString::number(i.Id));
        // Upper-case keys let the lookups below work whatever case the scan lists the names in.
        rows[i.Name.toUpper()] = r;
    }
    w.DriveTextLabel()->setText(QStringLiteral("MEDIA (16 MB)"));
    w.TotalsLabel()->setText(QStringLiteral("Total 40.6 MB in 6 File(s) in 1 Folder(s)"));
    w.show();
    QTest::qWait(300);
    rows.value(QStringLiteral("IMG_0042.JPG"))->setSelected(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Preview().PicturesPending(); }, 10000));
    QTest::qWait(500);
    const QImage first = w.grab().toImage();
    view->clearSelection();
    rows.value(QStringLiteral("CLIP.MP4"))->setSelected(true);
    QTest::qWait(1500);
    // Paused so that the frame stands still for the grab; the view is absent if no movie was
    // loaded.
    if (w.MovieView()) w.MovieView()->Player()->pause();
    QTest::qWait(300);
    // The movie is drawn by the player, not the widget tree: the screen's own pixels.
    const QImage second = QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage();
    // Two shots 640 high give 640 + 640 + 4 = 1284 rows; the second starts at row 644 and the grey
    // fill shows through as a line between them.
    QImage both(first.width(), first.height() + second.height() + 4, QImage::Format_RGB32);
    both.fill(QColor(120, 120, 120));
    QPainter p(&both);
    p.drawImage(0, 0, first);
    p.drawImage(0, first.height() + 4, second);
    p.end();
    EXPECT_TRUE(both.save(out));
    // Takes the movie view and its temporary copy away while the temp folder still exists.
    view->clearSelection();
}
