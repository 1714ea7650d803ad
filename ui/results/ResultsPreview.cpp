// The previews' widgets, threads and links; the previews themselves are in
// SelectionPreview.cpp and ItemPictures.cpp.
#include "ui/results/ResultsPreview.h"

#include "app/shared/GlobalApp.h"
#include "session/ScanSession.h"
#include "app/shared/SettingsStores.h"
#include "preview/Browser.h"
#include "preview/MovieWidget.h"
#include "preview/PreviewKinds.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsLook.h"
#include "ui/results/ResultsPane.h"
#include "carving/QRawRecoveryThread.h"
#include "fs/hfs/QThreadScanVolume.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTreeWidget>

// Only stores the references and takes the store's address from the session. The widgets, links
// and cover flow come later from BuildWidgets, Connect and ConnectItemPictures, so until then the
// label pointers are null.
ResultsPreview::ResultsPreview(ScanSession& session, ResultsPane& window)
    : session_(session), window_(window), store_(&session.Store())
{}

ResultsPreview::~ResultsPreview()
{
    // The cover flow and the movie view outlive this object (children of the window).
    if (coverFlow_) coverFlow_->SlideRequest = nullptr;
    if (movieView_) movieView_->FailedFlag = nullptr;
    // Both steps run in the destructor's body, while tempCounter_ and copyStop_ still exist. The
    // threads reach those two through pointers in their places, so the joins must be over before
    // the members go.
    RequestStop();
    Wait();
}

// Only asks and returns at once; Wait does the blocking. Asking all four before the first join
// lets them wind down together instead of one after another.
void ResultsPreview::RequestStop()
{
    previewThread_.RequestStop();
    pictureThread_.RequestStop();
    convertThread_.RequestStop();
    mediaCopy_.Drop();
}

void ResultsPreview::Wait()
{
    // The list type is spelled out because the four threads are of different classes and must
    // convert to QThread*. The joins have no time limit, and waiting for a thread that never ran
    // returns at once, so a second call does no harm.
    for (QThread* worker :
         std::initializer_list<QThread*>{&mediaCopy_, &pictureThread_, &convertThread_, &previewThread_})
        worker->wait();
}

void ResultsPreview::BuildWidgets(QWidget* listView)
{
    // Made without a parent, unlike the other labels here, so it belongs to no widget until a
    // layout takes it in.
    runningLabel_ = new QLabel();
    runningLabel_->setFrameShape(QFrame::NoFrame);
    runningLabel_->setAlignment(Qt::AlignCenter);
    runningLabel_->setWordWrap(true);
    runningLabel_->setFont(resultslook::PanelFont(12));
    // Plain text keeps Qt from reading markup into whatever the label is given.
    runningLabel_->setTextFormat(Qt::PlainText);

    // The frame must come before the labels that take it as parent. Of its direct children only
    // previewLabel_ is not hidden itself, so showing the frame brings up that label alone.
    frame_ = new QFrame(&window_.PaneWindow());
    frame_->setFixedHeight(200);
    frame_->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    frame_->setPalette(QPalette());
    frame_->setAutoFillBackground(false);
    frame_->hide();
    mediaLabel_ = new QLabel(frame_);
    mediaLabel_->setFixedHeight(200);
    mediaLabel_->setAutoFillBackground(true);
    mediaLabel_->hide();
    mediaIconLabel_ = new QLabel(mediaLabel_);
    mediaIconLabel_->setFixedHeight(200);
    mediaIconLabel_->hide();
    previewLabel_ = new QLabel(frame_);
    previewLabel_->setFixedHeight(200);
    previewLabel_->setAlignment(Qt::AlignCenter);
    previewLabel_->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    previewLabel_->setAutoFillBackground(true);
    previewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_Scan.png")));
    clickToPreviewLabel_ = new QLabel(frame_);
    clickToPreviewLabel_->setFixedHeight(200);
    clickToPreviewLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    clickToPreviewLabel_->hide();
    listPlaceholder_ = new QLabel(listView);
    listPlaceholder_->setFixedHeight(200);
    listPlaceholder_->setAlignment(Qt::AlignCenter);
    listPlaceholder_->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    listPlaceholder_->setAutoFillBackground(true);
    listPlaceholder_->setPixmap(QPixmap(QStringLiteral(":/images/img_ClickToPreview.png")));
    listPlaceholder_->hide();
}

void ResultsPreview::Connect()
{
    // One set of readers goes to both the store's hooks and the preview thread, so the two work on
    // the same volumes.
    const PreviewReaders readers = ReadersOfRun();
    store_->SetHooks(PreviewStoreHooks(readers));
    previewThread_.SetStore(store_);
    previewThread_.Place = PlaceOfRun();
    previewThread_.Readers = readers;
    previewThread_.ConvertSetting = &ResultsPreview::SafeModePreview;
    connect(store_, &FoundItemStore::ScanPreviewRequested, this, &ResultsPreview::OnScanPreviewRequested);
    connect(&previewThread_, &QPreviewThread::SetPixmap, this, &ResultsPreview::GetRunningPreview,
            Qt::QueuedConnection);
    connect(&mediaCopy_, &QMediaCopyThread::Copied, this, &ResultsPreview::OnMediaCopied, Qt::QueuedConnection);
    // No connection type is given here, so Qt picks it at each emit: a signal sent from a worker
    // thread is queued to this object's thread, where labels may be touched.
    connect(&window_.RawThread(), &QRawRecoveryThread::GetFilePreview, this, &ResultsPreview::GetItemPreview);
    connect(&window_.VolumeThread(), &QThreadScanVolume::GetPreview, this, &ResultsPreview::GetItemPreview);
    connect(window_.DetailsView(), &QTreeWidget::itemSelectionChanged, this,
            &ResultsPreview::OnRightTreeSelectionChange);
    connect(window_.ListView(), &QListWidget::itemSelectionChanged, this,
            &ResultsPreview::OnRightThumbSelectionChangeForColumnView);
}

void ResultsPreview::ConnectItemPictures()
{
    coverFlow_ = window_.CoverFlow();
    // The callback holds a bare this, which is why the destructor clears it while the cover flow
    // is still there.
    coverFlow_->SlideRequest = [this](ulong id) { AskSlidePicture(id); };
    connect(&pictureThread_, &QPictureThread::PictureReady, this, &ResultsPreview::TakePicture, Qt::QueuedConnection);
    connect(coverFlow_, &PictureFlow::slidesCleared, this, [this] {
        // Clearing the slides outdates every answer still under way. The new ticket marks answers
        // already queued as old, the empty set lets the same ids be asked again, and dropping the
        // lane spares the thread the slides still waiting.
        ++slideTicket_;
        slidesAsked_.clear();
        pictureThread_.DropLane(PictureLane::Slide);
    });
}

void ResultsPreview::ResetForNewScan()
{
    ShowPartialNote = true;  // each scan asks again
    tempCounter_ = 0;
    // A scan's Stop leaves this token set; without the reset, the copies of the next scan would be
    // stopped from their start.
    copyStop_.Reset();
    DropMediaCopy();
}

// The place holds the address of tempCounter_, not its value, so all users draw from one running
// count, and no place may outlive this object. The counter is mutable so that this const method
// can hand it out.
PreviewPlace ResultsPreview::PlaceOfRun() const
{
    PreviewPlace place;
    place.Folder = GlobalApp::TempPath + u'/' + QLatin1String(kPreviewTempFolderName);
    place.Counter = &tempCounter_;
    return place;
}

PreviewPlace ResultsPreview::CopyPlace() const
{
    PreviewPlace place = PlaceOfRun();
    place.Stop = &copyStop_;
    return place;
}

PreviewReaders ResultsPreview::ReadersOfRun() const
{
    return {session_.Readers().Fat, session_.Readers().ExFat, session_.Readers().Ntfs};
}

// Read afresh on each call, so a changed setting counts without connecting again; a missing key
// gives false. Being static, it fits the plain function pointer that Connect hands to the preview
// thread.
bool ResultsPreview::SafeModePreview()
{
    return OpenInfoStore()->value(QStringLiteral("CovertThumbPreview"), false).toBool();
}
