// Sounds and movies of found files in the movie view: copied in their first
// part, played, a failure shown as such, the partial-preview note once per
// selection, camera movies rebuilt from their parts, and no file left.
#include "tests/preview/PreviewTestUtil.h"

#include "app/shared/SettingsStores.h"
#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "fs/ntfs/NTFileSys.h"
#include "platform/Source.h"
#include "preview/MovieWidget.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ScanResults.h"
#include "tests/ClickThrough.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <fcntl.h>
#include <unistd.h>

using namespace previewtest;

namespace {

// Closes the partial-preview note whenever it opens, counting it; ticks
// "Don't show this message again" when asked.
class NoteCloser : public QObject {
public:
    NoteCloser()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (tick) {
                if (auto* box = modal->findChild<QCheckBox*>(QStringLiteral("MessageCheck"))) box->setChecked(true);
            }
            ++Shown;
            if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("OKButton"))) ok->click();
            else modal->hide();
        });
        timer_.start(20);
    }
    int Shown = 0;
    bool tick = false;

private:
    QTimer timer_;
};

class PreviewMedia : public HeaderRecordsFixture {
protected:
    void SetUp() override
    {
        HeaderRecordsFixture::SetUp();
        if (!Have("ffmpeg") || !Have("mkfs.vfat") || !Have("mcopy"))
            GTEST_SKIP() << "ffmpeg, dosfstools or mtools missing";
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        GlobalApp::TempPath = temp_.path();
        GlobalApp::WorkerRunning = false;
        const ProcessResult made = Exec(Fixtures() + QStringLiteral("/preview/make_media.sh"), {dir_.path()});
        ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
    }
    void TearDown() override
    {
        SourceCache::Instance().Clear();
        for (const char* folder : {"/.KestrinMacTemp", "/KestrinPhotoTmp"})
            EXPECT_TRUE(QDir(temp_.path() + QLatin1String(folder)).entryList(QDir::Files).isEmpty()) << folder;
        HeaderRecordsFixture::TearDown();
    }
    // Scans img with the program's reader into the window's store; rows of
    // the details view by name.
    template <class Reader>
    void Load(ScanResults& w, Reader& reader, const QString& img, uint8_t fs, int64_t root, int64_t rootParent)
    {
        drive_.SetDevicePath(img);
        drive_.FileSystemType = fs;
        drive_.SectorSize = 512;
        w.SetDriveRecord(&drive_);
        for (const ListedItem& i : ScanImage(reader, *w.Store(), img, root, rootParent)) {
            if (i.Folder) continue;
            auto* row = new QTreeWidgetItem(w.DetailsView());
            row->setText(0, i.Name);
            row->setText(1, QStringLiteral("File"));
            row->setText(2, QString::number(i.Id));
            rows_[i.Name.toLower()] = row;
            ids_[i.Name.toLower()] = i.Id;
        }
    }
    void Select(ScanResults& w, const char* name)
    {
        w.DetailsView()->clearSelection();
        QTreeWidgetItem* row = rows_.value(QString::fromLatin1(name));
        ASSERT_TRUE(row) << name;
        row->setSelected(true);
        // The copy comes from the media-copy thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Preview().MediaCopyPending(); }, 20000)) << name;
    }
    QTemporaryDir dir_, config_, temp_;
    DriveRecord drive_;
    QHash<QString, QTreeWidgetItem*> rows_;
    QHash<QString, int64_t> ids_;
};

}  // namespace

TEST(MediaCaps, ByTheNamesEnding)
{
    struct Case {
        const char* Name;
        uint64_t Size, Copied;
    };
    const Case cases[] = {
        {"big.mp4", 40u << 20, 15728640}, {"BIG.MP4", 40u << 20, 15728640}, {"a.wav", 3u << 20, 3u << 20},
        {"x.dat", 8u << 20, 2097152},     {"a.mp3.bak", 8u << 20, 2097152}, {"long.mp3", 40u << 20, 10485760},
        {"a.dv", 20u << 20, 15728640},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaCap(QString::fromLatin1(c.Name), c.Size), c.Copied) << c.Name;
}

TEST_F(PreviewMedia, FatSoundsAndMoviesPlayInTheView)
{
    ScanResults w;
    w.resize(1100, 700);
    w.show();
    CDosPartition& reader = *w.Session().Readers().Fat;
    Load(w, reader, dir_.filePath(QStringLiteral("media-fat.img")), 2, kFatRootId, kFatRootParentId);
    NoteCloser closer;
    w.Preview().ShowPartialNote = true;
    const QPoint at = w.Preview().MediaLabel()->pos();
    for (const char* sound : {"tone.wav", "tone.mp3"}) {
        SCOPED_TRACE(sound);
        Select(w, sound);
        ASSERT_TRUE(w.MovieView());
        EXPECT_FALSE(w.Preview().MovieLoadFailed);
        EXPECT_EQ(w.MovieView()->geometry(), QRect(at.x() + 120, at.y() + 160, 350, 15));
        EXPECT_TRUE(w.MovieView()->isVisible());
    }
    // A movie after a sound plays in the movie's place.
    for (const char* movie : {"clip.mp4", "clip.mov"}) {
        SCOPED_TRACE(movie);
        Select(w, movie);
        ASSERT_TRUE(w.MovieView());
        EXPECT_FALSE(w.Preview().MovieLoadFailed);
        EXPECT_EQ(w.MovieView()->geometry(), QRect(at.x() + 120, at.y() + 10, 350, 170));
        EXPECT_TRUE(w.MovieView()->nativeControlsVisible());
    }
    // Once per selection.
    EXPECT_EQ(closer.Shown, 4);

    // Bytes that are no movie: the no-preview picture, the flag set.
    Select(w, "noise.mp4");
    // The player's verdict on it may come after the load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Preview().MovieLoadFailed.load(); }, 20000));
    // The view stays as an empty bar under the picture.
    EXPECT_EQ(w.MovieView()->geometry(), QRect(at.x() + 120, at.y() + 160, 350, 15));
    EXPECT_TRUE(w.MovieView()->Player()->source().isEmpty());
    EXPECT_EQ(w.Preview().MediaLabel()->pixmap().toImage(),
              QPixmap(QStringLiteral(":/images/NoPreview.png")).toImage());

    // "Don't show this message again" holds until the next scan.
    closer.tick = true;
    Select(w, "tone.wav");
    EXPECT_EQ(closer.Shown, 5);
    EXPECT_FALSE(w.Preview().ShowPartialNote);
    Select(w, "clip.mp4");
    EXPECT_EQ(closer.Shown, 5);
    w.DetailsView()->clearSelection();
    EXPECT_FALSE(w.MovieView());
    w.ResetForNewScan();
    EXPECT_TRUE(w.Preview().ShowPartialNote);
}

// What one window's movie view was last, and the note ticked off in it, stay
// with that window: the next one loads its first movie once, and asks.
TEST_F(PreviewMedia, TheMovieViewsStateIsTheWindowsOwn)
{
    NoteCloser closer;
    {
        ScanResults first;
        first.resize(1100, 700);
        first.show();
        Load(first, *first.Session().Readers().Fat, dir_.filePath(QStringLiteral("media-fat.img")), 2, kFatRootId,
             kFatRootParentId);
        closer.tick = true;
        Select(first, "tone.wav");
        ASSERT_EQ(closer.Shown, 1);
        EXPECT_FALSE(first.Preview().ShowPartialNote);
        first.DetailsView()->clearSelection();
    }
    closer.tick = false;
    ScanResults w;
    w.resize(1100, 700);
    w.show();
    Load(w, *w.Session().Readers().Fat, dir_.filePath(QStringLiteral("media-fat.img")), 2, kFatRootId,
         kFatRootParentId);
    QSignalSpy chosen(&w.Preview(), &ResultsPreview::movieChosen);
    Select(w, "clip.mp4");
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(w.Preview().MovieLoadFailed);
    EXPECT_EQ(closer.Shown, 2);
    w.DetailsView()->clearSelection();
}

// A sound being played stops when the window goes: Back, Back with the scan
// saved first, and closing the window.
TEST_F(PreviewMedia, LeavingTheWindowStopsTheSound)
{
    struct Case {
        const char* what;
        bool saved;                          // the scan was saved before
        QMessageBox::StandardButton answer;  // to "Save Scan Information?"
        bool close;                          // close the window, else Back
    };
    const Case cases[] = {
        {"Back", true, QMessageBox::NoButton, false},
        {"Back, saving the scan", false, QMessageBox::Yes, false},
        {"closing the window", false, QMessageBox::No, true},
    };
    ScanLifeCycle::WriteScanInformationAnswer = [](ScanResults& w) {
        w.LifeCycle().SetScanSaved(true);
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanResults w;  // makes the readers
        w.resize(1100, 700);
        w.show();
        Load(w, *w.Session().Readers().Fat, dir_.filePath(QStringLiteral("media-fat.img")), 2, kFatRootId,
             kFatRootParentId);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.Preview().ShowPartialNote = false;  // no note, so the only box is the question
        Select(w, "tone.wav");
        ASSERT_TRUE(w.MovieView());
        QMediaPlayer* player = w.MovieView()->Player();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->playbackState() == QMediaPlayer::PlayingState; }, 3000));
        QPointer<MovieWidget> view = w.MovieView();
        w.LifeCycle().SetScanSaved(c.saved);
        QTimer answer;
        if (c.answer != QMessageBox::NoButton) {
            QObject::connect(&answer, &QTimer::timeout, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->button(c.answer)->click();
            });
            answer.start(20);
        }
        if (c.close) w.close();
        else kvtest::ClickThroughWindow(w.ToolBar().BackButton());
        answer.stop();
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(!view || view->Player()->playbackState() != QMediaPlayer::PlayingState);
        EXPECT_FALSE(w.MovieView());
    }
    ScanLifeCycle::WriteScanInformationAnswer = nullptr;
}

TEST_F(PreviewMedia, NtfsMoviesAreCopiedInTheirFirstPart)
{
    if (!QFile::exists(dir_.filePath(QStringLiteral("media-ntfs.img")))) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ScanResults w;
    NTFileSys& reader = *w.Session().Readers().Ntfs;
    Load(w, reader, dir_.filePath(QStringLiteral("media-ntfs.img")), 4, kNtfsRootId, kNtfsRootParentId);
    const QByteArray big = ReadAll(dir_.filePath(QStringLiteral("media/big.mp4")));
    ASSERT_TRUE(ids_.contains(QStringLiteral("big.mp4")));
    const QString copy = w.Preview().ExtractMediaItemToTemp(ids_.value(QStringLiteral("big.mp4")));
    const QByteArray bytes = ReadAll(copy);
    QFile::remove(copy);
    EXPECT_EQ(bytes.size(), 15728640);
    EXPECT_EQ(bytes, big.left(15728640));
    const QString wav = w.Preview().ExtractMediaItemToTemp(ids_.value(QStringLiteral("tone.wav")));
    EXPECT_EQ(ReadAll(wav), ReadAll(dir_.filePath(QStringLiteral("media/tone.wav"))));
    QFile::remove(wav);
    NoteCloser closer;
    for (const char* name : {"tone.wav", "clip.mp4"}) {
        SCOPED_TRACE(name);
        Select(w, name);
        EXPECT_FALSE(w.Preview().MovieLoadFailed);
    }
    w.DetailsView()->clearSelection();
}
