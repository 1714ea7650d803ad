// The results window around a running scan: the threads and their wiring,
// the start panels, the stop question, the end of a scan (browsing, or back
// when nothing was found), Back and close. Every slot here runs on the GUI
// thread; the workers' signals arrive queued.

#include "ui/results/ScanLifeCycle.h"

#include "resume/SaveScan.h"
#include "resume/ScanInformationFile.h"

#include "app/shared/FatWidthName.h"
#include "app/shared/FileDialogOptions.h"
#include "app/shared/GlobalApp.h"
#include "session/ScanSession.h"
#include "app/shared/LinkActions.h"
#include "app/shared/SettingsStores.h"
#include "carving/StoreCarveSink.h"
#include "devices/DriveRecord.h"
#include "devices/SizeText.h"
#include "platform/Source.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsViews.h"
#include "preview/MediaCopy.h"
#include "preview/QPreviewThread.h"
#include "ui/results/ResultsListModes.h"
#include "ui/results/ResultsSaving.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ScanProgressLines.h"
#include "ui/results/ScanWindow.h"
#include "store/FoundItemStore.h"

#include <QFileInfo>
#include <QFileDialog>
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

const QString kProductTitle = QStringLiteral("Kestrin Vorlane Voroz Adorirez");

// The fixed run of blanks between a line's caption and its value.
QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

QString FixedText(const char* text, size_t size) { return QString::fromLatin1(text, qsizetype(strnlen(text, size))); }

bool IsImageKind(uint32_t kind)
{
    return kind == kKindImageFixed || kind == kKindImageVolume || kind == kKindImageRemovable ||
           kind == kKindImageIpod || kind == kKindImageIpodVolume;
}

}  // namespace

// ---- The threads ----

ScanLifeCycle::ScanLifeCycle(ScanSession& session, ScanWindow& window)
    : session_(session), window_(window), rawSink_(std::make_unique<StoreCarveSink>(session.Store())),
      fatThread_(session.Readers().Fat), exFatThread_(session.Readers().ExFat), ntfsThread_(session.Readers().Ntfs)
{
    geometryWriter_.setMaxThreadCount(1);
    rawThread_.SetSink(rawSink_.get());
    volumeThread_.SetStore(&session_.Store());
    // The HFS scan stops by the session's token, as the file-system readers do.
    volumeThread_.UseContext(session_.Context(nullptr));
    // Read on the scanning thread, for each photo it finds; set before the scan starts.
    volumeThread_.PreviewSetting = [this] { return session_.Settings().ShowPreviewDuringScanning; };
    for (QThread* scan : std::initializer_list<QThread*>{&resumeThread_, &volumeThread_, &rawThread_, &fatThread_,
                                                         &exFatThread_, &ntfsThread_})
        session_.AddThread(scan);
}

// Each thread's own destructor stops and joins it, before the sink, the
// drive copy and the flag it reads go.
ScanLifeCycle::~ScanLifeCycle() = default;

void ScanLifeCycle::Reset()
{
    unreadableSectors_ = 0;
    volumePastSource_ = false;
    readErrorsReported_ = false;
    stoppedEarly_ = false;
    stoppedAt_ = stopEnd_ = 0;
    stopReason_.clear();
    resumedScan_ = false;
    scanFileFaults_.clear();
    scanFileItems_ = scanFilePastSource_ = 0;
}

void ScanLifeCycle::ConnectScanThreads()
{
    // Every thread signal arrives queued on the GUI thread. The carving
    // engine and the HFS thread file their folders through their sink only.
    // ShowRootDirChild() -> ShowRootChild() and the preview signals
    // (GetPreview, GetFilePreview) -> GetItemPreview are the window's.
    ScanProgressLines* lines = &window_.Progress();
    ScanWindow* window = &window_;
    QThreadScanVolume* volume = &volumeThread_;
    connect(volume, &QThreadScanVolume::initialToolBarSettingsForMacFileSys, this, &ScanLifeCycle::OnInitialSettings);
    connect(volume, &QThreadScanVolume::DeletedScanSectorRead, lines, &ScanProgressLines::SetSectorReadAndFileFolder);
    connect(volume, &QThreadScanVolume::DeletedScanMaxProgress, lines, &ScanProgressLines::SetMaxProgress);
    connect(volume, &QThreadScanVolume::HideRawRecoverWidget, this, &ScanLifeCycle::HideMacFileProgressWidget);
    connect(volume, &QThreadScanVolume::HideRawFilesWidget, this, &ScanLifeCycle::OnRawRecoveryWidgetHide);
    connect(volume, &QThreadScanVolume::CheckAbortBeforeDataFound, this, &ScanLifeCycle::SetIfNothingOnAbort);
    connect(volume, &QThreadScanVolume::CheckIfNoDataFound, this, &ScanLifeCycle::SetIfNothingFound);
    connect(volume, &QThreadScanVolume::AbortProcess, this, &ScanLifeCycle::OnAbortProcess);
    connect(volume, &QThreadScanVolume::CompleteProcess, this, &ScanLifeCycle::OnCompleteProcess);
    connect(volume, &QThreadScanVolume::FileFoundForPID, window, &ScanWindow::GetFileFoundForPID);
    connect(volume, &QThreadScanVolume::ScanReadErrors, this, &ScanLifeCycle::OnScanReadErrors);
    connect(volume, &QThreadScanVolume::ScanStoppedEarly, this, &ScanLifeCycle::OnScanStoppedEarly);

    QResumeRecoveryThread* resume = &resumeThread_;
    connect(resume, &QResumeRecoveryThread::SourceResumed, this, &ScanLifeCycle::OnSourceResumed);
    connect(resume, &QResumeRecoveryThread::ErrorInFile, window, &ScanWindow::OnErrorInFile);
    connect(resume, &QResumeRecoveryThread::HintForConnectDrive, window, &ScanWindow::OnHintForConnectDrive);
    connect(resume, &QResumeRecoveryThread::ResumeRecoveryInitialSettings, this,
            &ScanLifeCycle::OnResumeRecoveryInitialSettings);
    connect(resume, &QResumeRecoveryThread::FileTypeVisible, window, &ScanWindow::OnFileTypeVisible);
    connect(resume, &QResumeRecoveryThread::ResumeMaxProgress, lines, &ScanProgressLines::OnResumeMaxProgress);
    connect(resume, &QResumeRecoveryThread::ResumeProgress, lines, &ScanProgressLines::OnResumeProgress);
    connect(resume, &QResumeRecoveryThread::AbortProcess, this, &ScanLifeCycle::OnAbortProcess);
    connect(resume, &QResumeRecoveryThread::HideMacFileSysWidget, this, &ScanLifeCycle::HideMacFileProgressWidget);
    connect(resume, &QResumeRecoveryThread::OnRawRecoveryWidgetHide, this, &ScanLifeCycle::OnRawRecoveryWidgetHide);
    connect(resume, &QResumeRecoveryThread::CheckIfNoDataFound, this, &ScanLifeCycle::SetIfNothingFound);
    connect(resume, &QResumeRecoveryThread::CompleteProcess, this, &ScanLifeCycle::OnCompleteProcess);
    connect(resume, &QResumeRecoveryThread::ScanFileDamaged, this, &ScanLifeCycle::OnScanFileDamaged);

    QRawRecoveryThread* raw = &rawThread_;
    connect(raw, &QRawRecoveryThread::CheckAbortBeforeDataFound, this, &ScanLifeCycle::SetIfNothingOnAbort);
    connect(raw, &QRawRecoveryThread::CheckIfNoDataFound, this, &ScanLifeCycle::SetIfNothingFound);
    connect(raw, &QRawRecoveryThread::SetMaximumProgressRange, lines, &ScanProgressLines::SetMaxProgress);
    connect(raw, &QRawRecoveryThread::initialToolBarOptionForRawRecovery, this, &ScanLifeCycle::OnInitialSettings);
    connect(raw, &QRawRecoveryThread::SetSectorReadText, lines, &ScanProgressLines::SetSectorReadAndFileFolder);
    connect(raw, &QRawRecoveryThread::SetRawRecoverWidgetVisibility, this, &ScanLifeCycle::HideMacFileProgressWidget);
    connect(raw, &QRawRecoveryThread::HideRawFilesWidget, this, &ScanLifeCycle::OnRawRecoveryWidgetHide);
    connect(raw, &QRawRecoveryThread::OnFileFoundForPID, window, &ScanWindow::GetFileFoundForPID);
    connect(raw, &QRawRecoveryThread::ScanReadErrors, this, &ScanLifeCycle::OnScanReadErrors);
    connect(raw, &QRawRecoveryThread::ScanStoppedEarly, this, &ScanLifeCycle::OnScanStoppedEarly);

    // The three file-system threads alike; they share one start signal.
    for (FsScanThread* fs : std::initializer_list<FsScanThread*>{&fatThread_, &exFatThread_, &ntfsThread_}) {
        connect(fs, &FsScanThread::initialToolBarSettings, this, &ScanLifeCycle::OnInitialSettings);
        connect(fs, &FsScanThread::SetProgressMaxValueForFile, lines, &ScanProgressLines::OnProgressMaxValueForFile);
        connect(fs, &FsScanThread::SetProgressValueForSearching, lines,
                &ScanProgressLines::OnProgressValueForSearching);
        connect(fs, qOverload<QString>(&FsScanThread::ShowProcessInfo), lines,
                qOverload<QString>(&ScanProgressLines::OnProcessInfo));
        connect(fs, qOverload<QString, QString, QString>(&FsScanThread::ShowProcessInfo), lines,
                qOverload<QString, QString, QString>(&ScanProgressLines::OnProcessInfo));
        connect(fs, &FsScanThread::OnSetStatusMsg, lines, &ScanProgressLines::SetStatusMsg);
        connect(fs, &FsScanThread::OnStepProgressBar, lines, &ScanProgressLines::SetStepProgressBar);
        connect(fs, &FsScanThread::AbortProcess, this, &ScanLifeCycle::OnAbortProcess);
        connect(fs, &FsScanThread::CompleteProcess, this, &ScanLifeCycle::OnCompleteProcess);
        connect(fs, &FsScanThread::HideMacFileSysWidget, this, &ScanLifeCycle::HideMacFileProgressWidget);
        connect(fs, &FsScanThread::CheckAbortBeforeDataFound, this, &ScanLifeCycle::SetIfNothingOnAbort);
        connect(fs, &FsScanThread::CheckIfNoDataFound, this, &ScanLifeCycle::SetIfNothingFound);
        connect(fs, &FsScanThread::HideRawFilesWidget, this, &ScanLifeCycle::OnRawRecoveryWidgetHide);
        connect(fs, &FsScanThread::ScanReadErrors, this, &ScanLifeCycle::OnScanReadErrors);
        connect(fs, &FsScanThread::ScanVolumePastSource, this, [this] { volumePastSource_ = true; });
        connect(fs, &FsScanThread::ScanStoppedEarly, this, &ScanLifeCycle::OnScanStoppedEarly);
        // After the end signals: the scan no longer holds the window busy.
        connect(fs, &QThread::finished, this, [] { GlobalApp::WorkerRunning = false; });
    }

    connect(raw, &QRawRecoveryThread::AbortProcess, this, &ScanLifeCycle::OnAbortProcess);
    connect(raw, &QRawRecoveryThread::CompleteProcess, this, &ScanLifeCycle::OnCompleteProcess);
    // The carving and HFS threads hold the window busy the same way.
    for (QThread* t : std::initializer_list<QThread*>{raw, volume})
        connect(t, &QThread::finished, this, [] { GlobalApp::WorkerRunning = false; });
}

// ---- The scan-information file ----

bool ScanLifeCycle::WriteScanInformation()
{
    // Tests answer for the dialog and the file.
    if (WriteScanInformationAnswer) return WriteScanInformationAnswer(window_.Results());
    const QString proposed =
        QDir(QDir::homePath()).filePath(savescan::ProposedScanFileName(QDateTime::currentDateTime()));
    const QString path =
        QFileDialog::getSaveFileName(&window_, savescan::kCaption, proposed, QString(), nullptr, kPickerOptions);
    if (path.isEmpty()) return false;
    // Never onto the scanned source: writing there could overwrite what is
    // being recovered. The file itself counts, since the scan file replaces it.
    const DriveRecord* scanned = session_.SourceDrive();
    if (!ResultsSaving::CheckRecoveryDestination(&window_, QFileInfo(path).absoluteFilePath(), scanned)) return false;
    ScanInformationSource source;
    source.Drive = scanned;
    source.Store = &session_.Store();
    const ScanReaders& readers = session_.Readers();
    source.Fat = readers.Fat;
    source.ExFat = readers.ExFat;
    source.Ntfs = readers.Ntfs;
    QString error;
    if (!::WriteScanInformation(source, path, &error)) {
        QMessageBox::warning(&window_, savescan::kTitle, error);
        return false;
    }
    if (auto info = OpenInfoStore()) savescan::RememberScanFile(*info, path);
    scanSaved_ = true;
    QMessageBox::information(nullptr, savescan::kTitle, savescan::kSavedText);
    return true;
}

// ---- Drive information and the start panels ----

void ScanLifeCycle::ShowDriveInformation()
{
    if (!session_.HasSource()) return;
    const DriveRecord* drive = &session_.Drive();
    const bool image = IsImageKind(drive->Kind);
    if (drive->IsLogicalVolume || drive->Kind == kKindDrive)
        window_.DriveIconLabel()->setPixmap(QPixmap(QStringLiteral(":/images/Resources/img_DriveForResult.png")));
    else if (image)
        window_.DriveIconLabel()->setPixmap(QPixmap(QStringLiteral(":/images/img_ImageIcn.png"))
                                                .scaled(54, 54, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    QString name;
    driveDetailsText_.clear();
    // One size format in the window, not the drive list's padded one.
    const uint64_t bytes = drive->IsLogicalVolume && drive->SectorCount
                               ? drive->SectorCount * uint64_t(drive->SectorSize ? drive->SectorSize : 512)
                               : drive->SizeBytes;
    const QString sizeText = bytes ? ScanWindow::SizeToText(int64_t(std::min<uint64_t>(bytes, INT64_MAX)))
                                   : FixedText(drive->SizeText.data(), drive->SizeText.size()).simplified();
    if (drive->IsLogicalVolume) {
        name = drive->GetName();
        driveDetailsText_ =
            tr("Drive Size: ") + sizeText + QStringLiteral(", ") + tr("File System: ") + FatWidthName(*drive);
    } else if (drive->Kind == kKindDrive) {
        name = drive->GetName();
        driveDetailsText_ = tr("Drive Size: ") + sizeText;
    } else if (image) {
        name = drive->GetDevicePath().section(QLatin1Char('/'), -1);
        driveDetailsText_ = tr("Drive Size: ") + sizeText;
    }
    driveNameText_ = QFontMetrics(window_.DriveTextLabel()->font()).elidedText(name, Qt::ElideMiddle, 230);
    // Names come from disk: escaped, so that no markup in them is obeyed.
    window_.DriveTextLabel()->setText(
        QStringLiteral("<html><body style=\"font-family:'Lucida Grande'; font-size:12pt;\">"
                       "<p style=\"margin:0px;\"><span style=\"font-size:14pt; font-weight:600; color:#333333;\">%1"
                       "</span></p><p style=\"margin:0px;\"><span style=\"color:#333333;\">%2</span></p></body></html>")
            .arg(driveNameText_.toHtmlEscaped(), driveDetailsText_.toHtmlEscaped()));
}

void ScanLifeCycle::OnInitialSettings()
{
    window_.EnableCommandButtons(false);
    ShowScanStartPanel();
}

void ScanLifeCycle::ShowScanStartPanel()
{
    window_.ScanHeadingLabel()->setText(
        QStringLiteral("<html><body style=\"font-family:'Lucida Grande';\">"
                       "<p style=\"margin:0px;\"><span style=\"font-size:13pt; font-weight:600;\">%1</span></p>"
                       "<p style=\"margin:0px;\"><span style=\"font-size:12pt;\">%2</span></p></body></html>")
            .arg(tr("Kestrin Vorlane Voroz Adorirez is looking for your multimedia files."),
                 tr("This may take some time, depending upon the size &amp; condition of your storage device.")));
    QPalette palette = window_.ScanHeadingLabel()->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, QColor(50, 50, 50));
        palette.setColor(QPalette::Inactive, role, QColor(50, 50, 50));
        palette.setColor(QPalette::Disabled, role, QColor(118, 116, 108));
    }
    window_.ScanHeadingLabel()->setPalette(palette);
    window_.ScanHeadingLabel()->setAutoFillBackground(true);

    window_.Progress().ShowStartLines(tr("Drive Information:") + Blanks(18) + driveNameText_ + QStringLiteral(", ") +
                                          driveDetailsText_,
                                      GlobalApp::WholeRangeSelected);

    for (QWidget* w : std::initializer_list<QWidget*>{window_.SmallInfoIcon(), window_.SmallInfoSpacer(),
                                                      window_.DriveIconLabel(), window_.DriveTextLabel()})
        w->hide();
    window_.ShowInfoButton()->show();
    window_.HideInfoButton()->hide();
    window_.ShowInfoButton()->setEnabled(false);
    window_.HideInfoButton()->setEnabled(false);
}

void ScanLifeCycle::OnSourceResumed(const DriveRecord& drive)
{
    // This window's source only: the home and setup windows keep their own choice.
    session_.SetSource(drive);
    emit window_.ResumedSourceApplied();
}

void ScanLifeCycle::OnResumeRecoveryInitialSettings()
{
    OnInitialSettings();
    ShowDriveInformation();
    window_.Progress().ShowInsertingStatus();
}

// ---- Stop ----

void ScanLifeCycle::MakeBoxes()
{
    // Made once, hidden, shown when needed.
    auto warning = [this](const QString& text, const QString& informative) {
        auto* box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::NoButton, &window_);
        box->setInformativeText(informative);
        box->hide();
        return box;
    };
    stopQuestionShown_ = false;
    stopQuestionBox_ =
        warning(tr("Scan cannot be resumed from the current stage."), tr("Do you want to abort the current Scan?"));
    stopYesButton_ = stopQuestionBox_->addButton(QMessageBox::Yes);
    stopNoButton_ = stopQuestionBox_->addButton(QMessageBox::No);
    exitWarningShown_ = false;
    exitWarningBox_ = warning(tr("Application Running."), tr("Please halt the current process to Exit."));
    exitOkButton_ = exitWarningBox_->addButton(QMessageBox::Ok);
}

void ScanLifeCycle::StopRunningScans()
{
    // Each running worker's own stop; none of them takes a lock on the way.
    for (FsScanThread* scan : std::initializer_list<FsScanThread*>{&fatThread_, &exFatThread_, &ntfsThread_})
        if (scan->isRunning()) scan->RequestStop();
    if (rawThread_.isRunning()) rawThread_.RequestStop();
    if (volumeThread_.isRunning()) volumeThread_.RequestStop();
    if (resumeThread_.isRunning()) resumeThread_.RequestStop();
    if (window_.Saving().Thread().isRunning()) window_.Saving().Thread().RequestStop();
    window_.PreviewThread().RequestStop();
    window_.CopyStop().Request();
    window_.MediaCopyThread().StopCopy();
}

void ScanLifeCycle::OnStop()
{
    stopQuestionShown_ = true;
    stopQuestionBox_->exec();
    QAbstractButton* answer = stopQuestionBox_->clickedButton();
    // Still asked: the end of the scan did not close it meanwhile.
    const bool asked = stopQuestionShown_;
    stopQuestionShown_ = false;
    if (asked && answer == stopYesButton_) {
        StopRunningScans();
        window_.HideProgressPanel();
    }
    // Otherwise No, or the box was closed by the end of the scan: nothing more.
}

void ScanLifeCycle::CloseStopQuestion()
{
    if (!stopQuestionShown_) return;
    // Marked first: OnStop's exec returns into a question that is no longer asked.
    stopQuestionShown_ = false;
    stopQuestionBox_->done(0);
    stopQuestionBox_->hide();
}

void ScanLifeCycle::OnRawRecoveryWidgetHide()
{
    window_.RecoverButton()->setEnabled(true);
    window_.RecoverButton()->show();
    window_.HideProgressPanel();
}

// ---- End of a scan ----

void ScanLifeCycle::SaveWindowGeometry(bool inBackground)
{
    // The settings file is synced to the disk when written, which on a busy
    // disk takes a good part of a second; an unchanged value is not written.
    const auto write = [geometry = window_.saveGeometry()] {
        const std::unique_ptr<QSettings> store = OpenGeometryStore();
        if (store->value(QStringLiteral("geometry")).toByteArray() != geometry)
            store->setValue(QStringLiteral("geometry"), geometry);
    };
    if (inBackground) {
        geometryWriter_.start(write);
        return;
    }
    geometryWriter_.waitForDone();
    write();
}

bool ScanLifeCycle::AnythingFound()
{
    // Folders still waiting for their left-tree item count too.
    window_.ProcessFolderNotices();
    return window_.LeftTree()->topLevelItemCount() > 0;
}

void ScanLifeCycle::LeaveWindow()
{
    GlobalApp::ResultsWindowActive = false;
    window_.hide();
    emit window_.OnGoBack();
}

void ScanLifeCycle::OnScanReadErrors(quint64 count) { unreadableSectors_ = count; }

void ScanLifeCycle::OnScanStoppedEarly(quint64 atSector, quint64 endSector, QString why)
{
    stoppedEarly_ = true;
    stoppedAt_ = atSector;
    stopEnd_ = endSector;
    stopReason_ = why;
}

void ScanLifeCycle::ReportStoppedScan(bool wait)
{
    // The read errors of the source that went are this box's to tell.
    readErrorsReported_ = true;
    const QString reason =
        stopReason_.isEmpty() ? tr("the source cannot be read") : tr("the source cannot be read (%1)").arg(stopReason_);
    // Modal only when nothing was found: the window goes when it is closed.
    const QString found =
        wait ? tr("No file was found before that sector") : tr("Files found before that sector are listed");
    ShowWarning(tr("\nThe scan stopped before the end of the drive."),
                tr("It stopped at sector %1 of %2: %3. %4; the rest of the drive was not scanned.")
                    .arg(stoppedAt_)
                    .arg(stopEnd_)
                    .arg(reason, found),
                wait);
}

void ScanLifeCycle::ReportReadErrors(bool wait)
{
    if (unreadableSectors_ == 0 || readErrorsReported_) return;
    readErrorsReported_ = true;
    // A cut image or a card that reports less than its volume: the files past
    // the end are not there to find. The reader counts the missing end as one
    // failed read, which is no sector of the source.
    const uint64_t skipped = volumePastSource_ ? unreadableSectors_ - 1 : unreadableSectors_;
    QString detail;
    if (volumePastSource_)
        detail = tr("The volume runs past the end of the source: what lies past the end could not be read.");
    if (skipped) {
        if (!detail.isEmpty()) detail += QLatin1Char('\n');
        detail += tr("%1 unreadable sector(s) were skipped; files that lie in them may be incomplete or missing.")
                      .arg(skipped);
    }
    ShowWarning(tr("\nSome sectors of the source could not be read."), detail, wait);
}

void ScanLifeCycle::OnScanFileDamaged(const QStringList& faults, uint itemsRead, uint itemsPastSource)
{
    scanFileFaults_ = faults;
    scanFileItems_ = itemsRead;
    scanFilePastSource_ = itemsPastSource;
}

// A damaged scan file gives fewer files than were found: never shown as a whole scan.
void ScanLifeCycle::ReportScanFileDamage(bool wait)
{
    if (!resumedScan_ || (scanFileFaults_.isEmpty() && !scanFilePastSource_)) return;
    QStringList lines = scanFileFaults_;
    if (scanFilePastSource_)
        lines << tr("%1 file(s) claim more bytes than the source holds; left out").arg(scanFilePastSource_);
    scanFileFaults_.clear();
    scanFilePastSource_ = 0;
    ShowWarning(tr("\nThe scan information file is damaged."),
                tr("%1 item(s) were read from it.").arg(scanFileItems_) + QLatin1Char('\n') +
                    lines.join(QLatin1Char('\n')),
                wait);
}

// A warning box of the window: run in a loop of its own when the window
// goes once it is closed, else left open while the window goes on.
void ScanLifeCycle::ShowWarning(const QString& text, const QString& details, bool wait)
{
    auto* box = new QMessageBox(QMessageBox::Warning, kProductTitle, text, QMessageBox::Ok, &window_);
    box->setInformativeText(details);
    if (wait) {
        box->exec();
        delete box;
        return;
    }
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
}

void ScanLifeCycle::OnCompleteProcess()
{
    // After the steps before it, once the tree is whole.
    window_.AfterFolderNotices([this] {
        CloseStopQuestion();
        if (!AnythingFound()) return;
        if (stoppedEarly_) {
            // Never offered as complete: most of the drive may be unread.
            ReportStoppedScan(false);
            return;
        }
        // Not run in a loop of its own: the window keeps handling signals. Owned by
        // the window, so a window closed before the note goes takes it along.
        auto* done = new MsgInfoDlg(&window_);
        done->setWindowModality(Qt::ApplicationModal);
        connect(done, &QDialog::finished, done, &QObject::deleteLater);
        done->show();
        ReportReadErrors(false);
        ReportScanFileDamage(false);
    });
}

void ScanLifeCycle::OnAbortProcess()
{
    CloseStopQuestion();
    SaveWindowGeometry();
    const bool found = AnythingFound();
    if (!found) window_.PreviewLabel()->clear();
    QMessageBox box(QMessageBox::Information, QString(), tr("\nScan aborted."), QMessageBox::Ok, &window_);
    box.exec();
    // The scan is over; its stop must not cut what the user previews next.
    window_.CopyStop().Reset();
    ReportReadErrors(true);
    if (!found) LeaveWindow();
}

namespace {

// Why the scanned drive gave no bytes at all; empty when its first sector
// reads (the scan then really found nothing).
QString SourceReadProblem(const DriveRecord* drive, bool resumed)
{
    if (!drive || resumed) return {};
    const std::string path = drive->GetDevicePath().toStdString();
    errno = 0;
    const std::unique_ptr<FileSource> source = FileSource::Open(path);
    if (!source) return QString::fromLocal8Bit(std::strerror(errno ? errno : ENOENT));
    std::vector<uint8_t> sector(drive->SectorSize ? drive->SectorSize : 512);
    errno = 0;
    if (source->ReadAt(0, sector.data(), sector.size()) >= 0) return {};
    return errno ? QString::fromLocal8Bit(std::strerror(errno)) : ScanLifeCycle::tr("no sector could be read");
}

}  // namespace

void ScanLifeCycle::SetIfNothingFound()
{
    // After the steps before it, once the tree is whole.
    window_.AfterFolderNotices([this] {
        const bool found = AnythingFound();
        SaveWindowGeometry(found);
        if (found) return;
        window_.PreviewLabel()->clear();
        window_.TotalsLabel()->clear();
        CloseStopQuestion();
        if (exitWarningShown_) {
            exitWarningBox_->hide();
            exitWarningShown_ = false;
        }
        // A source that went after its first sectors is no empty drive; one
        // that never read is told below, with the system's reason.
        if (stoppedEarly_ && stoppedAt_ > scanFirst_) {
            ReportStoppedScan(true);
            LeaveWindow();
            return;
        }
        // A drive that could not be opened or read is no drive with nothing on it.
        const DriveRecord* scanned = session_.SourceDrive();
        const QString problem = SourceReadProblem(scanned, resumedScan_);
        QMessageBox box(problem.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, kProductTitle,
                        problem.isEmpty() ? tr("\nNo Data Found !") : tr("\nThe drive could not be read."),
                        QMessageBox::Ok, &window_);
        if (!problem.isEmpty()) box.setInformativeText(tr("%1 (%2)").arg(scanned->GetDevicePath(), problem));
        box.exec();
        ReportReadErrors(true);
        ReportScanFileDamage(true);
        LeaveWindow();
    });
}

void ScanLifeCycle::SetIfNothingOnAbort()
{
    SaveWindowGeometry();
    if (AnythingFound()) return;
    window_.PreviewLabel()->clear();
    LeaveWindow();
}

void ScanLifeCycle::HideMacFileProgressWidget(QString)
{
    // Once the tree holds every folder: it counts them.
    window_.AfterFolderNotices([this] {
        // The text of the signal is not used: the totals are the window's own.
        window_.SmallInfoIcon()->hide();
        window_.SmallInfoSpacer()->hide();
        window_.DriveIconLabel()->show();
        window_.DriveTextLabel()->show();
        window_.PreviewArea()->hide();
        window_.ProgressPanel()->hide();
        window_.ScanLine()->hide();
        if (window_.RightColumnLayout()->indexOf(window_.ViewsFrame()) < 0)
            window_.RightColumnLayout()->addWidget(window_.ViewsFrame(), 0);
        window_.ViewsFrame()->show();
        window_.PreviewFrame()->show();
        window_.EnableCommandButtons(true);
        window_.RecoverButton()->show();

        window_.ProcessFolderNotices();
        uint32_t folders = 0;
        for (QTreeWidgetItemIterator it(window_.LeftTree()); *it; ++it) ++folders;
        session_.Totals().FoundFolders = folders;
        const QString totals = ScanWindow::TotalsText(session_.Totals().FoundBytes,
                                                      int(session_.Totals().FoundFiles.load()), int(folders));
        window_.ListModes().NormalTotalsText = totals;
        window_.ShowListTotals(totals);

        window_.ShowInfoButton()->setEnabled(true);
        window_.HideInfoButton()->setEnabled(true);
        window_.ShowInfoButton()->hide();
        window_.HideInfoButton()->show();
        for (QPushButton* b : window_.ToolBar().ViewButtons()) {
            b->setEnabled(true);
            b->show();
            b->setChecked(b == window_.ToolBar().DetailsViewButton());
        }
        window_.Views().SetActive(ResultsViews::View::Details);
    });
}

// ---- Back and close ----

int ScanLifeCycle::AskToSaveScan()
{
    QMessageBox box(QMessageBox::Warning, kProductTitle, tr("Save Scan Information?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &window_);
    box.setInformativeText(tr("Click Yes if you wish to resume recovery at a later stage."));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec();
}

void ScanLifeCycle::OnBack()
{
    // Freeing the store under a running saver would crash it or spoil the
    // files it writes.
    if (GlobalApp::WorkerRunning) return;
    SaveWindowGeometry();
    if (!scanSaved_) {
        const int answer = AskToSaveScan();
        if (answer == QMessageBox::Yes) {
            if (!WriteScanInformation()) return;
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    // A sound or movie must not play on behind the home window.
    window_.StopMovieView();
    window_.FreeAllItems();
    GlobalApp::ResultsWindowActive = false;
    window_.hide();
    emit window_.OnGoBack();
}

bool ScanLifeCycle::MayClose()
{
    if (GlobalApp::ViewFilling) return false;
    if (GlobalApp::WorkerRunning) {
        exitWarningShown_ = true;
        if (GlobalApp::SavingRunning) window_.Saving().ProgressDialog()->show();
        exitWarningBox_->exec();
        exitWarningShown_ = false;
        return false;
    }
    if (!scanSaved_) {
        const int answer = AskToSaveScan();
        if (answer == QMessageBox::Yes) {
            if (!WriteScanInformation()) return false;
            scanSaved_ = true;
            return true;
        }
        return answer == QMessageBox::No;
    }
    QMessageBox box(QMessageBox::Warning, kProductTitle, tr("Do you want to close Kestrin Vorlane \nPhoto Recovery? "),
                    QMessageBox::Yes | QMessageBox::No, &window_);
    return box.exec() == QMessageBox::Yes;
}
