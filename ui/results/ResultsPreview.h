#pragma once
// The results window's previews: the running preview of photos a scan finds,
// the selection's picture, its sound or movie in the movie view, the cover
// flow's slides and the icon view's thumbnails. It owns the threads that
// read and decode them and the labels they are shown in (the window lays
// those out and shows or hides them with the views). Works on the session's
// source, readers and store; GUI thread only, the threads answer queued.

#include "preview/MediaCopy.h"
#include "preview/QConvertImageThread.h"
#include "preview/QPictureThread.h"
#include "preview/QPreviewThread.h"
#include "store/FoundItemStore.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

class Browser;
class ImageItem;
class MovieWidget;
class QFrame;
class QLabel;
class QWidget;
class ResultsPane;
class ScanSession;

class ResultsPreview : public QObject {
    Q_OBJECT
public:
    ResultsPreview(ScanSession& session, ResultsPane& window);
    // Stops and joins its threads; they read the session, which outlives this.
    ~ResultsPreview() override;

    // The labels below and the thumbnail placeholder inside the icon/list view.
    void BuildWidgets(QWidget* listView);
    // The preview threads' and the store's links to the previews, and the
    // views' selection changes.
    void Connect();
    // The cover flow asks this for its slides' pictures.
    void ConnectItemPictures();
    // Before a scan or resume: the note wanted again, the counter and the
    // copy stop afresh, no copy waiting.
    void ResetForNewScan();
    // Stop requests to every thread, then the joins: the window asks all
    // its threads first, so that they end side by side.
    void RequestStop();
    void Wait();

    // ---- Widgets ----
    QFrame* Frame() const { return frame_; }
    // The selection's picture and the placeholders.
    QLabel* PreviewLabel() const { return previewLabel_; }
    QLabel* ClickToPreviewLabel() const { return clickToPreviewLabel_; }
    QLabel* ListPlaceholder() const { return listPlaceholder_; }
    // The movie view's host and its audio icon; pictures found while scanning.
    QLabel* MediaLabel() const { return mediaLabel_; }
    QLabel* MediaIconLabel() const { return mediaIconLabel_; }
    QLabel* RunningPreviewLabel() const { return runningLabel_; }
    MovieWidget* MovieView() const { return movieView_; }

    // ---- Threads ----
    QPreviewThread& PreviewThread() { return previewThread_; }
    QConvertImageThread& ConvertThread() { return convertThread_; }
    QPictureThread& PictureThread() { return pictureThread_; }
    QMediaCopyThread& MediaCopyThread() { return mediaCopy_; }

    // ---- Selection and running previews ----
    // The run's preview folder and this window's counter (no stop); the readers.
    PreviewPlace PlaceOfRun() const;
    // The same, stopped by the window's own token: the scan's Stop ends the
    // window's copies too, until the abort is acknowledged.
    PreviewPlace CopyPlace() const;
    StopToken& CopyStop() { return copyStop_; }
    // Preview files made in this window since the last scan began.
    uint32_t TempFilesMade() const { return tempCounter_.load(); }
    PreviewReaders ReadersOfRun() const;
    // "CovertThumbPreview" of the info store.
    static bool SafeModePreview();
    // The placeholders of the preview label.
    void ShowNoPreview();
    void ShowClickToPreview();
    // The preview of the selected file: of a FAT, exFAT or NTFS source by
    // extraction, of any other (carved, HFS) by its embedded picture.
    void PreviewFileSystemSelection();
    void PreviewCarvedSelection();
    // The picture of the item being previewed.
    QImage PreviewImage;
    // The item of the last picture preview; null when its id was not found.
    FoundFileInfo* PreviewItem = nullptr;
    // Sounds and movies in the movie view: the item's first part (its media
    // cap) is copied out on the media-copy thread, through the session's
    // source and readers, and played when it comes; the copy lives until
    // the next load or the view stops. Meanwhile the audio icon or the
    // empty movie area shows, and the window goes on.
    void PreviewAudioItem(int64_t id, QString name);
    void PreviewVideoItem(int64_t id, QString name);
    // A sound or movie copy was asked and has not come (nor been dropped).
    bool MediaCopyPending() const { return mediaPending_; }
    // The copies themselves, made on the calling thread: of a file-system
    // item, and of a carved or HFS item (a run of sectors, or a camera
    // movie's header and movie data). The paths; empty when none.
    QString ExtractMediaItemToTemp(int64_t id);
    QString ExtractMediaFileToTemp(int64_t id, const QString& name);
    // Stops and deletes the movie view, if any.
    void RemoveMovieView();
    // A copy still to come is not shown.
    void DropMediaCopy();
    // The movie view's last load failed (the view sets it as it loads).
    std::atomic<bool> MovieLoadFailed{false};
    // "Partial preview of Audio and Video Files is available." is wanted:
    // the user can tick it off in the note; every new scan wants it again.
    bool ShowPartialNote = true;

    // ---- Item pictures ----
    // The cover flow's slides, the icon view's thumbnails and the selection's
    // picture are read and decoded on the picture thread; each is shown when
    // its answer comes, and an answer for what is no longer asked is dropped.
    // Asked pictures whose answers have not come yet.
    bool PicturesPending() const;
    // A slide's picture for the cover flow: the folder or the no-picture
    // placeholder at once, an item's own picture from the picture thread.
    void AskSlidePicture(ulong id);
    // A FAT, exFAT or NTFS file's picture in the preview: true when it was
    // asked for (the label keeps its picture when it does not decode).
    bool ShowItemPreview(qint64 id);
    // The first-preview step of a carved or HFS item, its id as decimal
    // text: true when its picture was asked for.
    bool PreviewCarvedItem(const QString& idText);
    // Tries the carved-file preview on the details rows in order, at most
    // 101 of them, until one shows; true when a row was tried.
    bool PreviewFirstRawItem();
    // Whether that walk still waits for a picture.
    bool FirstPictureWalking() const { return rawWalkTried_ >= 0; }
    // Tests answer here whether an item's picture (a file's, a carved
    // file's) was shown, in place of making it; unset, the picture is made.
    std::function<bool(qint64 id)> ItemPreviewAnswer;
    std::function<bool(qint64 id)> RawItemPreviewAnswer;
    // Starts the thumbnail conversion thread, whose signal asks for them.
    void StartThumbnailPass();

public slots:
    // Asks for the thumbnails of the list's visible items that lack one at
    // the thumbnail size; each icon is set when its picture comes.
    void OnVerticalSliderChanged();
    // Running previews: a photo of a carving or HFS scan, read from the
    // device; a picture the preview thread made.
    void GetItemPreview(FoundFileInfo record, QString typeName);
    void GetRunningPreview(QImage image);
    // Selection changes of the details view and of the column view.
    void OnRightTreeSelectionChange();
    void OnRightThumbSelectionChangeForColumnView();

signals:
    void movieChosen(QString path);

private slots:
    void OnScanPreviewRequested(qint64 id, int readerCode);

private:
    // A slide's picture when the item shows none of its own: its type's icon
    // (MP3, MP4...), as in the other views.
    QImage TypePicture(ulong id);
    // What the answer of a selection picture is for.
    enum SelectionUse : int {
        kFirstFilePicture,   // ShowItemPreview: shown only when it decoded
        kSelectedPicture,    // the selection's: the no-preview picture when it did not decode
        kFirstCarvedPicture  // a step of PreviewFirstRawItem's walk
    };
    // The selection step shared by both previews: false when nothing is to
    // be shown; else the id and name of the selected file.
    bool SelectedFileForPreview(bool fileSystemSource, int64_t& id, QString& name);
    // The selection step, then the sounds, movies and names without a
    // preview; true when a picture is to be shown, with PreviewItem set
    // (null for an id the store does not hold).
    bool PictureToShow(bool fileSystemSource, QString& name);
    // Makes the movie view under the media label when there is none.
    void EnsureMovieView();
    // The media copy of the source's kind, described on the GUI thread;
    // the no-preview picture in the media label.
    MediaCopyRequest MediaCopyOf(const FoundFileInfo& item);
    MediaCopyRequest MediaCopyOf(int64_t id);
    void ShowMediaFailure();
    // The media copy's steps: asked (a new ticket), dropped when the
    // selection moves on, and its answer, shown when its ticket is the last.
    void AskMediaCopy(int64_t id, bool video);
    void OnMediaCopied(quint64 ticket, QString path);
    void BeginVideoPreview();
    void FinishAudioPreview(const QString& path);
    void FinishVideoPreview(const QString& path);
    // "Partial preview of Audio and Video Files is available.", once per selection.
    void ShowPartialPreviewNote(const QString& path);
    // Shows a picture fitted to the preview label; the no-preview picture for a null one.
    void ShowPreviewPicture(const QImage& image, bool kodakThumbnail = false);

    // What the picture thread needs of an item: the session's source and
    // readers, the copy place, and a copy of the record.
    PictureJob PictureJobOf(const FoundFileInfo& item, const QString& name, bool convert) const;
    // Whether the session's source is a FAT, exFAT or NTFS volume.
    bool FileSystemPictures() const;
    // A new selection picture: the earlier one's answer is dropped.
    uint64_t NextSelectionTicket();
    void AskSelectionPicture(PictureJob job, SelectionUse use);
    // The embedded picture of a carved or HFS item as the selection's:
    // false when its recorded length is past the cap (nothing asked).
    bool AskCarvedPicture(FoundFileInfo& item, const QString& name, SelectionUse use);
    void TakePicture(PictureAnswer answer);
    void TakeSelectionPicture(const PictureAnswer& answer);
    // The running preview's picture of a photo the scan found.
    void TakeFoundPicture(const QImage& image);
    // The walk of PreviewFirstRawItem from the row after those tried: true
    // when a row's picture was asked for (or, answered by a test, shown).
    bool StepFirstPictureWalk();
    // The selection moved on: a picture still to come for it is dropped.
    void DropSelectionPicture();

    ScanSession& session_;
    ResultsPane& window_;
    FoundItemStore* store_;

    QFrame* frame_ = nullptr;
    QLabel* mediaLabel_ = nullptr;
    QLabel* mediaIconLabel_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QLabel* clickToPreviewLabel_ = nullptr;
    QLabel* listPlaceholder_ = nullptr;
    QLabel* runningLabel_ = nullptr;
    MovieWidget* movieView_ = nullptr;  // none while no movie is shown
    QPointer<Browser> coverFlow_;

    // Read by the threads below through their places, so made before them
    // and gone after they joined. The threads advance the counter as they
    // name their copies.
    mutable std::atomic<uint32_t> tempCounter_{0};
    StopToken copyStop_;
    QPreviewThread previewThread_;
    QConvertImageThread convertThread_;
    QMediaCopyThread mediaCopy_;
    QPictureThread pictureThread_;

    // The last media copy asked (0: none yet), whether its answer is still
    // to come, and what it was asked for.
    quint64 mediaTicket_ = 0;
    bool mediaPending_ = false;
    bool mediaVideo_ = false;
    // The movie view was last an audio bar or a failure.
    bool mediaViewNeedsReload_ = false;
    // The partial-preview note came up for this selection already.
    bool partialNoteShown_ = false;

    uint64_t selectionTicket_ = 0;
    SelectionUse selectionUse_ = kSelectedPicture;
    bool selectionKodak_ = false;
    bool selectionWaiting_ = false;
    bool foundWaiting_ = false;
    int rawWalkTried_ = -1;  // rows the walk tried; -1: no walk
    uint64_t slideTicket_ = 0;
    QSet<ulong> slidesAsked_;
    QHash<qint64, QPointer<ImageItem>> thumbnailsAsked_;
};
