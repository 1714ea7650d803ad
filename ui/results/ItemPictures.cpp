// The pictures of found items outside the selection preview: the cover
// flow's slides, the icons of the thumbnail view, and the first picture
// shown when a scan ends.
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "preview/Browser.h"
#include "preview/EmbeddedPreview.h"
#include "preview/ImageConvert.h"
#include "preview/PreviewKinds.h"
#include "ui/results/ResultWidgets.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>

namespace {

const char* const kFolderPicture = ":/images/img_Folder.png";
const char* const kNoPicture = ":/images/img_m4r.png";

constexpr uint8_t kFolderBit = 0x10;
constexpr uint8_t kFileBit = 0x20;

bool FileSystemSource()
{
    const uint8_t fs = g_selectedDrive ? g_selectedDrive->FileSystemType : 0;
    return fs == 2 || fs == 3 || fs == 4;
}

QString DevicePath() { return g_selectedDrive ? g_selectedDrive->GetDevicePath() : QString(); }

// The item's name up to its terminating NUL, at most limit characters.
QString ItemName(const FoundFileInfo& f, int limit)
{
    QString name = f.Name.left(limit);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    return name;
}

// Whether the text after the name's last dot is a picture type.
bool HasPictureExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && ScanResults::IsPreviewableExtension(name.mid(dot + 1).toUpper());
}

}  // namespace

// The file of a FAT, exFAT or NTFS item copied out, converted in safe
// mode, decoded and removed. With a size, decoded straight to that size
// (a photo's decoder can skip most of its work for a small picture).
static QImage FileSystemPicture(ScanResults& window, FoundFileInfo* item, const QString& name, QSize size = QSize())
{
    QString path;
    switch (g_selectedDrive ? g_selectedDrive->FileSystemType : 0) {
    case 2: path = window.ExtractFatFileToTemp(item, item->Size, name); break;
    case 3: path = window.ExtractExFatFileToTemp(item, item->Size, name); break;
    case 4: path = window.ExtractNtfsFileToTemp(item, item->Size, name); break;
    default: return QImage();
    }
    if (path.isEmpty()) return QImage();
    QImage image;
    if (ScanResults::SafeModePreview() && IsPreviewableImage(name)) {
        image = ConvertAndLoad(path);
    } else if (size.isValid()) {
        QImageReader reader(path);
        reader.setScaledSize(size);
        image = reader.read();
    } else {
        image = LoadAndDelete(path);
    }
    QFile::remove(path);
    return image;
}

// The embedded picture of a carved or HFS item read from the device; null
// when nothing decoded. tooLarge: the read was refused (over 1 GiB).
static QImage EmbeddedPicture(const PreviewPlace& place, const FoundFileInfo& item, const QString& name, bool& tooLarge)
{
    const bool cd = GlobalApp::CdRawMode;
    tooLarge = PlanEmbeddedRead(item, cd).TooLarge;
    if (tooLarge) return QImage();
    const QByteArray bytes = ReadEmbeddedPicture(place, DevicePath(), item, name, cd);
    return LoadPreviewBytes(place, item.Id, name, bytes, ScanResults::SafeModePreview());
}

QImage ScanResults::GetSlideImage(qint64 id)
{
    FoundFileInfo* item = store_->Item(id);
    if (!item) return QImage();
    if (item->Attributes & kFolderBit) return QImage(QString::fromLatin1(kFolderPicture));
    const QString name = ItemName(*item, 255);
    if (!HasPictureExtension(name)) return QImage(QString::fromLatin1(kNoPicture));
    QImage picture;
    if (FileSystemSource()) {
        if (!(item->Attributes & kFileBit)) return QImage(QString::fromLatin1(kNoPicture));
        picture = FileSystemPicture(*this, item, name);
    } else {
        // Counted in the thumbnail run's unit, also on optical media.
        bool tooLarge = false;
        picture = EmbeddedPicture(CopyPlace(), *item, name, tooLarge);
        if (tooLarge) return QImage();
    }
    return picture.isNull() ? QImage(QString::fromLatin1(kNoPicture)) : picture;
}

void ScanResults::ConnectItemPictures()
{
    coverFlow_->SlideImageSource = [this](ulong id) { return GetSlideImage(qint64(id)); };
}

void ScanResults::OnVerticalSliderChangedThread()
{
    ++ThumbnailRequests;
    connect(&convertThread_, &QConvertImageThread::ConvertImage, this, &ScanResults::OnVerticalSliderChanged,
            Qt::UniqueConnection);
    if (!convertThread_.isRunning()) convertThread_.start();
}

void ScanResults::OnVerticalSliderChanged()
{
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return;
    QScrollBar* bar = listView_->verticalScrollBar();
    bar->setEnabled(false);
    const int visibleHeight = listView_->viewport()->height();
    GlobalApp::MediaPreviewRunning = true;
    const bool fileSystem = FileSystemSource();

    // Events run inside the loop, so the list may be refilled or cleared
    // under it: the run ends when the row it holds is gone or replaced.
    QPointer<ImageItem> held;
    const auto listChanged = [&](int row) {
        return held.isNull() || row >= listView_->count() || listView_->item(row) != held.data();
    };
    for (int row = 0; row < listView_->count(); ++row) {
        held = dynamic_cast<ImageItem*>(listView_->item(row));
        const bool wasItem = !held.isNull();
        QCoreApplication::processEvents();
        if (wasItem && listChanged(row)) break;
        if (!wasItem) {
            if (row >= listView_->count()) break;
            continue;
        }
        ImageItem* item = held.data();
        const int tw = GlobalApp::ThumbWidth, th = GlobalApp::ThumbHeight;
        if (!IsPreviewableExtension(item->Extension())) continue;
        if (item->HasThumbnail() && (item->IconWidth() == tw || item->IconHeight() == th)) continue;
        const QRect r = listView_->visualItemRect(item);
        if (r.top() < 0 && r.bottom() < 0) continue;
        if (r.top() >= visibleHeight) break;

        QCoreApplication::processEvents();
        if (listChanged(row)) break;
        const int w = GlobalApp::ThumbWidth, h = GlobalApp::ThumbHeight;
        listView_->setViewMode(QListView::IconMode);
        listView_->setIconSize(QSize(w, h));
        FoundFileInfo* record = store_->Item(item->GetItemId());
        if (!record || !(record->Attributes & kFileBit)) continue;
        const QString name = ItemName(*record, 512);
        QImage picture;
        if (fileSystem) {
            picture = FileSystemPicture(*this, record, name, QSize(w, h));
        } else {
            bool tooLarge = false;
            PreviewImage = EmbeddedPicture(CopyPlace(), *record, name, tooLarge);
            if (tooLarge) break;
            picture = PreviewImage;
        }
        if (!picture.isNull()) {
            const QPixmap pixmap = QPixmap::fromImage(picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            if (!pixmap.isNull()) {
                const QIcon icon(pixmap);
                if (!icon.isNull()) item->setData(Qt::DecorationRole, icon);
            }
        }
        // Marked also when nothing decoded, so that it is not tried again at this size.
        item->MarkThumbnail(w, h);
    }
    GlobalApp::MediaPreviewRunning = false;
    bar->setEnabled(true);
}

bool ScanResults::ShowItemPreview(qint64 id)
{
    if (ItemPreviewAnswer) return ItemPreviewAnswer(id);
    FoundFileInfo* item = store_->Item(id);
    if (!item || !FileSystemSource()) return false;
    QImage picture = FileSystemPicture(*this, item, ItemName(*item, 255));
    if (picture.isNull()) return false;
    if (previewHolderLabel_) previewHolderLabel_->hide();
    if (mediaPreviewLabel_) mediaPreviewLabel_->hide();
    if (picture.width() > 515 || picture.height() > 190)
        picture = picture.scaled(515, 190, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    previewLabel_->setAlignment(Qt::AlignCenter);
    previewLabel_->setPixmap(QPixmap::fromImage(picture));
    previewLabel_->show();
    return true;
}

bool ScanResults::PreviewCarvedItem(const QString& idText)
{
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (RawItemPreviewAnswer) return RawItemPreviewAnswer(ok ? id : 0);
    FoundFileInfo* item = ok ? store_->Item(id) : nullptr;
    if (!item) return false;
    const QString name = ItemName(*item, 255);
    const QString upper = name.toUpper();
    // Kodak DCR files record a length that is not their preview's.
    if (upper.endsWith(QLatin1String(".DCR"))) item->EmbeddedImageLength[0] = 0;
    bool tooLarge = false;
    PreviewImage = EmbeddedPicture(CopyPlace(), *item, name, tooLarge);
    if (tooLarge) return false;
    ShowPreviewPicture(PreviewImage, upper.endsWith(QLatin1String(".K25")) || upper.endsWith(QLatin1String(".KDC")));
    return !PreviewImage.isNull();
}

bool ScanResults::PreviewFirstRawItem()
{
    int tried = 0;
    for (QTreeWidgetItemIterator it(detailsView_); *it; ++it) {
        ++tried;
        if (PreviewCarvedItem((*it)->text(2))) return true;
        if (tried > 100) break;
    }
    return false;
}
