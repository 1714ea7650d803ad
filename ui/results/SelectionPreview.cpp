// The results window's previews: the running preview while a scan goes on,
// the placeholders of the preview label, and the members through which the
// window copies found files for display.
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/ResultsViews.h"
#include "app/shared/SettingsStores.h"
#include "devices/DriveRecord.h"
#include "preview/EmbeddedPreview.h"
#include "preview/ImageConvert.h"
#include "preview/MovieWidget.h"
#include "preview/PreviewKinds.h"
#include "platform/FileOps.h"
#include "save/FileSaver.h"
#include "ui/results/QMessageDialog.h"
#include "devices/SectorReader.h"
#include "ui/results/ResultWidgets.h"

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

PreviewPlace ScanResults::PreviewPlaceOfRun()
{
    PreviewPlace place;
    place.Folder = GlobalApp::TempPath + u'/' + QLatin1String(kPreviewTempFolderName);
    place.Counter = &GlobalApp::PreviewTempCounter;
    return place;
}

PreviewPlace ScanResults::CopyPlace() const
{
    PreviewPlace place = PreviewPlaceOfRun();
    place.Stop = &copyStop_;
    return place;
}

PreviewReaders ScanResults::ReadersOfRun() const
{
    return {session_.Readers().Fat, session_.Readers().ExFat, session_.Readers().Ntfs};
}

bool ScanResults::IsPreviewableExtension(QString extension) { return ::IsPreviewableExtension(extension); }

QString ScanResults::ConvertRawToJpeg(QString path) { return ::ConvertRawToJpeg(path); }

bool ScanResults::SafeModePreview()
{
    return OpenInfoStore()->value(QStringLiteral("CovertThumbPreview"), false).toBool();
}

void ScanResults::ShowNoPreview()
{
    if (previewHolderLabel_) {
        previewHolderLabel_->clear();
        previewHolderLabel_->hide();
    }
    if (mediaPreviewLabel_) {
        mediaPreviewLabel_->clear();
        mediaPreviewLabel_->hide();
    }
    previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/NoPreview.png")));
    previewLabel_->show();
}

void ScanResults::ShowClickToPreview()
{
    if (previewHolderLabel_) previewHolderLabel_->hide();
    if (mediaPreviewLabel_) mediaPreviewLabel_->hide();
    previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    previewLabel_->show();
}

// ---- Running preview ----

void ScanResults::ConnectPreview()
{
    const PreviewReaders readers = ReadersOfRun();
    store_->SetHooks(PreviewStoreHooks(readers));
    previewThread_.SetStore(store_);
    previewThread_.Place = PreviewPlaceOfRun();
    previewThread_.Readers = readers;
    previewThread_.ConvertSetting = &ScanResults::SafeModePreview;
    connect(store_, &FoundItemStore::ScanPreviewRequested, this, &ScanResults::OnScanPreviewRequested);
    connect(&previewThread_, &QPreviewThread::SetPixmap, this, &ScanResults::GetRunningPreview, Qt::QueuedConnection);
    connect(&mediaCopy_, &QMediaCopyThread::Copied, this, &ScanResults::OnMediaCopied, Qt::QueuedConnection);
    connect(&RawThread(), &QRawRecoveryThread::GetFilePreview, this, &ScanResults::GetItemPreview);
    connect(&VolumeThread(), &QThreadScanVolume::GetPreview, this, &ScanResults::GetItemPreview);
    connect(DetailsView(), &QTreeWidget::itemSelectionChanged, this, &ScanResults::OnRightTreeSelectionChange);
    connect(ListView(), &QListWidget::itemSelectionChanged, this,
            &ScanResults::OnRightThumbSelectionChangeForColumnView);
}

void ScanResults::OnScanPreviewRequested(qint64 id, int readerCode)
{
    // A preview in progress keeps its request; this one is dropped.
    if (previewThread_.isRunning()) return;
    // The temporary folder is known only once the program has started.
    previewThread_.Place = PreviewPlaceOfRun();
    previewThread_.FitInto = previewLabel_->size();
    previewThread_.Start(id, readerCode);
}

void ScanResults::GetItemPreview(FoundFileInfo record, QString typeName)
{
    Q_UNUSED(typeName);
    GlobalApp::ImageFileSource = false;
    QString name = record.Name.left(255);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    PictureJob job = PictureJobOf(record, name, SafeModePreview());
    // A carved or HFS photo: its embedded picture, read from the device.
    job.ReaderCode = 0;
    job.Fit = QSize(kPreviewWidth, kPreviewHeight);
    foundWaiting_ = true;
    pictureThread_.AskFound(job);
}

void ScanResults::TakeFoundPicture(const QImage& image)
{
    foundWaiting_ = false;
    PreviewImage = image;
    if (PreviewImage.isNull()) return;
    picturePreviewLabel_->setAlignment(Qt::AlignCenter);
    picturePreviewLabel_->setPixmap(QPixmap::fromImage(PreviewImage));
    picturePreviewLabel_->show();
}

void ScanResults::GetRunningPreview(QImage image)
{
    picturePreviewLabel_->clear();
    picturePreviewLabel_->setAlignment(Qt::AlignCenter);
    const int w = previewLabel_->width(), h = previewLabel_->height();
    if (image.width() > w || image.height() > h)
        image = image.scaled(std::max(1, w - 2), std::max(1, h - 2), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picturePreviewLabel_->show();
    picturePreviewLabel_->setPixmap(QPixmap::fromImage(image));
}

// ---- Selection preview ----

void ScanResults::OnRightTreeSelectionChange()
{
    if (FileSystemPictures()) PreviewFileSystemSelection();
    else PreviewCarvedSelection();
}

void ScanResults::OnRightThumbSelectionChangeForColumnView()
{
    if (!views_->ColumnsActive()) return;
    OnRightTreeSelectionChange();
}

void ScanResults::RemoveMovieView()
{
    // A copy still to come is for a view that is gone.
    DropMediaCopy();
    if (!movieView_) return;
    movieView_->stopMovie();
    delete movieView_;
    movieView_ = nullptr;
}

bool ScanResults::SelectedFileForPreview(bool fileSystemSource, int64_t& id, QString& name)
{
    if (GlobalApp::WorkerRunning || views_->CoverFlowActive() || views_->IconsActive()) return false;
    // The picture or the sound or movie of the earlier selection, if still
    // to come, is not shown.
    DropSelectionPicture();
    DropMediaCopy();
    id = 0;
    name.clear();
    if (views_->DetailsActive()) {
        const QList<QTreeWidgetItem*> rows = DetailsView()->selectedItems();
        if (rows.isEmpty() || !rows.first()) {
            RemoveMovieView();
            ShowClickToPreview();
            return false;
        }
        QTreeWidgetItem* row = rows.first();
        name = row->text(0);
        bool ok = false;
        id = row->text(2).toLongLong(&ok);
        if (!ok) id = 0;
        GlobalApp::SelectedFileId = uint64_t(id);
        const QString kind = row->text(1);
        const bool folder = fileSystemSource ? kind.contains(tr("Folder")) : !kind.contains(tr("File"));
        if (folder) {
            ShowClickToPreview();
            return false;
        }
    } else if (views_->ColumnsActive()) {
        ImageItem* chosen = nullptr;
        for (int i = 0; i < ListView()->count() && !chosen; ++i) {
            auto* item = dynamic_cast<ImageItem*>(ListView()->item(i));
            if (item && item->isSelected()) chosen = item;
        }
        if (!chosen) return false;
        name = chosen->GetName();
        id = chosen->GetItemId();
        GlobalApp::SelectedFileId = uint64_t(id);
        if (!(chosen->GetAttributes() & kAttrFile)) {
            ShowClickToPreview();
            return false;
        }
    } else {
        return false;
    }
    return !name.isEmpty();
}

void ScanResults::ShowPreviewPicture(const QImage& image, bool kodakThumbnail)
{
    if (image.isNull()) {
        ShowNoPreview();
        GlobalApp::MovieLoadFailed = true;
        return;
    }
    if (previewHolderLabel_) previewHolderLabel_->hide();
    if (mediaPreviewLabel_) mediaPreviewLabel_->hide();
    QPixmap pixmap = QPixmap::fromImage(FitPreview(image));
    previewLabel_->setAlignment(Qt::AlignCenter);
    // Kodak's small previews are shown at 100 pixels on their short side.
    if (kodakThumbnail) pixmap = pixmap.scaled(100, 100, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    previewLabel_->setPixmap(pixmap);
    previewLabel_->show();
}

bool ScanResults::PictureToShow(bool fileSystemSource, QString& name)
{
    int64_t id = 0;
    if (!SelectedFileForPreview(fileSystemSource, id, name)) return false;
    const PreviewKind kind = ClassifyPreviewName(name, GlobalApp::HeaderRecords);
    switch (kind) {
    case PreviewKind::Video:
    case PreviewKind::Audio:
        // The movie view plays these.
        GlobalApp::MessageDialogShown = false;
        if (kind == PreviewKind::Video) PreviewVideoItem(id, name);
        else PreviewAudioItem(id, name);
        return false;
    case PreviewKind::NoPreview:
        RemoveMovieView();
        ShowNoPreview();
        GlobalApp::MovieLoadFailed = true;
        return false;
    case PreviewKind::Image: break;
    }
    RemoveMovieView();
    previewLabel_->show();
    PreviewItem = store_->Item(id);
    return true;
}

void ScanResults::PreviewFileSystemSelection()
{
    QString name;
    if (!PictureToShow(true, name)) return;
    if (!PreviewItem) {
        ShowNoPreview();
        GlobalApp::MovieLoadFailed = true;
        return;
    }
    selectionKodak_ = false;
    AskSelectionPicture(PictureJobOf(*PreviewItem, name, SafeModePreview()), kSelectedPicture);
}

void ScanResults::PreviewCarvedSelection()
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
    QString name = item.Name.left(255);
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

MediaCopyRequest ScanResults::MediaCopyOf(const FoundFileInfo& item)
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
    r.Name = QString::number(GlobalApp::PreviewTempCounter.fetch_add(1)) + own;
    r.Length = MediaCap(own, uint32_t(r.Item.Size));
    r.How = MediaCopyRequest::Way::Sectors;
    return r;
}

MediaCopyRequest ScanResults::MediaCopyOf(int64_t id)
{
    FoundFileInfo item;
    return store_->CopyItem(id, item) ? MediaCopyOf(item) : MediaCopyRequest();
}

QString ScanResults::ExtractMediaItemToTemp(int64_t id)
{
    const MediaCopyRequest r = MediaCopyOf(id);
    return r.How == MediaCopyRequest::Way::FileSystem ? MakeMediaCopy(r) : QString();
}

QString ScanResults::ExtractMediaFileToTemp(int64_t id, const QString& name)
{
    Q_UNUSED(name);
    const MediaCopyRequest r = MediaCopyOf(id);
    return r.How == MediaCopyRequest::Way::FileSystem ? QString() : MakeMediaCopy(r);
}

void ScanResults::EnsureMovieView()
{
    if (movieView_) return;
    movieView_ = new MovieWidget(previewHolderLabel_);
    movieView_->FailedFlag = &GlobalApp::MovieLoadFailed;
    connect(this, &ScanResults::movieChosen, movieView_, &MovieWidget::loadMovie);
}

void ScanResults::ShowMediaFailure()
{
    mediaPreviewLabel_->clear();
    previewHolderLabel_->setAlignment(Qt::AlignCenter);
    previewHolderLabel_->setPixmap(QPixmap(QStringLiteral(":/images/NoPreview.png")));
    previewHolderLabel_->show();
}

void ScanResults::AskMediaCopy(int64_t id, bool video)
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

void ScanResults::DropMediaCopy()
{
    if (!mediaPending_) return;
    mediaPending_ = false;
    // The ticket moves on, so a late answer finds itself stale.
    ++mediaTicket_;
    mediaCopy_.Drop();
}

void ScanResults::OnMediaCopied(quint64 ticket, QString path)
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

void ScanResults::PreviewAudioItem(int64_t id, QString name)
{
    MediaViewNeedsReload = false;
    GlobalApp::MediaPreviewRunning = true;
    previewLabel_->clear();
    previewLabel_->hide();
    mediaPreviewLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mediaPreviewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_Audio.png")));
    mediaPreviewLabel_->show();
    previewHolderLabel_->clear();
    previewHolderLabel_->show();
    previewFrame_->show();
    EnsureMovieView();
    AskMediaCopy(id, false);
    GlobalApp::MediaPreviewRunning = false;
}

void ScanResults::FinishAudioPreview(const QString& path)
{
    GlobalApp::MediaPreviewRunning = true;
    EnsureMovieView();
    if (!path.isEmpty()) emit movieChosen(path);
    const QPoint at = previewHolderLabel_->pos();
    movieView_->setGeometry(at.x() + 120, at.y() + 160, 350, 15);
    movieView_->show();
    MediaViewNeedsReload = true;
    if (GlobalApp::MovieLoadFailed) {
        movieView_->hide();
        ShowMediaFailure();
    } else {
        ShowPartialPreviewNote(path);
    }
    GlobalApp::MediaPreviewRunning = false;
}

void ScanResults::BeginVideoPreview()
{
    previewLabel_->clear();
    previewLabel_->hide();
    mediaPreviewLabel_->clear();
    mediaPreviewLabel_->hide();
    previewHolderLabel_->clear();
    previewHolderLabel_->show();
    previewFrame_->show();
    EnsureMovieView();
}

void ScanResults::PreviewVideoItem(int64_t id, QString name)
{
    GlobalApp::MediaPreviewRunning = true;
    BeginVideoPreview();
    AskMediaCopy(id, true);
    GlobalApp::MediaPreviewRunning = false;
}

void ScanResults::FinishVideoPreview(const QString& path)
{
    GlobalApp::MediaPreviewRunning = true;
    EnsureMovieView();
    if (!path.isEmpty()) emit movieChosen(path);
    const QPoint at = previewHolderLabel_->pos();
    if (!GlobalApp::MovieLoadFailed) {
        movieView_->setMinimumSize(340, 160);
        movieView_->setGeometry(at.x() + 120, at.y() + 10, 350, 170);
        movieView_->setNativeControlsVisible(true);
        movieView_->show();
        if (MediaViewNeedsReload) {
            // The view was last an audio bar or a failure: set it up afresh
            // and load the same copy again.
            MediaViewNeedsReload = false;
            BeginVideoPreview();
            FinishVideoPreview(path);
            return;
        }
    } else {
        movieView_->setMinimumSize(0, 0);
        movieView_->setGeometry(at.x() + 120, at.y() + 160, 350, 15);
        movieView_->show();
        ShowMediaFailure();
        MediaViewNeedsReload = true;
    }
    if (!GlobalApp::MovieLoadFailed) ShowPartialPreviewNote(path);
    GlobalApp::MediaPreviewRunning = false;
}

void ScanResults::ShowPartialPreviewNote(const QString& path)
{
    if (path.isEmpty() || !GlobalApp::ShowPartialPreviewMessage || GlobalApp::MessageDialogShown) return;
    GlobalApp::MessageDialogShown = true;
    QMessageDialog note(this);
    note.exec();
}
