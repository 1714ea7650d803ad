/*
 * Takes the checked items of a scan from the Recover command to files in a chosen folder, and
 * reports how the run went. The marks of the list mode in use are counted, a destination is picked
 * and checked against the source drive, for writing and for space, and then the progress dialog is
 * shown and the saver thread started. The thread reads the session's store and readers and the
 * global flags through pointers given once at construction. Its signals come back to the slots
 * here, which move the bars, write the log and show one closing summary. The dialog's confirmed
 * stop only sends the thread a request.
 */
#include "ui/results/ResultsSaving.h"

#include "app/shared/FileDialogOptions.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkOpener.h"
#include "session/ScanSession.h"
#include "devices/DriveRecord.h"
#include "devices/DriveStores.h"
#include "platform/DestinationDevice.h"
#include "platform/MountTable.h"
#include "save/FileSaver.h"
#include "store/FoundItemStore.h"
#include "ui/results/QSavingProgress.h"
#include "ui_SavingProgressDlg.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <cstring>

namespace {

QString Title() { return ResultsSaving::tr("Kestrin Vorlane Voroz Adorirez"); }

// Blocks until the user answers, so callers can simply return after it.
void WarningBox(QWidget* parent, const QString& text, const QString& info)
{
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, parent);
    box.setInformativeText(info);
    box.exec();
}

// The code byte of a list mode marks the item for saving.
bool Marked(const FoundFileInfo& f, int mode)
{
    // Each list mode has its own check byte, so an item checked in one list may be unmarked in
    // another. Partly checked counts as marked. In mode 3 an item must also match the filter: one
    // still checked there from before, with MatchesFilter false, is not counted. An unknown mode
    // marks nothing.
    switch (mode) {
    case 1: return f.NormalListCheck == kChecked || f.NormalListCheck == kPartlyChecked;
    case 2: return f.FileListCheck == kChecked || f.FileListCheck == kPartlyChecked;
    case 3: return f.MatchesFilter && (f.FilteredListCheck == kChecked || f.FilteredListCheck == kPartlyChecked);
    default: return false;
    }
}

// The home of the user who started the program through sudo or pkexec,
// else the running user's own.
QString StartFolder()
{
    // Under sudo or pkexec the running user's home can be root's, which is seldom where the files
    // are wanted. An invoking user without a recorded home falls through to the running user's.
    if (const auto user = FindInvokingUser(LaunchContext::Current()); user && !user->Home.isEmpty()) return user->Home;
    return QDir::homePath();
}

QString ChooseDestination(QWidget* parent)
{
    const QString title = ResultsSaving::tr("Open Directory");
    // When set, ChooseFolder answers in place of the system dialog. An empty answer means that no
    // folder was chosen, and both callers then stop without a message.
    if (ResultsSaving::ChooseFolder) return ResultsSaving::ChooseFolder(parent, title, StartFolder());
    return QFileDialog::getExistingDirectory(parent, title, StartFolder(), QFileDialog::ShowDirsOnly | kPickerOptions);
}

void RunningBox(QWidget* parent)
{
    QMessageBox box(QMessageBox::Information, Title(),
                    ResultsSaving::tr("\nApplication Running !!\nPlease halt the current process to Exit."),
                    QMessageBox::Ok, parent);
    box.exec();
}

// Cuts the text to the label's width at this moment, in the middle, so that the start and the end
// of a path stay readable. A later resize does not cut it anew.
void SetElided(QLabel* label, const QString& text)
{
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width()));
}

}  // namespace

ResultsSaving::ResultsSaving(ScanSession& session, QWidget* window, const int32_t& listMode)
    : QObject(nullptr), session_(session), window_(window), listMode_(listMode), dialog_(new QSavingProgress(window))
{
    dialog_->hide();
    thread_.SetStore(&session_.Store());
    // These are addresses, not values: the saver sees the flags as they stand when it reads them.
    // What they point to must therefore last until the destructor has joined the thread.
    SavingShared shared;
    shared.WorkerRunning = &GlobalApp::WorkerRunning;
    shared.SavingRunning = &GlobalApp::SavingRunning;
    shared.CdRawMode = &GlobalApp::CdRawMode;
    shared.ListMode = &listMode_;
    // The session's readers, fixed for its life.
    const ScanReaders& readers = session_.Readers();
    shared.Fat = &readers.Fat;
    shared.ExFat = &readers.ExFat;
    shared.Ntfs = &readers.Ntfs;
    thread_.SetShared(shared);
    connect(&thread_, &QSavingFilesThread::FileSavingStart, this, &ResultsSaving::OnFileSavingStart);
    connect(&thread_, &QSavingFilesThread::SetSectorReadLabel, this, &ResultsSaving::SavingFilesSectorRead);
    connect(&thread_, &QSavingFilesThread::SavingProgress, this, &ResultsSaving::OnSavingProgress);
    connect(&thread_, &QSavingFilesThread::SavingFinish, this, &ResultsSaving::OnSavingFinish);
    connect(&thread_, &QSavingFilesThread::CreateSavingFilesLog, this, &ResultsSaving::OnSavingLog);
    connect(&thread_, &QSavingFilesThread::TotalFilesRecovered, this, &ResultsSaving::OnSavingLog);
    // The run's end box is the summary's: one box, whatever the run met.
    connect(&thread_, &QSavingFilesThread::RunSummary, this, &ResultsSaving::ShowRunSummary);
    // Only a request: the run ends in its own time and still reports through the signals above.
    connect(dialog_, &QSavingProgress::StopConfirmed, this, [this] { thread_.RequestStop(); });
}

ResultsSaving::~ResultsSaving()
{
    // The request must come first, or the wait would last for the whole remaining run.
    thread_.RequestStop();
    thread_.wait();
}

// ---- Start ----

std::pair<int, uint64_t> ResultsSaving::CountCheckedItems() const
{
    // Read once, so that the whole count goes by a single list mode.
    const int mode = listMode_;
    int n = 0;
    uint64_t bytes = 0;
    // An id can come up more than once in ItemIds, and is counted at its first place only. Ids 7,
    // 7 and 9, marked and of 100 and 50 bytes, give 2 items and 150 bytes, not 3 and 250.
    QSet<int64_t> seen;
    for (int64_t id : session_.Store().ItemIds()) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        const FoundFileInfo* f = session_.Store().Item(id);
        if (!f || !Marked(*f, mode)) continue;
        ++n;
        bytes += f->Size;
    }
    // The count becomes the main bar's maximum, and the bytes the space asked of the destination.
    return {n, bytes};
}

bool ResultsSaving::MayStart()
{
    // Refuses silently while a view fills or a media preview runs; a running worker is told in a
    // box. OnRecover asks this, while StartSavingChecked and RecoverSelection do not ask it
    // themselves.
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return false;
    if (GlobalApp::WorkerRunning) {
        RunningBox(window_);
        return false;
    }
    return true;
}

void ResultsSaving::OnRecover()
{
    if (MayStart()) StartSavingChecked();
}

void ResultsSaving::StartSavingChecked()
{
    const auto [n, needed] = CountCheckedItems();
    // Tested before the folder is asked for, so nobody picks a destination for nothing.
    if (n == 0) {
        WarningBox(window_, tr("Select data for recovery."),
                   tr("Select files/folders in the scan result, that you wish to recover."));
        return;
    }
    const QString destination = ChooseDestination(window_);
    if (destination.isEmpty()) return;
    StartSavingTo(destination, n, needed);
}

void ResultsSaving::RecoverSelection(const std::function<void()>& markSelection)
{
    const QString destination = ChooseDestination(window_);
    if (destination.isEmpty()) return;
    // The marks are set only after a folder was chosen, so cancelling leaves the user's checks as
    // they were. The count has to follow, since it reads those marks. An empty function would
    // throw here.
    markSelection();
    const auto [n, needed] = CountCheckedItems();
    StartSavingTo(destination, n, needed);
}

// The checks of a chosen folder, then the dialog and the saver.
void ResultsSaving::StartSavingTo(const QString& destination, int n, uint64_t needed)
{
    // Null when the session has no source drive; the relation check then passes and the saver gets
    // an empty device path. The checks run in order, and the first refusal ends the start before
    // the dialog shows.
    const DriveRecord* source = session_.SourceDrive();
    if (!CheckRecoveryDestination(window_, destination, source)) return;
    // A read-only, full or refused folder is told before anything starts.
    if (!CheckDestinationWritable(window_, destination)) return;
    // Unlike the two checks before it, this one shows no box itself, so the message is given here.
    if (!CheckDestinationSpace(destination, needed)) {
        WarningBox(window_, tr("Insufficient space at destination."),
                   tr("Sufficient space to save data is not available at destination. Please select "
                      "another destination. "));
        return;
    }
    // Comes before the thread starts, so the bars are reset and have their maximum when the first
    // signal arrives.
    ShowSavingProgress(n);
    // The scan's own source and handle, whatever the other windows have selected since.
    thread_.Start(source ? source->GetDevicePath() : QString(), destination, 0, source);
}

// ---- Destination ----

bool ResultsSaving::CheckRecoveryDestination(QWidget* parent, const QString& destination, const DriveRecord* source)
{
    if (!source) return true;
    // Compared by the stores below both: a loop device's file and the other
    // loop devices over it, a partition's disk, what a FUSE server writes to.
    const DestinationVerdict v =
        CheckDestination(StoresOfDrive(*source), QFile::encodeName(destination).toStdString(), MountTable::Load());
    // The one relation that passes without a box. The same volume and an unknown relation are
    // refused outright; what is left, another volume on the source's drive, is put to the user.
    if (v.Relation == DestinationRelation::Elsewhere) return true;
    if (v.Relation == DestinationRelation::SameVolume) {
        WarningBox(parent, tr("Source and destination volume are same."),
                   tr("This will lead to data loss. Please select another location as destination."));
        return false;
    }
    // Not knowing counts as a refusal, since writing might overwrite the very data to be
    // recovered.
    if (v.Relation == DestinationRelation::Unknown) {
        WarningBox(parent, tr("The destination cannot be checked."),
                   tr("Whether writing there would overwrite the source cannot be told: %1. Please select another "
                      "location as destination.")
                       .arg(QString::fromStdString(v.Why)));
        return false;
    }
    QMessageBox box(QMessageBox::Warning, QString(),
                    tr("The destination you have chosen is on the same source drive as source."), QMessageBox::NoButton,
                    parent);
    box.setInformativeText(tr("Writing to a volume in the same drive is not recommended if the drive or its "
                              "filesystem is damaged. Doing this could cause data loss."));
    box.addButton(tr("Proceed Anyway"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Enter, Esc and closing the box all
    // decline. The last line takes any button but Cancel as consent and so relies on a close being
    // reported as Cancel.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() != cancel;
}

bool ResultsSaving::CheckDestinationWritable(QWidget* parent, const QString& destination)
{
    // Zero means writable; any other value is an error number that strerror can put into words, in
    // the locale's encoding.
    const int error = FileSaver::DestinationWriteError(destination);
    if (error == 0) return true;
    // Both texts go in through a single arg call, so a folder whose name holds "%2" is not taken
    // for a placeholder.
    WarningBox(parent, tr("The destination cannot be written."),
               tr("No file can be made in %1: %2. Please select another destination.")
                   .arg(destination, QString::fromLocal8Bit(std::strerror(error))));
    return false;
}

uint64_t ResultsSaving::GetVolumeFreeSpace(const QString& folder) { return FreeBytesAt(folder.toStdString()); }

bool ResultsSaving::CheckDestinationSpace(const QString& destination, uint64_t needed)
{
    // With nothing to store, the free space is not even asked for. Otherwise an exact fit passes:
    // 4096 bytes needed go into 4096 free, but not into 4095.
    if (needed == 0) return true;
    return GetVolumeFreeSpace(destination) >= needed;
}

// ---- The dialog and the run ----

void ResultsSaving::ShowSavingProgress(int n)
{
    Ui::SavingProgressDlg* f = dialog_->Form();
    f->prgMsg1->clear();
    f->prgMsg2->clear();
    f->prgMsg3->clear();
    f->prgBarTemp->reset();
    f->prgBarTemp->show();
    f->prgBarMain->reset();
    f->stopBtn->setEnabled(true);
    // The main bar counts items and the other one percent: with n = 12, a count of 3 fills a
    // quarter of the main bar.
    f->prgBarMain->setMaximum(n);
    f->prgBarTemp->setMaximum(100);
    if (const DriveRecord* r = session_.SourceDrive()) {
        QString picture;
        if (r->IsVolume() || r->Kind == kKindDrive)
            picture = QStringLiteral(":/images/Resources/img_DriveForResult.png");
        else if (r->IsImage()) picture = QStringLiteral(":/images/img_ImageIcn.png");
        // A source of another kind, or none, leaves the label's present picture alone.
        if (!picture.isEmpty())
            f->PixmapLabel->setPixmap(
                QIcon(picture).pixmap(60, 60).scaled(60, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    emit ProgressShown();
    // Window-modal: no check may change while the run reads them.
    dialog_->setWindowModality(Qt::WindowModal);
    // show() does not block, so StartSavingTo goes on to start the thread behind the dialog.
    dialog_->show();
}

void ResultsSaving::OnFileSavingStart(QString folder)
{
    if (!dialog_) return;
    Ui::SavingProgressDlg* f = dialog_->Form();
    f->prgBarTemp->reset();
    f->prgBarTemp->setMaximum(100);
    SetElided(f->prgMsg2, tr("Saving Files in ") + folder);
}

void ResultsSaving::SavingFilesSectorRead(QString name, ulong count)
{
    if (!dialog_) return;
    Ui::SavingProgressDlg* f = dialog_->Form();
    // Clamped before the cast, since a large count would turn negative: 3,000,000,000 becomes
    // 2,147,483,647 rather than -1,294,967,296. QProgressBar ignores a value past its maximum, so
    // such a count leaves the bar where it was.
    f->prgBarMain->setValue(int(std::min<ulong>(count, ulong(INT32_MAX))));
    f->prgMsg1->setText(tr("Saving File(s)... "));
    SetElided(f->prgMsg3, name);
}

void ResultsSaving::OnSavingProgress(int value)
{
    if (dialog_) dialog_->Form()->prgBarTemp->setValue(value);
}

void ResultsSaving::OnSavingFinish()
{
    if (!dialog_) return;
    // Fills the bar even if the last progress reported was lower. The dialog is not hidden by this
    // slot.
    dialog_->Form()->prgBarTemp->setValue(100);
    dialog_->Form()->prgMsg2->clear();
}

void ResultsSaving::OnSavingLog(QString first, QString event, QString third)
{
    QStringList parts;
    // Empty parts are left out so that no double blanks appear: "a", "" and "c" give "a c".
    for (const QString& p : {first, event, third})
        if (!p.isEmpty()) parts << p;
    Log << parts.join(QLatin1Char(' '));
}

QString ResultsSaving::CountsText(const SavingSummary& s)
{
    return tr("%1 file(s) written, %2 failed, %3 skipped").arg(s.Written).arg(s.Failed).arg(s.Skipped);
}

void ResultsSaving::ShowRunSummary(const SavingSummary& s)
{
    const QString counts = CountsText(s);
    QString text;
    QStringList info;
    QMessageBox::Icon icon = QMessageBox::Information;
    // Failures outrank a stop: a run that was stopped after 2 failures tells of the 2 failures,
    // not of the stop.
    if (s.Failed) {
        icon = QMessageBox::Warning;
        text = tr("%1 of the checked file(s) could not be recovered.").arg(s.Failed);
    } else if (s.Stopped) {
        text = tr("Recovery stopped.");
    } else {
        text = tr("Recovery completed.");
    }
    // The folder is named only when something was written. Written 0, Failed 2 and Skipped 1 give
    // "0 file(s) written, 2 failed, 1 skipped." and no folder.
    info << (s.Written ? tr("%1, in %2.").arg(counts, s.Folder) : counts + QLatin1Char('.'));
    if (!s.DestinationError.isEmpty()) info << tr("The destination cannot be opened: %1.").arg(s.DestinationError);
    if (!s.Problems.isEmpty()) {
        constexpr qsizetype kShown = 5;
        QStringList shown = s.Problems.mid(0, kShown);
        // The pointer to the log is added when the list is cut, as with 7 problems of which 5 are
        // shown, or when it is shorter than the run's losses: 3 problems against 3 failed and 2
        // skipped, since 3 < 5.
        if (s.Problems.size() > kShown || uint32_t(s.Problems.size()) < s.Failed + s.Skipped)
            shown << tr("(the saving log names every one)");
        info << shown.join(QLatin1Char('\n'));
    }
    if (s.Failed)
        info << tr("The files that could not be recovered stay checked, so that they can be saved elsewhere.");
    // Not blocking: the window's end of saving goes on behind it.
    auto* box = new QMessageBox(icon, Title(), text, QMessageBox::Ok, window_);
    box->setInformativeText(info.join(QStringLiteral("\n\n")));
    // open() returns at once, so the box lives on the heap and deletes itself when closed; a local
    // one would vanish with this call.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

int ResultsSaving::InfoTextLength(const QByteArray& text)
{
    // constData() ends in a NUL past size(), as the fixed field would.
    const char* p = text.constData();
    // The added 1 lets the loop reach the closing NUL, which the result counts: "abc" gives 4 and
    // an empty text 1. A NUL inside ends the text early, so "ab", NUL, "cd" gives 3.
    const int limit = int(std::min<qsizetype>(text.size() + 1, 32));
    for (int i = 0; i < limit; ++i)
        if (p[i] == 0) return i + 1;
    // Reached when the first 32 bytes hold no NUL: a text of 40 characters gives 32, with no
    // terminator counted.
    return limit;
}
