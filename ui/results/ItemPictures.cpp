// The pictures of found items: the cover flow's slides, the icons of the
// thumbnail view, the selection's picture and the first picture shown when
// a scan ends. Each is asked of the picture thread, which reads the
// session's source through its readers; the answers come back here.
#include "ui/results/ResultsPreview.h"

#include "app/shared/GlobalApp.h"
#include "session/ScanSession.h"
#include "devices/DriveRecord.h"
#include "preview/Browser.h"
#include "preview/EmbeddedPreview.h"
#include "preview/PreviewKinds.h"
#include "ui/results/RowColumns.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/ResultsPane.h"

#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <iterator>

namespace {

const char* const kFolderPicture = ":/images/img_Folder.png";
const char* const kNoPicture = ":/images/img_m4r.png";

// An item with this bit gets the folder picture as its slide, and no job goes to the picture
// thread for it.
constexpr uint8_t kFolderBit = 0x10;
// On a FAT, exFAT or NTFS source a slide is read from the source only for items with this bit, and
// a thumbnail needs it on every source.
constexpr uint8_t kFileBit = 0x20;

constexpr int kPreviewWidth = 515;
constexpr int kPreviewHeight = 190;
// The walk for the first carved picture gives up after this many rows, so rows 0 to 100 of the
// details view can be tried.
constexpr int kFirstPictureRows = 101;

// The item's name up to its terminating NUL, at most limit characters.
QString ItemName(const FoundFileInfo& f, int limit)
{
    // The cut to limit comes before the NUL search, so a name without a terminator still ends at
    // limit characters.
    QString name = f.Name.toString().left(limit);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    return name;
}

// Whether the text after the name's last dot is a picture type.
bool HasPictureExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.jpg" is judged by "JPG" alone. A name without a dot gives -1 and is no picture.
    return dot >= 0 && IsPreviewableExtension(name.mid(dot + 1).toUpper());
}

}  // namespace

// These are the same three codes for which PictureJobOf names a file system reader. HasSource
// comes first because the drive record is read only when the session has a source.
bool ResultsPreview::FileSystemPictures() const
{
    if (!session_.HasSource()) return false;
    const uint8_t fs = session_.Drive().FileSystemType;
    return fs == 2 || fs == 3 || fs == 4;
}

// Fills in what the lanes share. The callers add what differs: the ticket, and the size to decode,
// scale or fit to.
PictureJob ResultsPreview::PictureJobOf(const FoundFileInfo& item, const QString& name, bool convert) const
{
    PictureJob job;
    job.Item = item;
    job.Name = name;
    if (session_.HasSource()) {
        // For other file systems ReaderCode keeps the job's default, while the source is still
        // handed over.
        switch (session_.Drive().FileSystemType) {
        case 2: job.ReaderCode = kReaderFat; break;
        case 3: job.ReaderCode = kReaderExFat; break;
        case 4: job.ReaderCode = kReaderNtfs; break;
        default: break;
        }
        job.Source = session_.Source();
    }
    const ScanReaders& readers = session_.Readers();
    job.Readers = {readers.Fat, readers.ExFat, readers.Ntfs};
    // Counted in the thumbnail run's unit, also on optical media.
    job.CdMode = GlobalApp::CdRawMode;
    job.Convert = convert;
    job.Place = CopyPlace();
    return job;
}

bool ResultsPreview::PicturesPending() const
{
    return selectionWaiting_ || foundWaiting_ || !slidesAsked_.isEmpty() || !thumbnailsAsked_.isEmpty();
}

// A missing item, a folder and a file without a readable picture are answered at once. Otherwise
// the slide stays as it is until TakePicture receives the thread's answer.
void ResultsPreview::AskSlidePicture(ulong id)
{
    const FoundFileInfo* item = store_->Item(qint64(id));
    if (!item) return coverFlow_->SetSlidePicture(id, QImage());
    if (item->Attributes & kFolderBit)
        return coverFlow_->SetSlidePicture(id, QImage(QString::fromLatin1(kFolderPicture)));
    const QString name = ItemName(*item, 255);
    const bool fileSystem = FileSystemPictures();
    // Without a supported file system the extension alone decides, so carved files pass without
    // the file bit.
    if (!HasPictureExtension(name) || (fileSystem && !(item->Attributes & kFileBit)))
        return coverFlow_->SetSlidePicture(id, TypePicture(id));
    PictureJob job = PictureJobOf(*item, name, SafeModePreview());
    job.Ticket = slideTicket_;
    // At the slide's size: the cover flow would scale it so on this thread.
    job.Scale = coverFlow_->slideSize();
    // The id is entered before the job goes out, because TakePicture discards a slide answer whose
    // id is not in this set.
    slidesAsked_.insert(id);
    pictureThread_.AskSlide(job);
}

// Looks the item up afresh, since TakePicture also calls this when a read has failed, long after
// the slide was asked for. If the record or its icon is missing, the general picture stands in.
QImage ResultsPreview::TypePicture(ulong id)
{
    const FoundFileInfo* item = store_->Item(qint64(id));
    QString name = item ? ItemName(*item, 255) : QString();
    const QIcon icon = item ? window_.IconForItem(name, item->Attributes, item->IsDeleted != 0, item->Group) : QIcon();
    if (icon.isNull()) return QImage(QString::fromLatin1(kNoPicture));
    return icon.pixmap(coverFlow_->slideSize()).toImage();
}

// May be called repeatedly: the unique connection is made once, and a running thread is not
// started again.
void ResultsPreview::StartThumbnailPass()
{
    connect(&convertThread_, &QConvertImageThread::ConvertImage, this, &ResultsPreview::OnVerticalSliderChanged,
            Qt::UniqueConnection);
    if (!convertThread_.isRunning()) convertThread_.start();
}

// Goes through the list from the top, collects a job for each visible picture row that lacks a
// thumbnail of the present size, and hands them over as one batch.
void ResultsPreview::OnVerticalSliderChanged()
{
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return;
    QListWidget* list = window_.ListView();
    const int visibleHeight = list->viewport()->height();
    const ResultsIconView& icons = window_.Views().Icons();
    const int w = icons.ThumbWidth, h = icons.ThumbHeight;
    // The view as it is now replaces the one asked for before: rows
    // scrolled away are not made.
    std::vector<PictureJob> jobs;
    QHash<qint64, QPointer<ImageItem>> asked;
    bool arranged = false;
    int convert = -1;  // the setting, read once for the pass
    for (int row = 0; row < list->count(); ++row) {
        auto* item = dynamic_cast<ImageItem*>(list->item(row));
        if (!item || !IsPreviewableExtension(item->Extension())) continue;
        // One matching side is enough to count as done. A thumbnail marked 160 by 120 is skipped
        // at that size, but asked for again when the view changes to 200 by 150.
        if (item->HasThumbnail() && (item->IconWidth() == w || item->IconHeight() == h)) continue;
        const QRect r = list->visualItemRect(item);
        // Only a row wholly above the viewport is skipped; one with top -40 and bottom 20 still
        // shows its lower part and is kept.
        if (r.top() < 0 && r.bottom() < 0) continue;
        // Ending here relies on later rows never lying higher than this one.
        if (r.top() >= visibleHeight) break;
        if (!arranged) {
            list->setViewMode(QListView::IconMode);
            list->setIconSize(QSize(w, h));
            arranged = true;
        }
        const FoundFileInfo* record = store_->Item(item->GetItemId());
        if (!record || !(record->Attributes & kFileBit)) continue;
        if (convert < 0) convert = SafeModePreview() ? 1 : 0;
        PictureJob job = PictureJobOf(*record, ItemName(*record, 512), convert == 1);
        // The scale also comes back in the answer, where TakePicture records it as the size the
        // item was tried at.
        job.Decode = job.Scale = QSize(w, h);
        asked.insert(record->Id, item);
        jobs.push_back(std::move(job));
    }
    // The new map is in place before the jobs go out. A late answer from an earlier pass whose id
    // is no longer in it is dropped.
    thumbnailsAsked_ = std::move(asked);
    pictureThread_.AskThumbnails(std::move(jobs));
}

// Dropping the lane removes waiting jobs, and the new number deals with one already being read: if
// that job carries ticket 7 and the current one is now 8, TakeSelectionPicture ignores its answer.
uint64_t ResultsPreview::NextSelectionTicket()
{
    selectionWaiting_ = false;
    pictureThread_.DropLane(PictureLane::Selection);
    return ++selectionTicket_;
}

void ResultsPreview::AskSelectionPicture(PictureJob job, SelectionUse use)
{
    // Taking the ticket clears selectionWaiting_, so the flag must be set after this call, not
    // before.
    job.Ticket = NextSelectionTicket();
    job.Fit = QSize(kPreviewWidth, kPreviewHeight);
    selectionUse_ = use;
    selectionWaiting_ = true;
    pictureThread_.AskSelection(job);
}

// True means that a picture was asked for, not that one was found; the label changes only when the
// answer arrives.
bool ResultsPreview::ShowItemPreview(qint64 id)
{
    if (ItemPreviewAnswer) return ItemPreviewAnswer(id);
    const FoundFileInfo* item = store_->Item(id);
    if (!item || !FileSystemPictures()) return false;
    rawWalkTried_ = -1;
    AskSelectionPicture(PictureJobOf(*item, ItemName(*item, 255), SafeModePreview()), kFirstFilePicture);
    return true;
}

// Serves both a chosen item and the first-picture walk. A rawWalkTried_ of 0 or more means the
// walk is calling, and the answer is then handled so that the walk can continue.
bool ResultsPreview::PreviewCarvedItem(const QString& idText)
{
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (RawItemPreviewAnswer) return RawItemPreviewAnswer(ok ? id : 0);
    FoundFileInfo* item = ok ? store_->Item(id) : nullptr;
    if (!item) return false;
    return AskCarvedPicture(*item, ItemName(*item, 255), rawWalkTried_ >= 0 ? kFirstCarvedPicture : kSelectedPicture);
}

bool ResultsPreview::AskCarvedPicture(FoundFileInfo& item, const QString& name, SelectionUse use)
{
    const QString upper = name.toUpper();
    // Kodak DCR files record a length that is not their preview's.
    if (upper.endsWith(QLatin1String(".DCR"))) item.EmbeddedImageLength[0] = 0;
    // Refusing before a ticket is taken leaves an earlier request untouched, and lets the walk go
    // straight to its next row.
    if (PlanEmbeddedRead(item, GlobalApp::CdRawMode).TooLarge) return false;
    PictureJob job = PictureJobOf(item, name, SafeModePreview());
    // Always the embedded picture, whatever the source.
    job.ReaderCode = 0;
    selectionKodak_ = upper.endsWith(QLatin1String(".K25")) || upper.endsWith(QLatin1String(".KDC"));
    AskSelectionPicture(job, use);
    return true;
}

bool ResultsPreview::PreviewFirstRawItem()
{
    rawWalkTried_ = 0;
    return StepFirstPictureWalk();
}

// Each step runs through the view from the top again and skips the rows already tried. With
// rawWalkTried_ at 3, rows 0 to 2 are passed, row 3 is tried and the counter becomes 4, ready for
// the next step.
bool ResultsPreview::StepFirstPictureWalk()
{
    int row = 0;
    for (QTreeWidgetItemIterator it(window_.DetailsView()); *it && rawWalkTried_ < kFirstPictureRows; ++it, ++row) {
        if (row < rawWalkTried_) continue;
        ++rawWalkTried_;
        if (!PreviewCarvedItem((*it)->text(detailsrow::kIdColumn))) continue;
        // A test's answer is final; a picture asked for goes on with the walk when it comes.
        if (RawItemPreviewAnswer) rawWalkTried_ = -1;
        return true;
    }
    rawWalkTried_ = -1;
    return false;
}

void ResultsPreview::DropSelectionPicture()
{
    (void)NextSelectionTicket();
    rawWalkTried_ = -1;
}

void ResultsPreview::TakePicture(PictureAnswer answer)
{
    // The copy found the embedded pictures of a camera RAW file: the store keeps them.
    if (answer.EmbeddedImageOffset[0] || answer.EmbeddedImageOffset[1]) {
        if (FoundFileInfo* item = store_->Item(answer.Id)) {
            std::copy(std::begin(answer.EmbeddedImageOffset), std::end(answer.EmbeddedImageOffset),
                      item->EmbeddedImageOffset);
            std::copy(std::begin(answer.EmbeddedImageLength), std::end(answer.EmbeddedImageLength),
                      item->EmbeddedImageLength);
        }
    }
    switch (answer.Lane) {
    case PictureLane::Selection: TakeSelectionPicture(answer); return;
    case PictureLane::Found: TakeFoundPicture(answer.Image); return;
    case PictureLane::Slide:
        // The ticket is tested first, so a stale answer does not remove an id that was asked for
        // again under the current ticket.
        if (answer.Ticket != slideTicket_ || !slidesAsked_.remove(ulong(answer.Id))) return;
        // A failed read falls back to the type's icon, but a picture that was too large keeps its
        // null image.
        if (answer.Image.isNull() && !answer.TooLarge) answer.Image = TypePicture(ulong(answer.Id));
        coverFlow_->SetSlidePicture(ulong(answer.Id), answer.Image);
        return;
    case PictureLane::Thumbnail: {
        const auto it = thumbnailsAsked_.find(answer.Id);
        if (it == thumbnailsAsked_.end()) return;
        // The pointer is copied out first, because erasing the entry invalidates the iterator.
        const QPointer<ImageItem> item = it.value();
        thumbnailsAsked_.erase(it);
        // Gone with a refill of the list.
        if (!item) return;
        if (!answer.Image.isNull()) {
            const QPixmap pixmap = QPixmap::fromImage(answer.Image);
            if (!pixmap.isNull()) {
                const QIcon icon(pixmap);
                if (!icon.isNull()) item->setData(Qt::DecorationRole, icon);
            }
        }
        // Marked also when nothing decoded, so that it is not tried again at this size.
        item->MarkThumbnail(answer.Scale.width(), answer.Scale.height());
        return;
    }
    }
}

void ResultsPreview::TakeSelectionPicture(const PictureAnswer& answer)
{
    // Another item was chosen since.
    if (answer.Ticket != selectionTicket_ || !selectionWaiting_) return;
    // Cleared before the switch, since a further step of the walk may ask for another picture and
    // set it again.
    selectionWaiting_ = false;
    switch (selectionUse_) {
    case kFirstFilePicture:
        if (answer.Image.isNull()) return;
        if (mediaLabel_) mediaLabel_->hide();
        if (mediaIconLabel_) mediaIconLabel_->hide();
        previewLabel_->setAlignment(Qt::AlignCenter);
        previewLabel_->setPixmap(QPixmap::fromImage(answer.Image));
        previewLabel_->show();
        return;
    case kSelectedPicture:
        PreviewImage = answer.Image;
        ShowPreviewPicture(PreviewImage, selectionKodak_);
        return;
    case kFirstCarvedPicture:
        PreviewImage = answer.Image;
        ShowPreviewPicture(PreviewImage, selectionKodak_);
        // A null picture sends the walk on to the next row, under a new ticket. A picture, or a
        // walk already ended, leaves the counter at -1.
        if (PreviewImage.isNull() && rawWalkTried_ >= 0) StepFirstPictureWalk();
        else rawWalkTried_ = -1;
        return;
    }
}
