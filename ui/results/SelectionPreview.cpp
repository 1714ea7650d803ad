// The results window's previews: the running preview while a scan goes on,
// the placeholders of the preview label, and the members through which the
// window copies found files for display.
#include "ui/results/ScanResults.h"

#include "app/GlobalApp.h"
#include "app/SettingsStores.h"
#include "devices/DriveRecord.h"
#include "preview/EmbeddedPreview.h"
#include "preview/ImageConvert.h"
#include "preview/PreviewKinds.h"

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

QString DevicePathOfSource() { return g_selectedDrive ? g_selectedDrive->GetDevicePath() : QString(); }

}  // namespace

PreviewPlace ScanResults::PreviewPlaceOfRun()
{
    PreviewPlace place;
    place.Folder = GlobalApp::TempPath + u'/' + QLatin1String(kPreviewTempFolderName);
    place.Counter = &GlobalApp::PreviewTempCounter;
    place.Stop = &GlobalApp::StopRequested;
    return place;
}

PreviewReaders ScanResults::ReadersOfRun()
{
    return {GlobalApp::FatReader, GlobalApp::ExFatReader, GlobalApp::NtfsReader};
}

QString ScanResults::ExtractNtfsFileToTemp(FoundFileInfo* item, quint64 length, QString name)
{
    if (!item || !GlobalApp::NtfsReader) return QString();
    return ::ExtractNtfsFileToTemp(PreviewPlaceOfRun(), *GlobalApp::NtfsReader, *item, length, name);
}

QString ScanResults::ExtractExFatFileToTemp(FoundFileInfo* item, quint64 length, QString name)
{
    if (!item || !GlobalApp::ExFatReader) return QString();
    return ::ExtractExFatFileToTemp(PreviewPlaceOfRun(), *GlobalApp::ExFatReader, *item, length, name);
}

QString ScanResults::ExtractFatFileToTemp(FoundFileInfo* item, quint64 length, QString name)
{
    if (!item || !GlobalApp::FatReader) return QString();
    return ::ExtractFatFileToTemp(PreviewPlaceOfRun(), *GlobalApp::FatReader, *item, length, name);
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
    connect(&rawThread_, &QRawRecoveryThread::GetFilePreview, this, &ScanResults::GetItemPreview);
    connect(&volumeThread_, &QThreadScanVolume::GetPreview, this, &ScanResults::GetItemPreview);
}

void ScanResults::OnScanPreviewRequested(qint64 id, int readerCode)
{
    // The temporary folder is known only once the program has started.
    previewThread_.Place = PreviewPlaceOfRun();
    previewThread_.Start(id, readerCode);
}

void ScanResults::GetItemPreview(FoundFileInfo record, QString typeName)
{
    Q_UNUSED(typeName);
    GlobalApp::ImageFileSource = false;
    const bool cd = GlobalApp::CdRawMode;
    const PreviewPlace place = PreviewPlaceOfRun();
    QString name = record.Name.left(255);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    const QByteArray bytes = ReadEmbeddedPicture(place, DevicePathOfSource(), record, name, cd);
    PreviewImage = QImage();
    if (bytes.isEmpty()) return;
    PreviewImage = LoadPreviewBytes(place, record.Id, name, bytes, SafeModePreview());
    if (PreviewImage.isNull()) return;
    picturePreviewLabel_->setAlignment(Qt::AlignCenter);
    picturePreviewLabel_->setPixmap(QPixmap::fromImage(FitPreview(PreviewImage)));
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
