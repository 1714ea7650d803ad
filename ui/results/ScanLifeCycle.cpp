// The results window around a running scan: the start panels, the progress
// and status lines, the stop question, the end of a scan (browsing, or back
// when nothing was found), Back, close and the help page. Every slot here
// runs on the GUI thread; the workers' signals arrive queued.

#include "ui/results/ScanResults.h"

#include "resume/SaveScan.h"
#include "resume/ScanInformationFile.h"

#include "app/shared/GlobalApp.h"
#include "ui/results/ResultsViews.h"
#include "app/shared/LinkActions.h"
#include "app/shared/SettingsStores.h"
#include "devices/DriveRecord.h"
#include "devices/SizeText.h"
#include "platform/Source.h"
#include "ui/results/MsgInfoDlg.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"

#include <QFileInfo>
#include <QFileDialog>
#include <QDateTime>
#include <QDir>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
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

QString ScanResults::TotalsText(quint64 bytes, int files, int folders)
{
    return ::TotalsText(bytes, uint64_t(std::max(files, 0)), uint64_t(std::max(folders, 0)));
}

bool ScanResults::WriteScanInformation()
{
    // Tests answer for the dialog and the file.
    if (WriteScanInformationAnswer) return WriteScanInformationAnswer(*this);
    const QString proposed = QDir(QDir::homePath()).filePath(savescan::ProposedScanFileName(QDateTime::currentDateTime()));
    const QString path = QFileDialog::getSaveFileName(this, savescan::kCaption, proposed);
    if (path.isEmpty()) return false;
    // Never onto the scanned source: writing there could overwrite what is being recovered.
    const DriveRecord* scanned = session_.SourceDrive();
    if (!ResultsSaving::CheckRecoveryDestination(this, QFileInfo(path).absolutePath(), scanned)) return false;
    ScanInformationSource source;
    source.Drive = scanned;
    source.Store = store_;
    const ScanReaders& readers = session_.Readers();
    source.Fat = readers.Fat;
    source.ExFat = readers.ExFat;
    source.Ntfs = readers.Ntfs;
    QString error;
    if (!::WriteScanInformation(source, path, &error)) {
        QMessageBox::warning(this, savescan::kTitle, error);
        return false;
    }
    if (auto info = OpenInfoStore()) savescan::RememberScanFile(*info, path);
    GlobalApp::ScanSaved = true;
    QMessageBox::information(nullptr, savescan::kTitle, savescan::kSavedText);
    return true;
}

// ---- Drive information and the start panels ----

void ScanResults::ShowDriveInformation()
{
    if (!session_.HasSource()) return;
    const DriveRecord* drive = &session_.Drive();
    const bool image = IsImageKind(drive->Kind);
    if (drive->IsLogicalVolume || drive->Kind == kKindDrive)
        driveIconLabel_->setPixmap(QPixmap(QStringLiteral(":/images/Resources/img_DriveForResult.png")));
    else if (image)
        driveIconLabel_->setPixmap(QPixmap(QStringLiteral(":/images/img_ImageIcn.png"))
                                       .scaled(54, 54, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    QString name;
    DriveDetailsText.clear();
    const QString sizeText = FixedText(drive->SizeText.data(), drive->SizeText.size());
    if (drive->IsLogicalVolume) {
        name = drive->GetName();
        DriveDetailsText = tr("Drive Size: ") + sizeText + QStringLiteral(", ") + tr("File System: ") +
                           FixedText(drive->FsTag.data(), drive->FsTag.size());
    } else if (drive->Kind == kKindDrive) {
        name = drive->GetName();
        DriveDetailsText = tr("Drive Size: ") + sizeText;
    } else if (image) {
        name = drive->GetDevicePath().section(QLatin1Char('/'), -1);
        DriveDetailsText = tr("Drive Size: ") + SizeToText(int64_t(std::min<uint64_t>(drive->SizeBytes, INT64_MAX)));
    }
    DriveNameText = QFontMetrics(driveTextLabel_->font()).elidedText(name, Qt::ElideMiddle, 230);
    // Names come from disk: escaped, so that no markup in them is obeyed.
    driveTextLabel_->setText(
        QStringLiteral("<html><body style=\"font-family:'Lucida Grande'; font-size:12pt;\">"
                       "<p style=\"margin:0px;\"><span style=\"font-size:14pt; font-weight:600; color:#333333;\">%1"
                       "</span></p><p style=\"margin:0px;\"><span style=\"color:#333333;\">%2</span></p></body></html>")
            .arg(DriveNameText.toHtmlEscaped(), DriveDetailsText.toHtmlEscaped()));
}

void ScanResults::OnInitialSettings()
{
    EnableCommandButtons(false);
    ShowScanStartPanel();
}

void ScanResults::ShowScanStartPanel()
{
    scanHeadingLabel_->setText(
        QStringLiteral("<html><body style=\"font-family:'Lucida Grande';\">"
                       "<p style=\"margin:0px;\"><span style=\"font-size:13pt; font-weight:600;\">%1</span></p>"
                       "<p style=\"margin:0px;\"><span style=\"font-size:12pt;\">%2</span></p></body></html>")
            .arg(tr("Kestrin Vorlane Voroz Adorirez is looking for your multimedia files."),
                 tr("This may take some time, depending upon the size &amp; condition of your storage device.")));
    QPalette palette = scanHeadingLabel_->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, QColor(50, 50, 50));
        palette.setColor(QPalette::Inactive, role, QColor(50, 50, 50));
        palette.setColor(QPalette::Disabled, role, QColor(118, 116, 108));
    }
    scanHeadingLabel_->setPalette(palette);
    scanHeadingLabel_->setAutoFillBackground(true);

    progress_->ShowStartLines(
        tr("Drive Information:") + Blanks(18) + DriveNameText + QStringLiteral(", ") + DriveDetailsText,
        GlobalApp::WholeRangeSelected);

    for (QWidget* w : std::initializer_list<QWidget*>{smallInfoIcon_, smallInfoSpacer_, driveIconLabel_,
                                                      driveTextLabel_})
        w->hide();
    showInfoButton_->show();
    hideInfoButton_->hide();
    showInfoButton_->setEnabled(false);
    hideInfoButton_->setEnabled(false);
}

void ScanResults::OnSourceResumed(const DriveRecord& drive)
{
    // This window's source only: the home and setup windows keep their own choice.
    session_.SetSource(drive);
    emit ResumedSourceApplied();
}

void ScanResults::OnResumeRecoveryInitialSettings()
{
    OnInitialSettings();
    ShowDriveInformation();
    progress_->ShowInsertingStatus();
}

// ---- Stop ----

void ScanResults::StopMessage()
{
    // Made once, hidden, shown when needed.
    auto warning = [this](const QString& text, const QString& informative) {
        auto* box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::NoButton, this);
        box->setInformativeText(informative);
        box->hide();
        return box;
    };
    GlobalApp::StopQuestionShown = false;
    stopQuestionBox_ = warning(tr("Scan cannot be resumed from the current stage."),
                               tr("Do you want to abort the current Scan?"));
    stopYesButton_ = stopQuestionBox_->addButton(QMessageBox::Yes);
    stopNoButton_ = stopQuestionBox_->addButton(QMessageBox::No);
    GlobalApp::ExitWarningShown = false;
    exitWarningBox_ = warning(tr("Application Running."), tr("Please halt the current process to Exit."));
    exitOkButton_ = exitWarningBox_->addButton(QMessageBox::Ok);
}

void ScanResults::StopRunningScans()
{
    // Each running worker's own stop; none of them takes a lock on the way.
    for (FsScanThread* scan : std::initializer_list<FsScanThread*>{&fatThread_, &exFatThread_, &ntfsThread_})
        if (scan->isRunning()) scan->RequestStop();
    if (rawThread_.isRunning()) rawThread_.RequestStop();
    if (volumeThread_.isRunning()) volumeThread_.RequestStop();
    if (resumeThread_.isRunning()) resumeThread_.RequestStop();
    if (saving_->Thread().isRunning()) saving_->Thread().RequestStop();
    previewThread_.RequestStop();
    copyStop_.Request();
    mediaCopy_.StopCopy();
}

void ScanResults::OnStop()
{
    GlobalApp::StopQuestionShown = true;
    stopQuestionBox_->exec();
    QAbstractButton* answer = stopQuestionBox_->clickedButton();
    if (answer == stopYesButton_) {
        GlobalApp::StopQuestionShown = false;
        StopRunningScans();
        HideProgressPanel();
    } else if (answer == stopNoButton_) {
        GlobalApp::StopQuestionShown = false;
    }
    // Otherwise the box was closed by the end of the scan: nothing more.
}

void ScanResults::HideProgressPanel()
{
    progress_->Bar()->hide();
    for (QLabel* line : StatusLines()) line->hide();
    cancelScanButton_->hide();
    for (QPushButton* b : toolBar_->ViewButtons())
        b->setEnabled(false);
}

void ScanResults::OnRawRecoveryWidgetHide()
{
    recoverButton_->setEnabled(true);
    recoverButton_->show();
    HideProgressPanel();
}

// ---- End of a scan ----

void ScanResults::SaveWindowGeometry()
{
    OpenGeometryStore()->setValue(QStringLiteral("geometry"), saveGeometry());
}

bool ScanResults::AnythingFound()
{
    // Folders still waiting for their left-tree item count too.
    ProcessFolderNotices();
    return leftTree_->topLevelItemCount() > 0;
}

void ScanResults::LeaveWindow()
{
    GlobalApp::ResultsWindowActive = false;
    hide();
    emit OnGoBack();
}

void ScanResults::OnScanReadErrors(quint64 count) { unreadableSectors_ = count; }

void ScanResults::ReportReadErrors(bool wait)
{
    if (unreadableSectors_ == 0 || readErrorsReported_) return;
    readErrorsReported_ = true;
    auto* box = new QMessageBox(QMessageBox::Warning, kProductTitle,
                                tr("\nSome sectors of the source could not be read."), QMessageBox::Ok, this);
    box->setInformativeText(tr("%1 unreadable sector(s) were skipped; files that lie in them may be incomplete or "
                               "missing.")
                                .arg(unreadableSectors_));
    if (wait) {
        box->exec();
        delete box;
        return;
    }
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->open();
}

void ScanResults::OnCompleteProcess()
{
    if (!AnythingFound()) return;
    // Not run in a loop of its own: the window keeps handling signals. Owned by
    // the window, so a window closed before the note goes takes it along.
    auto* done = new MsgInfoDlg(this);
    done->setWindowModality(Qt::ApplicationModal);
    connect(done, &QDialog::finished, done, &QObject::deleteLater);
    done->show();
    ReportReadErrors(false);
}

void ScanResults::OnAbortProcess()
{
    SaveWindowGeometry();
    const bool found = AnythingFound();
    if (!found) previewLabel_->clear();
    QMessageBox box(QMessageBox::Information, QString(), tr("\nScan aborted."), QMessageBox::Ok, this);
    box.exec();
    // The scan is over; its stop must not cut what the user previews next.
    copyStop_.Reset();
    ReportReadErrors(true);
    if (!found) LeaveWindow();
}

namespace {

// Why the scanned drive gave no bytes at all; empty when its first sector
// reads (the scan then really found nothing).
QString SourceReadProblem(const DriveRecord* drive)
{
    if (!drive || GlobalApp::ResumedScan) return {};
    const std::string path = drive->GetDevicePath().toStdString();
    errno = 0;
    const std::unique_ptr<FileSource> source = FileSource::Open(path);
    if (!source) return QString::fromLocal8Bit(std::strerror(errno ? errno : ENOENT));
    std::vector<uint8_t> sector(drive->SectorSize ? drive->SectorSize : 512);
    errno = 0;
    if (source->ReadAt(0, sector.data(), sector.size()) >= 0) return {};
    return errno ? QString::fromLocal8Bit(std::strerror(errno)) : ScanResults::tr("no sector could be read");
}

} // namespace

void ScanResults::SetIfNothingFound()
{
    SaveWindowGeometry();
    if (AnythingFound()) return;
    previewLabel_->clear();
    totalsLabel_->clear();
    if (GlobalApp::StopQuestionShown) {
        stopQuestionBox_->hide();
        GlobalApp::StopQuestionShown = false;
    }
    if (GlobalApp::ExitWarningShown) {
        exitWarningBox_->hide();
        GlobalApp::ExitWarningShown = false;
    }
    // A drive that could not be opened or read is no drive with nothing on it.
    const DriveRecord* scanned = session_.SourceDrive();
    const QString problem = SourceReadProblem(scanned);
    QMessageBox box(problem.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, kProductTitle,
                    problem.isEmpty() ? tr("\nNo Data Found !") : tr("\nThe drive could not be read."),
                    QMessageBox::Ok, this);
    if (!problem.isEmpty())
        box.setInformativeText(tr("%1 (%2)").arg(scanned->GetDevicePath(), problem));
    box.exec();
    ReportReadErrors(true);
    LeaveWindow();
}

void ScanResults::SetIfNothingOnAbort()
{
    SaveWindowGeometry();
    if (AnythingFound()) return;
    previewLabel_->clear();
    LeaveWindow();
}

void ScanResults::HideMacFileProgressWidget(QString)
{
    // The text of the signal is not used: the totals are the window's own.
    smallInfoIcon_->hide();
    smallInfoSpacer_->hide();
    driveIconLabel_->show();
    driveTextLabel_->show();
    previewArea_->hide();
    progressPanel_->hide();
    scanLine_->hide();
    if (rightColumnLayout_->indexOf(viewsFrame_) < 0) rightColumnLayout_->addWidget(viewsFrame_, 0);
    viewsFrame_->show();
    previewFrame_->show();
    EnableCommandButtons(true);
    recoverButton_->show();

    ProcessFolderNotices();
    uint32_t folders = 0;
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it) ++folders;
    session_.Totals().FoundFolders = folders;
    const QString totals =
        TotalsText(session_.Totals().FoundBytes, int(session_.Totals().FoundFiles.load()), int(folders));
    listModes_->NormalTotalsText = totals;
    ShowListTotals(totals);

    showInfoButton_->setEnabled(true);
    hideInfoButton_->setEnabled(true);
    showInfoButton_->hide();
    hideInfoButton_->show();
    for (QPushButton* b : toolBar_->ViewButtons()) {
        b->setEnabled(true);
        b->show();
        b->setChecked(b == toolBar_->DetailsViewButton());
    }
    views_->SetActive(ResultsViews::View::Details);
}

// ---- Back, close, help ----

int ScanResults::AskToSaveScan()
{
    QMessageBox box(QMessageBox::Warning, kProductTitle, tr("Save Scan Information?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Click Yes if you wish to resume recovery at a later stage."));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec();
}

void ScanResults::OnBack()
{
    // Freeing the store under a running saver would crash it or spoil the
    // files it writes.
    if (GlobalApp::WorkerRunning) return;
    SaveWindowGeometry();
    if (!GlobalApp::ScanSaved) {
        const int answer = AskToSaveScan();
        if (answer == QMessageBox::Yes) {
            if (!WriteScanInformation()) return;
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    // A sound or movie must not play on behind the home window.
    RemoveMovieView();
    FreeAllItems();
    GlobalApp::ResultsWindowActive = false;
    hide();
    emit OnGoBack();
}

void ScanResults::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (GlobalApp::ViewFilling) return;
    if (GlobalApp::WorkerRunning) {
        GlobalApp::ExitWarningShown = true;
        if (GlobalApp::SavingRunning) saving_->ProgressDialog()->show();
        exitWarningBox_->exec();
        GlobalApp::ExitWarningShown = false;
        return;
    }
    if (!GlobalApp::ScanSaved) {
        const int answer = AskToSaveScan();
        if (answer == QMessageBox::Yes) {
            if (!WriteScanInformation()) return;
            GlobalApp::ScanSaved = true;
        } else if (answer != QMessageBox::No) {
            return;
        }
        RemoveMovieView();
        event->accept();
        return;
    }
    QMessageBox box(QMessageBox::Warning, kProductTitle, tr("Do you want to close Kestrin Vorlane \nPhoto Recovery? "),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() == QMessageBox::Yes) {
        RemoveMovieView();
        event->accept();
    }
}

void ScanResults::OnStepChange(int value)
{
    if (GlobalApp::ViewFilling || value == 0) return;
    if (!OpenInfoStore()->value(QStringLiteral("ShowThumbPreview"), false).toBool()) return;
    // After the scroll event: the thumbnail pass of the preview code.
    QTimer::singleShot(0, this, SLOT(OnVerticalSliderChangedThread()));
}
