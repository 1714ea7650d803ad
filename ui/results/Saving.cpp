// Recover: counting the marked items, the destination folder and its
// checks, the saving dialog, and the window's state when saving ends.
#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/LinkOpener.h"
#include "devices/DriveRecord.h"
#include "platform/DestinationDevice.h"
#include "platform/MountTable.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "ui_SavingProgressDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

QString Title() { return ScanResults::tr("Kestrin Vorlane Voroz Adorirez"); }

void WarningBox(QWidget* parent, const QString& text, const QString& info)
{
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, parent);
    box.setInformativeText(info);
    box.exec();
}

// The code byte of a list mode marks the item for saving.
bool Marked(const FoundFileInfo& f, int mode)
{
    switch (mode) {
    case 1: return f.NormalListCheck == kChecked || f.NormalListCheck == kPartlyChecked;
    case 2: return f.FileListCheck == kChecked || f.FileListCheck == kPartlyChecked;
    case 3: return f.MatchesFilter && (f.FilteredListCheck == kChecked || f.FilteredListCheck == kPartlyChecked);
    default: return false;
    }
}

std::string BaseName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return (slash < 0 ? path : path.mid(slash + 1)).toStdString();
}

QString PhysicalPath(const DriveRecord& r)
{
    const auto& p = r.PhysicalDevicePath;
    qsizetype n = 0;
    while (n < qsizetype(p.size()) && p[size_t(n)]) ++n;
    return QString::fromUtf16(p.data(), n);
}

// The scanned record as block devices: a volume is its own node on its
// disk (an opened LUKS volume the dm node, on the disk of the encrypted
// partition); a whole disk is its node. A source that is no /dev node is
// an image file.
SourceDevices DevicesOf(const DriveRecord& r)
{
    SourceDevices s;
    const QString device = r.GetDevicePath();
    s.IsImage = r.IsImage() || !device.startsWith(QLatin1String("/dev/"));
    s.IsVolume = r.IsVolume();
    if (!s.IsVolume) {
        s.Name = s.Disk = BaseName(device);
        return s;
    }
    s.Name = r.GetBsdName().toStdString();
    const QString physical = PhysicalPath(r);
    s.Disk = BaseName(r.IsUnlocked && !physical.isEmpty() ? physical : device);
    if (s.Name.empty()) s.Name = s.Disk;
    return s;
}

// The home of the user who started the program through sudo or pkexec,
// else the running user's own.
QString StartFolder()
{
    if (const auto user = FindInvokingUser(LaunchContext::Current()); user && !user->Home.isEmpty()) return user->Home;
    return QDir::homePath();
}

QString ChooseDestination(QWidget* parent)
{
    const QString title = ScanResults::tr("Open Directory");
    if (ScanResults::ChooseFolder) return ScanResults::ChooseFolder(parent, title, StartFolder());
    return QFileDialog::getExistingDirectory(parent, title, StartFolder(), QFileDialog::ShowDirsOnly);
}

void RunningBox(QWidget* parent)
{
    QMessageBox box(QMessageBox::Information, Title(),
                    ScanResults::tr("\nApplication Running !!\nPlease halt the current process to Exit."),
                    QMessageBox::Ok, parent);
    box.exec();
}

// The checks of a chosen folder, then the dialog and the saver.
void StartSavingTo(ScanResults& w, const QString& destination, int n, uint64_t needed)
{
    if (!w.CheckRecoveryDestination(&w, destination, g_selectedDrive)) return;
    if (!w.CheckDestinationSpace(destination, needed)) {
        WarningBox(&w, ScanResults::tr("Insufficient space at destination."),
                   ScanResults::tr("Sufficient space to save data is not available at destination. Please select "
                                   "another destination. "));
        return;
    }
    w.ShowSavingProgress(n);
    w.SavingThread().Start(g_selectedDrive ? g_selectedDrive->GetDevicePath() : QString(), destination, 0,
                           g_selectedDrive);
}

template <class F>
void ForEachTreeItem(QTreeWidget* tree, F&& f)
{
    if (!tree) return;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) f(*it);
}

}  // namespace

// ---- Start ----

std::pair<int, uint64_t> ScanResults::CountCheckedItems() const
{
    const int mode = GlobalApp::ListMode;
    int n = 0;
    uint64_t bytes = 0;
    QSet<int64_t> seen;
    for (int64_t id : store_->ItemIds()) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        const FoundFileInfo* f = store_->Item(id);
        if (!f || !Marked(*f, mode)) continue;
        ++n;
        bytes += f->Size;
    }
    return {n, bytes};
}

void ScanResults::OnRecover()
{
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return;
    if (GlobalApp::WorkerRunning) {
        RunningBox(this);
        return;
    }
    StartSavingChecked();
}

void ScanResults::StartSavingChecked()
{
    const auto [n, needed] = CountCheckedItems();
    if (n == 0) {
        WarningBox(this, tr("Select data for recovery."),
                   tr("Select files/folders in the scan result, that you wish to recover."));
        return;
    }
    const QString destination = ChooseDestination(this);
    if (destination.isEmpty()) return;
    StartSavingTo(*this, destination, n, needed);
}

void ScanResults::OnRecoverFilesOnRightClick()
{
    // The button's guard: a second start on a running saver would stop it.
    if (GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return;
    if (GlobalApp::WorkerRunning) {
        RunningBox(this);
        return;
    }
    QTreeWidgetItem* row = nullptr;
    QListWidgetItem* entry = nullptr;
    if (GlobalApp::DetailsViewActive || GlobalApp::CoverFlowViewActive) {
        for (QTreeWidgetItemIterator it(detailsView_); *it && !row; ++it)
            if ((*it)->isSelected()) row = *it;
    } else if (GlobalApp::ThumbViewActive || GlobalApp::ColumnViewActive) {
        for (int i = 0; i < listView_->count() && !entry; ++i)
            if (listView_->item(i)->isSelected()) entry = listView_->item(i);
    }
    if (!row && !entry) return;
    const QString destination = ChooseDestination(this);
    if (destination.isEmpty()) return;
    if (row) {
        row->setCheckState(0, Qt::Checked);
        CheckedRightTreeWidgetItem(row, 0);
    } else {
        entry->setCheckState(Qt::Checked);
        ListItemSelectionChanged(entry);
    }
    const auto [n, needed] = CountCheckedItems();
    StartSavingTo(*this, destination, n, needed);
}

// ---- Destination ----

bool ScanResults::CheckRecoveryDestination(QWidget* parent, const QString& destination, DriveRecord* source)
{
    if (!source) return true;
    const DestinationPlace place =
        PlaceOfDestination(DevicesOf(*source), destination.toStdString(), MountTable::Load());
    if (place == DestinationPlace::Elsewhere) return true;
    if (place == DestinationPlace::SameVolume) {
        WarningBox(parent, tr("Source and destination volume are same."),
                   tr("This will lead to data loss. Please select another location as destination."));
        return false;
    }
    QMessageBox box(QMessageBox::Warning, QString(),
                    tr("The destination you have chosen is on the same source drive as source."), QMessageBox::NoButton,
                    parent);
    box.setInformativeText(tr("Writing to a volume in the same drive is not recommended if the drive or its "
                              "filesystem is damaged. Doing this could cause data loss."));
    box.addButton(tr("Proceed Anyway"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() != cancel;
}

uint64_t ScanResults::GetVolumeFreeSpace(const QString& folder) { return FreeBytesAt(folder.toStdString()); }

bool ScanResults::CheckDestinationSpace(const QString& destination, uint64_t needed)
{
    if (needed == 0) return true;
    return GetVolumeFreeSpace(destination) >= needed;
}

// ---- The dialog ----

void ScanResults::ShowSavingProgress(int n)
{
    Ui::SavingProgressDlg* f = savingProgressDialog_->Form();
    f->prgMsg1->clear();
    f->prgMsg2->clear();
    f->prgMsg3->clear();
    f->prgBarTemp->reset();
    f->prgBarTemp->show();
    f->prgBarMain->reset();
    f->stopBtn->setEnabled(true);
    f->prgBarMain->setMaximum(n);
    f->prgBarTemp->setMaximum(100);
    if (const DriveRecord* r = g_selectedDrive) {
        QString picture;
        if (r->IsVolume() || r->Kind == kKindDrive) picture = QStringLiteral(":/images/Resources/img_DriveForResult.png");
        else if (r->IsImage()) picture = QStringLiteral(":/images/img_ImageIcn.png");
        if (!picture.isEmpty())
            f->PixmapLabel->setPixmap(QIcon(picture).pixmap(60, 60).scaled(60, 60, Qt::KeepAspectRatio,
                                                                           Qt::SmoothTransformation));
    }
    // A second start would stop the running save.
    recoverAction_->setEnabled(false);
    // Window-modal: no check may change while the run reads them.
    savingProgressDialog_->setWindowModality(Qt::WindowModal);
    savingProgressDialog_->show();
}

// ---- End ----

void ScanResults::SetToolBarOptionsForSavings()
{
    NormalMarkedBytes = FileListMarkedBytes = FilteredMarkedBytes = CurrentMarkedBytes = 0;
    NormalMarkedFiles = FileListMarkedFiles = CurrentMarkedFiles = 0;
    FilteredMarkedFiles = 0;
    MarkedFolderItems = FileListMarkedFolders = CurrentMarkedFolders = 0;
    GlobalApp::MarkedBytesTotal = 0;
    GlobalApp::MarkedFileCount = 0;
    GlobalApp::MarkedFolderCount = 0;
    markedSummary_->clear();
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(leftTree_), normalTreeCopy_.get(), fileListTreeCopy_.get(),
                              filteredTreeCopy_.get()})
        ForEachTreeItem(tree, [](QTreeWidgetItem* i) { i->setText(5, QStringLiteral("0")); });
    ForEachTreeItem(detailsView_, [](QTreeWidgetItem* i) { i->setText(11, QStringLiteral("0")); });
    for (int i = 0; i < listView_->count(); ++i)
        if (auto* entry = dynamic_cast<ImageItem*>(listView_->item(i))) entry->LastCheckState = 0;
    UncheckAllItems();
    for (QWidget* w : {static_cast<QWidget*>(aboutButton_), static_cast<QWidget*>(preferencesButton_),
                       static_cast<QWidget*>(recoverButton_), static_cast<QWidget*>(runButton_),
                       static_cast<QWidget*>(backButton_)})
        w->setEnabled(true);
    recoverAction_->setEnabled(true);
    savingProgressDialog_->hide();
}

void ScanResults::UncheckAllItems()
{
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(leftTree_), static_cast<QTreeWidget*>(detailsView_),
                              normalTreeCopy_.get(), fileListTreeCopy_.get(), filteredTreeCopy_.get()})
        ForEachTreeItem(tree, [](QTreeWidgetItem* i) {
            if (i->checkState(0) != Qt::Unchecked) i->setCheckState(0, Qt::Unchecked);
        });
    for (int i = 0; i < listView_->count(); ++i) {
        QListWidgetItem* item = listView_->item(i);
        if (auto* entry = dynamic_cast<ImageItem*>(item)) entry->LastCheckState = 0;
        item->setCheckState(Qt::Unchecked);
    }
    markedSummary_->clear();
    switch (GlobalApp::ListMode) {
    case 1: GlobalApp::NormalListStatusText.clear(); break;
    case 2: GlobalApp::FileListStatusText.clear(); break;
    case 3: GlobalApp::FilteredListStatusText.clear(); break;
    default: break;
    }
}

void ScanResults::ConnectSavingThread()
{
    savingThread_.SetStore(store_);
    SavingShared shared;
    shared.WorkerRunning = &GlobalApp::WorkerRunning;
    shared.SavingRunning = &GlobalApp::SavingRunning;
    shared.StartPending = &GlobalApp::SavingStartPending;
    shared.CdRawMode = &GlobalApp::CdRawMode;
    shared.ListMode = &GlobalApp::ListMode;
    shared.RecoveryDestination = &GlobalApp::RecoveryDestination;
    // The session's readers, fixed for its life.
    const ScanReaders& readers = session_.Readers();
    shared.Fat = &readers.Fat;
    shared.ExFat = &readers.ExFat;
    shared.Ntfs = &readers.Ntfs;
    savingThread_.SetShared(shared);
    // OnUncheckAllSelectedItem is wired with the window's other signals.
    connect(&savingThread_, &QSavingFilesThread::initialToolBarOptionforSaving, this,
            &ScanResults::SetInitialToolBarSettings);
    connect(&savingThread_, &QSavingFilesThread::FileSavingStart, this, &ScanResults::OnFileSavingStart);
    connect(&savingThread_, &QSavingFilesThread::SetSectorReadLabel, this, &ScanResults::SavingFilesSectorRead);
    connect(&savingThread_, &QSavingFilesThread::SavingProgress, this, &ScanResults::OnSavingProgress);
    connect(&savingThread_, &QSavingFilesThread::SavingFinish, this, &ScanResults::OnSavingFinish);
    connect(&savingThread_, &QSavingFilesThread::HideSavingFilesWidget, this, &ScanResults::OnSavingWidgetHide);
    connect(&savingThread_, &QSavingFilesThread::CreateSavingFilesLog, this, &ScanResults::OnSavingLog);
    connect(&savingThread_, &QSavingFilesThread::TotalFilesRecovered, this, &ScanResults::OnSavingLog);
    connect(&savingThread_, &QSavingFilesThread::FilesNotRecovered, this, &ScanResults::OnFilesNotRecovered);
    connect(&savingThread_, &QSavingFilesThread::ToolBarOptionsForSaving, this,
            &ScanResults::SetToolBarOptionsForSavings);
    connect(savingProgressDialog_, &QSavingProgress::StopConfirmed, this, [this] { savingThread_.RequestStop(); });
}

// ---- During the run ----

namespace {

void SetElided(QLabel* label, const QString& text)
{
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width()));
}

}  // namespace

void ScanResults::SetInitialToolBarSettings()
{
    for (QWidget* w : {static_cast<QWidget*>(aboutButton_), static_cast<QWidget*>(preferencesButton_),
                       static_cast<QWidget*>(backButton_), static_cast<QWidget*>(recoverButton_),
                       static_cast<QWidget*>(runButton_), static_cast<QWidget*>(iconViewButton_),
                       static_cast<QWidget*>(columnViewButton_), static_cast<QWidget*>(detailsViewButton_),
                       static_cast<QWidget*>(coverFlowViewButton_)})
        w->setEnabled(false);
    recoverAction_->setEnabled(false);
}

void ScanResults::OnFileSavingStart(QString folder)
{
    if (!savingProgressDialog_) return;
    Ui::SavingProgressDlg* f = savingProgressDialog_->Form();
    f->prgBarTemp->reset();
    f->prgBarTemp->setMaximum(100);
    SetElided(f->prgMsg2, tr("Saving Files in ") + folder);
}

void ScanResults::SavingFilesSectorRead(QString name, ulong count)
{
    if (!savingProgressDialog_) return;
    Ui::SavingProgressDlg* f = savingProgressDialog_->Form();
    f->prgBarMain->setValue(int(std::min<ulong>(count, ulong(INT32_MAX))));
    f->prgMsg1->setText(tr("Saving File(s)... "));
    SetElided(f->prgMsg3, name);
}

void ScanResults::OnSavingProgress(int value)
{
    if (savingProgressDialog_) savingProgressDialog_->Form()->prgBarTemp->setValue(value);
}

void ScanResults::OnSavingFinish()
{
    if (!savingProgressDialog_) return;
    savingProgressDialog_->Form()->prgBarTemp->setValue(100);
    savingProgressDialog_->Form()->prgMsg2->clear();
}

void ScanResults::OnSavingWidgetHide()
{
    HideProgressPanel();
    for (QLabel* line : StatusLines()) line->clear();
    UncheckAllAfterSaving();
    for (QWidget* w : {static_cast<QWidget*>(runButton_), static_cast<QWidget*>(recoverButton_),
                       static_cast<QWidget*>(iconViewButton_), static_cast<QWidget*>(columnViewButton_),
                       static_cast<QWidget*>(detailsViewButton_), static_cast<QWidget*>(coverFlowViewButton_)})
        w->setEnabled(true);
}

void ScanResults::UncheckAllAfterSaving()
{
    ForEachTreeItem(leftTree_, [](QTreeWidgetItem* i) { i->setData(0, Qt::CheckStateRole, Qt::Unchecked); });
    if (GlobalApp::ThumbViewActive) {
        for (int i = 0; i < listView_->count(); ++i) listView_->item(i)->setData(Qt::CheckStateRole, Qt::Unchecked);
    } else {
        ForEachTreeItem(detailsView_, [](QTreeWidgetItem* i) { i->setData(0, Qt::CheckStateRole, Qt::Unchecked); });
    }
    store_->ForEachChildEntry([](FoundFileInfo* f) { f->NormalListCheck = kUnchecked; });
    runButton_->setEnabled(true);
    recoverButton_->setEnabled(true);
}

void ScanResults::OnSavingLog(QString first, QString event, QString third)
{
    QStringList parts;
    for (const QString& p : {first, event, third})
        if (!p.isEmpty()) parts << p;
    SavingLog << parts.join(QLatin1Char(' '));
}

void ScanResults::OnFilesNotRecovered(ulong count)
{
    // Not blocking: the window's end of saving goes on behind it.
    auto* box = new QMessageBox(QMessageBox::Warning, Title(),
                                tr("%1 of the checked file(s) could not be recovered.").arg(count), QMessageBox::Ok,
                                this);
    box->setInformativeText(tr("They could not be read or written whole; files written before them are intact."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

int ScanResults::InfoTextLength(const QByteArray& text)
{
    // constData() ends in a NUL past size(), as the fixed field would.
    const char* p = text.constData();
    const int limit = int(std::min<qsizetype>(text.size() + 1, 32));
    for (int i = 0; i < limit; ++i)
        if (p[i] == 0) return i + 1;
    return limit;
}
