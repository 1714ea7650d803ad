// The results window's previews: the running preview while a scan goes on,
// the placeholders of the preview label, the selection's picture, sound or
// movie, and the copies of found files made for them.
#include "ui/results/ResultsPreview.h"

#include "app/shared/GlobalApp.h"
#include "session/ScanSession.h"
#include "app/shared/SettingsStores.h"
#include "devices/DriveRecord.h"
#include "preview/EmbeddedPreview.h"
#include "preview/ImageConvert.h"
#include "preview/MovieWidget.h"
#include "ui/results/RowColumns.h"
#include "preview/PreviewKinds.h"
#include "platform/FileOps.h"
#include "save/FileSaver.h"
#include "ui/results/QMessageDialog.h"
#include "devices/SectorReader.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ResultsPane.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <unistd.h>
#include <QTreeWidget>

#include <QLabel>
#include <QPixmap>

namespace {

constexpr int kPreviewWidth = 515;
constexpr int kPreviewHeight = 190;

// Fits the preview label's box, keeping the aspect ratio.
QImage FitPreview(const QImage& image)
{
    if (image.width() <= kPreviewWidth && image.height() <= kPreviewHeight) return image;
    return image.scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

void ResultsPreview::ShowNoPreview()
{
    if (mediaLabel_) {
        mediaLabel_->clear();
        mediaLabel_->hide();
    }
    if (mediaIconLabel_) {
        mediaIconLabel_->clear();
        mediaIconLabel_->hide();
    }
    previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/NoPreview.png")));
    previewLabel_->show();
}

void ResultsPreview::ShowClickToPreview()
{
    if (mediaLabel_) mediaLabel_->hide();
    if (mediaIconLabel_) mediaIconLabel_->hide();
    previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    previewLabel_->show();
}

// ---- Running preview ----

void ResultsPreview::OnScanPreviewRequested(qint64 id, int readerCode)
{
    // A preview in progress keeps its request; this one is dropped.
    if (previewThread_.isRunning()) return;
    // The temporary folder is known only once the program has started.
    previewThread_.Place = PlaceOfRun();
    previewThread_.FitInto = previewLabel_->size();
    previewThread_.Start(id, readerCode);
}

void ResultsPreview::GetItemPreview(FoundFileInfo record, QString typeName)
{
    Q_UNUSED(typeName);
    GlobalApp::ImageFileSource = false;
    QString name = record.Name.toString().left(255);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    PictureJob job = PictureJobOf(record, name, SafeModePreview());
    // A carved or HFS photo: its embedded picture, read from the device.
    job.ReaderCode = 0;
    job.Fit = QSize(kPreviewWidth, kPreviewHeight);
    foundWaiting_ = true;
    pictureThread_.AskFound(job);
}

void ResultsPreview::TakeFoundPicture(const QImage& image)
{
    foundWaiting_ = false;
    PreviewImage = image;
    if (PreviewImage.isNull()) return;
    runningLabel_->setAlignment(Qt::AlignCenter);
    runningLabel_->setPixmap(QPixmap::fromImage(PreviewImage));
    runningLabel_->show();
}

void ResultsPreview::GetRunningPreview(QImage image)
{
    runningLabel_->clear();
    runningLabel_->setAlignment(Qt::AlignCenter);
    const int w = previewLabel_->width(), h = previewLabel_->height();
    if (image.width() > w || image.height() > h)
        image = image.scaled(std::max(1, w - 2), std::max(1, h - 2), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    runningLabel_->show();
    runningLabel_->setPixmap(QPixmap::fromImage(image));
}

// ---- Selection preview ----

void ResultsPreview::OnRightTreeSelectionChange()
{
    if (FileSystemPictures()) PreviewFileSystemSelection();
    else PreviewCarvedSelection();
}

void ResultsPreview::OnRightThumbSelectionChangeForColumnView()
{
    if (!window_.Views().ColumnsActive()) return;
    OnRightTreeSelectionChange();
}

void ResultsPreview::RemoveMovieView()
{
    // A copy still to come is for a view that is gone.
    DropMediaCopy();
    if (!movieView_) return;
    movieView_->stopMovie();
    delete movieView_;
    movieView_ = nullptr;
}

bool ResultsPreview::SelectedFileForPreview(bool fileSystemSource, int64_t& id, QString& name)
{
    if (GlobalApp::WorkerRunning || window_.Views().CoverFlowActive() || window_.Views().IconsActive()) return false;
    // The picture or the sound or movie of the earlier selection, if still
    // to come, is not shown.
    DropSelectionPicture();
    DropMediaCopy();
    id = 0;
    name.clear();
    if (window_.Views().DetailsActive()) {
        const QList<QTreeWidgetItem*> rows = window_.DetailsView()->selectedItems();
        if (rows.isEmpty() || !rows.first()) {
            RemoveMovieView();
            ShowClickToPreview();
            return false;
        }
        QTreeWidgetItem* row = rows.first();
        name = row->text(0);
        id = detailsrow::Id(row);
        window_.Views().SelectedFileId = uint64_t(id);
        const QString kind = detailsrow::Kind(row);
        const bool folder = fileSystemSource ? kind.contains(QCoreApplication::translate("ScanResults", "Folder"))
                                             : !kind.contains(QCoreApplication::translate("ScanResults", "File"));
        if (folder) {
            ShowClickToPreview();
            return false;
        }
    } else if (window_.Views().ColumnsActive()) {
        ImageItem* chosen = nullptr;
        for (int i = 0; i < window_.ListView()->count() && !chosen; ++i) {
            auto* item = dynamic_cast<ImageItem*>(window_.ListView()->item(i));
            if (item && item->isSelected()) chosen = item;
        }
        if (!chosen) return false;
        name = chosen->GetName();
        id = chosen->GetItemId();
        window_.Views().SelectedFileId = uint64_t(id);
        if (!(chosen->GetAttributes() & kAttrFile)) {
            ShowClickToPreview();
            return false;
        }
    } else {
        return false;
    }
    return !name.isEmpty();
}

void ResultsPreview::ShowPreviewPicture(const QImage& image, bool kodakThumbnail)
{
    if (image.isNull()) {
        ShowNoPreview();
        MovieLoadFailed = true;
        return;
    }
    if (mediaLabel_) mediaLabel_->hide();
    if (mediaIconLabel_) mediaIconLabel_->hide();
    QPixmap pixmap = QPixmap::fromImage(FitPreview(image));
    previewLabel_->setAlignment(Qt::AlignCenter);
    // Kodak's small previews are shown at 100 pixels on their short side.
    if (kodakThumbnail) pixmap = pixmap.scaled(100, 100, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    previewLabel_->setPixmap(pixmap);
    previewLabel_->show();
}

bool ResultsPreview::PictureToShow(bool fileSystemSource, QString& name)
{
    int64_t id = 0;
    if (!SelectedFileForPreview(fileSystemSource, id, name)) return false;
    const PreviewKind kind = ClassifyPreviewName(name, GlobalApp::HeaderRecords);
    switch (kind) {
    case PreviewKind::Video:
    case PreviewKind::Audio:
        // The movie view plays these.
        partialNoteShown_ = false;
        if (kind == PreviewKind::Video) PreviewVideoItem(id, name);
        else PreviewAudioItem(id, name);
        return false;
    case PreviewKind::NoPreview:
        RemoveMovieView();
        ShowNoPreview();
        MovieLoadFailed = true;
        return false;
    case PreviewKind::Image: break;
    }
    RemoveMovieView();
    previewLabel_->show();
    PreviewItem = store_->Item(id);
    return true;
}

void ResultsPreview::PreviewFileSystemSelection()
{
    QString name;
    if (!PictureToShow(true, name)) return;
    if (!PreviewItem) {
        ShowNoPreview();
        MovieLoadFailed = true;
        return;
    }
    selectionKodak_ = false;
    AskSelectionPicture(PictureJobOf(*PreviewItem, name, SafeModePreview()), kSelectedPicture);
}

void ResultsPreview::PreviewCarvedSelection()
{
    QString name;
    if (!PictureToShow(false, name)) return;
    // An item no longer in the store keeps the earlier picture.
    if (!PreviewItem) return;
    (void)AskCarvedPicture(*PreviewItem, name, kSelectedPicture);
}

// ---- Audio and video ----

namespace {

// A found item's name as far as its first NUL, at most 255 characters.
QString ItemName(const FoundFileInfo& item)
{
    QString name = item.Name.toString().left(255);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    return name;
}

// The reader that filed a file-system source's items; 0 for any other source.
int ReaderOfFileSystem(uint8_t fs)
{
    switch (fs) {
    case kFsFat: return kReaderFat;
    case kFsExFat: return kReaderExFat;
    case kFsNtfs: return kReaderNtfs;
    default: return 0;
    }
}

}  // namespace

MediaCopyRequest ResultsPreview::MediaCopyOf(const FoundFileInfo& item)
{
    MediaCopyRequest r;
    r.Item = item;
    // The scan's own source, whatever the other windows have selected since.
    const uint8_t fs = session_.HasSource() ? session_.Drive().FileSystemType : 0;
    r.Readers = ReadersOfRun();
    r.Place = CopyPlace();
    r.Source = session_.Source();
    r.CdMode = GlobalApp::CdRawMode;
    if (const int reader = ReaderOfFileSystem(fs)) {
        r.Name = ItemName(r.Item).trimmed();
        r.Length = MediaCap(r.Name, r.Item.Size);
        r.ReaderCode = reader;
        // A sound or movie is played, never an embedded picture of it.
        r.Item.EmbeddedImageOffset[0] = r.Item.EmbeddedImageOffset[1] = 0;
        r.How = MediaCopyRequest::Way::FileSystem;
        return r;
    }
    const QString own = ItemName(r.Item);
    if (r.Item.HasSubFormat) {
        if (r.Item.SubFormat < 1 || r.Item.SubFormat > 8) return r;
        r.Name = own;
        // On removable media the camera wrote its movie data apart from the
        // header; the savers' split-movie walk joins them, within the source.
        r.Removable = session_.Drive().IsRemovable == 1 || session_.Drive().Kind == 8;
        r.How = MediaCopyRequest::Way::CameraMovie;
        return r;
    }
    r.Place.Folder = GlobalApp::TempPath + QStringLiteral("/KestrinPhotoTmp");
    r.Name = QString::number(tempCounter_.fetch_add(1)) + own;
    r.Length = MediaCap(own, uint32_t(r.Item.Size));
    r.How = MediaCopyRequest::Way::Sectors;
    return r;
}

MediaCopyRequest ResultsPreview::MediaCopyOf(int64_t id)
{
    FoundFileInfo item;
    return store_->CopyItem(id, item) ? MediaCopyOf(item) : MediaCopyRequest();
}

QString ResultsPreview::ExtractMediaItemToTemp(int64_t id)
{
    const MediaCopyRequest r = MediaCopyOf(id);
    return r.How == MediaCopyRequest::Way::FileSystem ? MakeMediaCopy(r) : QString();
}

QString ResultsPreview::ExtractMediaFileToTemp(int64_t id, const QString& name)
{
    Q_UNUSED(name);
    const MediaCopyRequest r = MediaCopyOf(id);
    return r.How == MediaCopyRequest::Way::FileSystem ? QString() : MakeMediaCopy(r);
}

void ResultsPreview::EnsureMovieView()
{
    if (movieView_) return;
    movieView_ = new MovieWidget(mediaLabel_);
    movieView_->FailedFlag = &MovieLoadFailed;
    connect(this, &ResultsPreview::movieChosen, movieView_, &MovieWidget::loadMovie);
    // A late verdict leaves the view as a failed load does: an empty bar under the picture.
    connect(movieView_, &MovieWidget::failedLate, this, [this] {
        const QPoint at = mediaLabel_->pos();
        movieView_->setMinimumSize(0, 0);
        movieView_->setGeometry(at.x() + 120, at.y() + 160, 350, 15);
        ShowMediaFailure();
        mediaViewNeedsReload_ = true;
    });
}

void ResultsPreview::ShowMediaFailure()
{
    mediaIconLabel_->clear();
    mediaLabel_->setAlignment(Qt::AlignCenter);
    mediaLabel_->setPixmap(QPixmap(QStringLiteral(":/images/NoPreview.png")));
    mediaLabel_->show();
}

void ResultsPreview::AskMediaCopy(int64_t id, bool video)
{
    DropMediaCopy();
    mediaVideo_ = video;
    mediaPending_ = true;
    // The movie of the last selection stops; the view waits, empty, for this one.
    if (movieView_) {
        movieView_->stopMovie();
        movieView_->hide();
    }
    mediaCopy_.Ask(++mediaTicket_, MediaCopyOf(id));
}

void ResultsPreview::DropMediaCopy()
{
    if (!mediaPending_) return;
    mediaPending_ = false;
    // The ticket moves on, so a late answer finds itself stale.
    ++mediaTicket_;
    mediaCopy_.Drop();
}

void ResultsPreview::OnMediaCopied(quint64 ticket, QString path)
{
    if (!path.isEmpty()) mediaCopy_.Claim(path);
    if (!mediaPending_ || ticket != mediaTicket_) {
        // The selection moved on: nothing shows this copy.
        if (!path.isEmpty()) QFile::remove(path);
        return;
    }
    mediaPending_ = false;
    if (mediaVideo_) FinishVideoPreview(path);
    else FinishAudioPreview(path);
}

void ResultsPreview::PreviewAudioItem(int64_t id, QString name)
{
    mediaViewNeedsReload_ = false;
    GlobalApp::MediaPreviewRunning = true;
    previewLabel_->clear();
    previewLabel_->hide();
    mediaIconLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mediaIconLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_Audio.png")));
    mediaIconLabel_->show();
    mediaLabel_->clear();
    mediaLabel_->show();
    frame_->show();
    EnsureMovieView();
    AskMediaCopy(id, false);
    GlobalApp::MediaPreviewRunning = false;
}

void ResultsPreview::FinishAudioPreview(const QString& path)
{
    GlobalApp::MediaPreviewRunning = true;
    EnsureMovieView();
    if (!path.isEmpty()) emit movieChosen(path);
    const QPoint at = mediaLabel_->pos();
    movieView_->setGeometry(at.x() + 120, at.y() + 160, 350, 15);
    movieView_->show();
    mediaViewNeedsReload_ = true;
    if (MovieLoadFailed) {
        movieView_->hide();
        ShowMediaFailure();
    } else {
        ShowPartialPreviewNote(path);
    }
    GlobalApp::MediaPreviewRunning = false;
}

void ResultsPreview::BeginVideoPreview()
{
    previewLabel_->clear();
    previewLabel_->hide();
    mediaIconLabel_->clear();
    mediaIconLabel_->hide();
    mediaLabel_->clear();
    mediaLabel_->show();
    frame_->show();
    EnsureMovieView();
}

void ResultsPreview::PreviewVideoItem(int64_t id, QString name)
{
    GlobalApp::MediaPreviewRunning = true;
    BeginVideoPreview();
    AskMediaCopy(id, true);
    GlobalApp::MediaPreviewRunning = false;
}

void ResultsPreview::FinishVideoPreview(const QString& path)
{
    GlobalApp::MediaPreviewRunning = true;
    EnsureMovieView();
    if (!path.isEmpty()) emit movieChosen(path);
    const QPoint at = mediaLabel_->pos();
    if (!MovieLoadFailed) {
        movieView_->setMinimumSize(340, 160);
        movieView_->setGeometry(at.x() + 120, at.y() + 10, 350, 170);
        movieView_->setNativeControlsVisible(true);
        movieView_->show();
        if (mediaViewNeedsReload_) {
            // The view was last an audio bar or a failure: set it up afresh
            // and load the same copy again.
            mediaViewNeedsReload_ = false;
            BeginVideoPreview();
            FinishVideoPreview(path);
            return;
        }
    } else {
        movieView_->setMinimumSize(0, 0);
        movieView_->setGeometry(at.x() + 120, at.y() + 160, 350, 15);
        movieView_->show();
        ShowMediaFailure();
        mediaViewNeedsReload_ = true;
    }
    if (!MovieLoadFailed) ShowPartialPreviewNote(path);
    GlobalApp::MediaPreviewRunning = false;
}

void ResultsPreview::ShowPartialPreviewNote(const QString& path)
{
    if (path.isEmpty() || !ShowPartialNote || partialNoteShown_) return;
    partialNoteShown_ = true;
    QMessageDialog note(&window_.PaneWindow());
    note.exec();
    ShowPartialNote = note.ShowAgain();
}
