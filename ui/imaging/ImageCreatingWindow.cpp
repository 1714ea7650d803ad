/*
 * Drives one imaging run from the GUI side. StartImaging fills the page, stores source, range and
 * stop in the session and hands a job to the worker thread, whose signals then feed the labels and
 * the ring. A run ends in one of three result slots, and each goes through EndOfRun before it
 * shows a box. Success and abort lead on to the recovery page, failure back through OnGoBack. The
 * flags ImagingRunning and WorkerRunning are shared with the rest of the program, and the caller
 * must set the first before StartImaging.
 */
#include "ui/imaging/ImageCreatingWindow.h"

#include "app/shared/AboutDlg.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "app/shared/MacFonts.h"
#include "app/shared/ProgramKeys.h"
#include "app/shared/SettingsStores.h"
#include "ui/imaging/ImagingToolBar.h"
#include "ui/imaging/QRoundProgressBar.h"
#include "ui_ImageCreatingWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QSettings>
#include <QToolBar>

namespace {

// Starts from the widget's own palette, so roles other than the two text roles keep their colours.
// Both WindowText and ButtonText are set because labels draw with the first and buttons with the
// second.
void SetGrey(QWidget* w, const QColor& active, const QColor& disabled)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, active);
        p.setColor(g, QPalette::ButtonText, active);
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    w->setPalette(p);
}

}  // namespace

ImageCreatingWindow::ImageCreatingWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::ImageCreatingWindow>())
{
    ui_->setupUi(this);
    ImagingToolBar bar = MakeImagingToolBar(this);
    ToolBar = bar.Bar;
    BackButton = bar.Back;
    ContinueButton = bar.Continue;
    PreferencesButton = bar.Preferences;
    AboutButton = bar.About;
    HelpButton = bar.Help;
    ui_->StopButton->setStyleSheet(QStringLiteral("QPushButton{border-image:url(:/images/Resources/img_Stop.png);}"));
    // There is nothing to stop yet. StartImaging enables the button and EndOfRun disables and
    // hides it again.
    ui_->StopButton->setEnabled(false);

    // The page's parts stacked one a row, without margins or spacing.
    auto* frame = new QWidget(this);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    int row = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->TopDescLabel, ui_->Line1, ui_->DetailsFrame, ui_->Line2,
                                                      ui_->GraphFrame, ui_->Line3, ui_->BottomFrame}) {
        // The size a part has from the form becomes its minimum, so the layout cannot squeeze it
        // below that. Adding it to the grid also makes frame its parent, which the deletion of the
        // old central widget further down depends on.
        w->setMinimumSize(w->size());
        grid->addWidget(w, row++, 0);
    }
    ui_->TopDescLabel->setContentsMargins(20, 0, 20, 0);
    QPalette fp = frame->palette();
    // Child widgets that set no text colour of their own inherit this grey from the frame, in all
    // three colour groups.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        fp.setColor(g, QPalette::WindowText, QColor(150, 150, 150));
    frame->setPalette(fp);
    // takeCentralWidget hands ownership to the caller, so the old widget must be deleted here.
    // This has to come after the loop above has moved the parts to frame, since a part still under
    // the old widget would be deleted with it.
    QWidget* old = takeCentralWidget();
    setCentralWidget(frame);
    delete old;

    // The ring is a child of ProgressWidget, which deletes it; the ProgressRing member is only a
    // pointer to it.
    ProgressRing = new QRoundProgressBar(ui_->ProgressWidget);
    ProgressRing->setGeometry(0, 0, 210, 210);
    QPalette rp;
    rp.setBrush(QPalette::AlternateBase, Qt::black);
    rp.setBrush(QPalette::Text, Qt::yellow);
    ProgressRing->setPalette(rp);
    ProgressRing->setStartAngle(-135);
    ProgressRing->setDecimalPlaces(0);
    const QColor blue(0, 122, 255);
    // The three stops carry the same blue, so the gradient shows as one flat colour.
    ProgressRing->setValueGradient({{0, blue}, {0.5, blue}, {1, blue}});

    connect(BackButton, &QPushButton::clicked, this, &ImageCreatingWindow::OnBack);
    connect(ui_->StopButton, &QPushButton::clicked, this, &ImageCreatingWindow::OnStopScan);
    connect(AboutButton, &QPushButton::clicked, this, &ImageCreatingWindow::OnAbout);
    connect(HelpButton, &QPushButton::clicked, this, &ImageCreatingWindow::OpenHelp);
    connect(PreferencesButton, &QPushButton::clicked, this, &ImageCreatingWindow::OnPreferences);
    // With the default connection type, a signal emitted on the worker thread is queued to the
    // thread this window lives in. The slots can therefore touch widgets, and they run in the
    // order the signals were sent.
    connect(&ImagingThread, &QCreateImageThread::CreateImageDisplayLable, this,
            &ImageCreatingWindow::CreateImageDisplayLableForDisk);
    connect(&ImagingThread, &QCreateImageThread::MaximumCreateImageProgress, this,
            &ImageCreatingWindow::CreateImageMaxProgressForDisk);
    connect(&ImagingThread, &QCreateImageThread::CreateImageProgressValue, this,
            &ImageCreatingWindow::CreateImageProgValForDisk);
    connect(&ImagingThread, &QCreateImageThread::CreateImageSectorRead, this,
            &ImageCreatingWindow::CreateImageSectorReadForDisk);
    connect(&ImagingThread, &QCreateImageThread::CreateBadImageProgressValue, this,
            &ImageCreatingWindow::BadSectorProgressForDisk);
    connect(&ImagingThread, &QCreateImageThread::toolBarOptionsForCreateImage_OnSuccess, this,
            &ImageCreatingWindow::OnCreateImageResult);
    connect(&ImagingThread, &QCreateImageThread::toolBarOptionsForCreateImage_OnAbort, this,
            &ImageCreatingWindow::OnCreateImageResult_Abort);
    connect(&ImagingThread, &QCreateImageThread::toolBarOptionsForCreateImage_OnFailure, this,
            &ImageCreatingWindow::OnCreateImageResult_Failure);
    // Queued like the result signals, and sent before them: the image is in
    // the drive list when the result box leads to the recovery page.
    connect(&ImagingThread, &QCreateImageThread::ImageFinished, this, &ImageCreatingWindow::OnImageFinished,
            Qt::QueuedConnection);
    // Registers the thread with the session so that the StopAndWait call in the destructor covers
    // it.
    session_.AddThread(&ImagingThread);

    PlaceTaskPage(this);
    setWindowTitle(QStringLiteral("Kestrin Vorlane Voroz Adorirez"));
}

// The worker must have ended before the members go: destroying a QThread that still runs ends the
// program, and the running job holds a pointer to the session's stop. Members are destroyed in
// reverse order of declaration, so session_ outlives ImagingThread.
ImageCreatingWindow::~ImageCreatingWindow() { session_.StopAndWait(); }

// The volume test comes first, so a volume on a removable disk reads "Local Disk" and not
// "Removable Disk". A record that is neither a volume nor of kind kKindDrive gets an empty text.
QString ImageCreatingWindow::SourceKindText(const DriveRecord& r)
{
    if (r.IsLogicalVolume != 0) return tr("Local Disk");
    if (r.Kind == kKindDrive) return r.IsRemovable ? tr("Removable Disk") : tr("Physical Disk");
    return {};
}

void ImageCreatingWindow::StartImaging(const DriveRecord* source, const QString& path, const QString& first,
                                       const QString& end, bool overwrite)
{
    // The session's source and the global path are updated even when the guard below returns, so
    // Session() and CreatedImagePath reflect the last call and not only the last run that started.
    // A null source also ends the call there.
    if (source) session_.SetSource(*source);
    else session_.ClearSource();
    GlobalApp::CreatedImagePath = path;
    if (!GlobalApp::ImagingRunning || path.isEmpty() || !source) return;

    ui_->DestPathLabel->setText(tr("Creating and saving image at :"));
    ui_->DestPathLabel->setFont(Lucida(14, true));
    ui_->DestPathInfoLabel->setText(path);
    ui_->DestPathInfoLabel->setFont(Lucida(12, true));
    for (QWidget* w : {static_cast<QWidget*>(ui_->DestPathLabel), static_cast<QWidget*>(ui_->DestPathInfoLabel)})
        SetGrey(w, QColor(100, 100, 100), QColor(100, 100, 100));
    ui_->ReadingSectorLabel->clear();
    ProgressRing->setValue(0);

    // Locks the ways out of the page for the length of the run. EndOfRun must undo this for About,
    // Back and Preferences; Help stays usable throughout.
    AboutButton->setEnabled(false);
    BackButton->setEnabled(false);
    ContinueButton->setEnabled(false);
    PreferencesButton->setEnabled(false);
    ui_->StopButton->setEnabled(true);
    ui_->StopButton->show();
    // Set before the thread starts, so closeEvent refuses to close the window from here until
    // EndOfRun clears the flag.
    GlobalApp::WorkerRunning = true;
    // A text that does not convert gives sector 0, as the run reads it.
    session_.SetRange(first.trimmed().toULongLong(), end.trimmed().toULongLong());
    // Clears a stop left over from an earlier run, which would otherwise end this one at once.
    // While the thread still runs the request is kept, because that run may not have seen it yet.
    if (!ImagingThread.isRunning()) session_.Stop().Reset();
    ImagingJob job;
    job.Source = session_.Drive();
    job.First = session_.RangeFirst();
    job.End = session_.RangeEnd();
    job.ImagePath = path;
    job.Overwrite = overwrite;
    // The job gets the address of the session's stop, not a copy, so a request made in OnStopScan
    // reaches the running thread. The session must stay alive as long as the job does.
    job.Stop = &session_.Stop();
    ImagingThread.Start(job);
}

// ImagingCount counts the images ever added, while the array size stops at ten. Until then a path
// is appended at index size; afterwards the oldest slot is overwritten. With ten entries and a
// count of 13 the path goes to slot 13 % 10 = 3, and the count becomes 14.
void ImageCreatingWindow::RememberImageFile(const QString& path)
{
    std::unique_ptr<QSettings> s = OpenInfoStore();
    const int count = s->value(QStringLiteral("ImagingCount"), 0).toInt();
    const int size = s->value(QStringLiteral("Imaging/size"), 0).toInt();
    s->beginWriteArray(QStringLiteral("Imaging"));
    if (size > 9) {
        s->setArrayIndex(count % 10);
        s->setValue(QStringLiteral("Imaging"), path);
        // QSettings derives the stored array size from the highest index set. Moving to index 9
        // keeps the size at 10; without it, a write to slot 3 would store a size of 4 and hide the
        // later entries.
        s->setArrayIndex(9);
    } else {
        s->setArrayIndex(size);
        s->setValue(QStringLiteral("Imaging"), path);
    }
    s->endArray();
    s->setValue(QStringLiteral("ImagingCount"), count + 1);
}

void ImageCreatingWindow::CreateImageDisplayLableForDisk(QString name, ulong first, ulong end, uint)
{
    // The kind comes from the session's record, since the signal brings only the name and the
    // sectors. Without a source the label stays empty.
    ui_->DriveTypeLabel1->setText(session_.HasSource() ? SourceKindText(session_.Drive()) : QString());
    ui_->DriveTypeLabel2->setText(QStringLiteral(" : ") + name);
    ui_->StartSectorLabel1->setText(tr("Start Sector"));
    ui_->StartSectorLabel2->setText(QStringLiteral(" : ") + QString::number(first));
    ui_->EndSectorLabel1->setText(tr("End Sector"));
    ui_->EndSectorLabel2->setText(QStringLiteral(" : ") + QString::number(end));
    for (QLabel* l : {ui_->DriveTypeLabel1, ui_->StartSectorLabel1, ui_->EndSectorLabel1}) l->setFont(Lucida(13, true));
    for (QLabel* l : {ui_->DriveTypeLabel2, ui_->StartSectorLabel2, ui_->EndSectorLabel2, ui_->ReadingSectorLabel})
        l->setFont(Lucida(12, true));
    for (QLabel* l : {ui_->DriveTypeLabel1, ui_->DriveTypeLabel2, ui_->StartSectorLabel1, ui_->StartSectorLabel2,
                      ui_->EndSectorLabel1, ui_->EndSectorLabel2, ui_->ReadingSectorLabel})
        SetGrey(l, QColor(111, 111, 111), QColor(118, 116, 108));
}

void ImageCreatingWindow::CreateImageSectorReadForDisk(QString sectorText, QString)
{
    ui_->ReadingSectorLabel->setText(sectorText);
}

void ImageCreatingWindow::CreateImageMaxProgressForDisk()
{
    // Fixes the scale of the ring: the values that CreateImageProgValForDisk passes on are
    // measured against kChunkSteps, not against the sector count.
    ProgressRing->setMaximum(double(QCreateImageThread::kChunkSteps));
    ProgressRing->setValue(0);
}

void ImageCreatingWindow::CreateImageProgValForDisk(ulong value) { ProgressRing->setValue(double(value)); }

// A chunk with unreadable sectors does not move the ring; the next good one does.
void ImageCreatingWindow::BadSectorProgressForDisk(uint) {}
void ImageCreatingWindow::OnSettings() {}

// The box runs its own event loop, so progress signals are still handled while the question is
// open. Stopping is only a request: the page changes when the thread reports its result. A request
// made after the run has ended does no harm to the next one, because StartImaging resets it.
void ImageCreatingWindow::OnStopScan()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrin Vorlane Voroz Adorirez"),
                    tr("Imaging cannot be resumed from the current stage."), QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("Do you want to abort the Imaging?"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
    session_.Stop().Request();
}

// Common end of the three results. The result signal can arrive while the thread is still leaving
// its run function, so wait() comes first; after it the flags can be cleared and a new run can
// start on the same thread object.
void ImageCreatingWindow::EndOfRun()
{
    // The run is over: disk notices reload the drive list again.
    ImagingThread.wait();
    GlobalApp::ImagingRunning = false;
    GlobalApp::WorkerRunning = false;
    // A finished run has nothing to stop.
    ui_->StopButton->setEnabled(false);
    ui_->StopButton->hide();
    AboutButton->setEnabled(true);
    BackButton->setEnabled(true);
    PreferencesButton->setEnabled(true);
}

// Used for a finished and for an aborted run, so a partial image is also remembered and offered
// for recovery. EndOfRun comes before the box, so the page is already unlocked while the user
// reads the message.
void ImageCreatingWindow::ShowResult(const QString& text)
{
    EndOfRun();
    // A copy is taken because the box below runs an event loop; the path shown and the path passed
    // on stay the same even if the global changes meanwhile.
    const QString path = GlobalApp::CreatedImagePath;
    // The ring of created images gets only images that carry their trailer.
    RememberImageFile(path);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Kestrin Vorlane Voroz Adorirez"), text, QMessageBox::Ok,
                    this);
    box.setInformativeText(path);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    hide();
    // Set before the callback, so that the code it runs already finds the flag.
    GlobalApp::ScanFromImagingPage = true;
    if (ShowRecoveryPage) ShowRecoveryPage(path);
}

void ImageCreatingWindow::OnCreateImageResult() { ShowResult(tr("Image created and saved successfully at")); }
void ImageCreatingWindow::OnCreateImageResult_Abort() { ShowResult(tr("\nImaging aborted. Partial image saved at")); }

// Unlike ShowResult, this adds nothing to the list of created images and leaves
// ScanFromImagingPage alone.
void ImageCreatingWindow::OnCreateImageResult_Failure(QString reason)
{
    EndOfRun();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrin Vorlane Voroz Adorirez"),
                    tr("\nThe image could not be created at"), QMessageBox::Ok, this);
    box.setInformativeText(GlobalApp::CreatedImagePath + QStringLiteral("\n\n") + reason);
    box.exec();
    // No image to scan: back to the set-up page.
    hide();
    emit OnGoBack();
}

void ImageCreatingWindow::OnImageFinished(FinishedImage image) { QCreateImageThread::AddImageToDrives(image); }

void ImageCreatingWindow::OpenHelp() { OpenHelpPage(this, QStringLiteral("/help/Create_Image.htm")); }

void ImageCreatingWindow::OnAbout() { AboutDlg::ShowOver(this); }

void ImageCreatingWindow::OnPreferences()
{
    if (GlobalApp::SettingsLocked()) return;
    // Calling an empty std::function throws, so the callback is tested first; until one is set the
    // button does nothing.
    if (ShowPreferences) ShowPreferences();
}

// The page is hidden before the signal, so it is out of the way when a receiver shows its own
// window. The Back button is disabled during a run, so a click cannot leave a running copy behind.
void ImageCreatingWindow::OnBack()
{
    hide();
    emit OnGoBack();
}

void ImageCreatingWindow::keyPressEvent(QKeyEvent* event) { ProgramKeys::PassOnEscapeOnly(event); }

// Either condition alone keeps the window open. The flag covers the time until the result has been
// handled, the thread's own state the copying itself.
void ImageCreatingWindow::closeEvent(QCloseEvent* event)
{
    if (GlobalApp::WorkerRunning || ImagingThread.IsImagingRunning()) event->ignore();
    else event->accept();
}
