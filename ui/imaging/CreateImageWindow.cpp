/*
 * Lets the user pick a disk or volume from a tree and hands it, with a sector range and a file
 * path, to a separate window that writes the image. A pick goes through GetDriveForRecovery, which
 * fills session_ and the shared range in GlobalApp; OnContinue reads both back and starts the run.
 * While the drive list reloads, OnWidgetDisable locks the page and keeps the pick, and
 * OnLoadingDrive refills the tree and restores it. Encrypted volumes that are still locked have to
 * be opened first, which leads to a reload of the list.
 */
#include "ui/imaging/CreateImageWindow.h"

#include "app/shared/FileDialogOptions.h"
#include "app/shared/AboutDlg.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "app/shared/MacFonts.h"
#include "app/shared/MacStyle.h"
#include "app/shared/ProgramKeys.h"
#include "app/shared/SizeMissingNotice.h"
#include "app/shared/UnlockLogicalVolume.h"
#include "app/shared/WindowPlace.h"
#include "devices/DriveList.h"
#include "imaging/LoadImageFile.h"
#include "ui/imaging/DriveListTexts.h"
#include "ui/imaging/ImageCreatingWindow.h"
#include "ui/imaging/ImagingToolBar.h"
#include "ui_CreateImageWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QMovie>
#include <QMutexLocker>
#include <QScrollBar>
#include <QToolBar>
#include <utility>

CreateImageWindow* g_createImageWindow = nullptr;

namespace {

// A volume counts in its own sectors, 4,096 bytes on some disks; saturating,
// as the count comes from disk.
uint64_t VolumeBytesOf(const DriveRecord& r)
{
    uint64_t bytes = 0;
    // A sector size of 0 counts as 512. A volume of 1,000 sectors of 4,096 bytes gives 4,096,000;
    // a product that does not fit gives UINT64_MAX.
    return __builtin_mul_overflow(r.SectorCount, uint64_t(r.SectorSize ? r.SectorSize : 512), &bytes) ? UINT64_MAX
                                                                                                      : bytes;
}

// Put in front of the left-aligned sizes to move them in from the column's edge; the column widths
// allow for it.
const QString kBlanks21 = QString(21, QLatin1Char(' '));

bool SameUnits(const DriveRecord& a, const DriveRecord& b)
{
    return a.DevicePathLength == b.DevicePathLength && a.DevicePath == b.DevicePath;
}

QString HostDevicePathOf(const DriveRecord& r)
{
    // The stored path may fill its whole array without a closing zero, so the bound is tested
    // before the element is read.
    size_t n = 0;
    while (n < r.PhysicalDevicePath.size() && r.PhysicalDevicePath[n]) ++n;
    return QString::fromUtf16(r.PhysicalDevicePath.data(), qsizetype(n));
}

bool IsImageableDisk(const DriveRecord& r)
{
    // Removable disks marked as iPods are left out, and so is a record whose IsRemovable is
    // neither 0 nor 1.
    return r.IsLogicalVolume == 0 && r.Kind == kKindDrive &&
           (r.IsRemovable == 0 || (r.IsRemovable == 1 && r.IsIpod == 0));
}

// A volume that is offered under disk.
bool IsVolumeOf(const DriveRecord& v, const DriveRecord& disk)
{
    if (v.IsLogicalVolume == 0 || v.IsHidden) return false;
    // An encrypted volume that is unlocked need not share the disk's device path, so it is also
    // matched by the path of the physical device that holds it.
    const bool onDisk =
        SameUnits(v, disk) || (v.IsEncrypted == 1 && v.IsUnlocked == 1 && HostDevicePathOf(v) == disk.GetDevicePath());
    if (!onDisk || v.IsAppleBoot) return false;
    // The program's own volumes are not offered.
    return !v.GetName().contains(QLatin1String("KestrinVorlane"), Qt::CaseInsensitive);
}

}  // namespace

// Builds the page once: reload signals, tool bar, layout, tree columns, the imaging window and the
// default dialogs. The tree is not filled here; that waits for InitPage or for the end of a
// reload.
CreateImageWindow::CreateImageWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::CreateImageWindow>())
{
    ui_->setupUi(this);
    connect(&DriveReloadThread, &QThreadLoad::OnRefreshing, this, &CreateImageWindow::OnWidgetDisable);
    connect(&DriveReloadThread, &QThreadLoad::OnLoading, this, &CreateImageWindow::OnLoadingDrive);
    ShowSizeMissingNotices(DriveReloadThread, this);
    ImagingToolBar bar = MakeImagingToolBar(this);
    ToolBar = bar.Bar;
    BackButton = bar.Back;
    ToolContinueButton = bar.Continue;
    PreferencesButton = bar.Preferences;
    AboutButton = bar.About;
    HelpButton = bar.Help;
    ui_->ContinueButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(:/images/Resources/img_Continue.png);}"
                       "QPushButton:hover{border-image:url(:/images/Resources/img_Continue.png);}"
                       "QPushButton:pressed{border-image:url(:/images/Resources/img_Continue.png);}"
                       "QPushButton:disabled{border-image:url(:/images/Resources/img_ContinueDisable.png);}"));
    SetSourceButtons(false);

    // Description and tree with side margins, then the settings and bottom bars.
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* inner = new QGridLayout;
    inner->setContentsMargins(15, 0, 15, 0);
    inner->addWidget(ui_->TopDescLabel, 0, 0);
    inner->addWidget(ui_->DriveTreeWidget, 1, 0);
    grid->addLayout(inner, 2, 0);
    grid->addWidget(ui_->SettingsFrame, 4, 0);
    grid->addWidget(ui_->BottomFrame, 6, 0);
    // The drive tree takes what a larger window gives.
    grid->setRowStretch(2, 20);
    grid->setRowStretch(5, 1);
    ui_->SettingsFrame->setFixedHeight(48);
    ui_->BottomFrame->setFixedHeight(52);
    QPalette cp = central->palette();
    // Set for all three groups, so the text keeps its grey when the window loses focus or is
    // disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        cp.setColor(g, QPalette::WindowText, QColor(150, 150, 150));
    central->setPalette(cp);
    // The widgets kept from the form now belong to the new central widget through its layouts.
    // Only then may the old one be deleted, as it would take its remaining children with it.
    QWidget* old = takeCentralWidget();
    setCentralWidget(central);
    delete old;

    connect(HelpButton, &QPushButton::clicked, this, &CreateImageWindow::OpenHelp);
    connect(AboutButton, &QPushButton::clicked, this, &CreateImageWindow::OnAbout);
    connect(PreferencesButton, &QPushButton::clicked, this, &CreateImageWindow::OnPreferences);
    connect(BackButton, &QPushButton::clicked, this, &CreateImageWindow::OnBack);
    connect(ToolContinueButton, &QPushButton::clicked, this, &CreateImageWindow::OnContinue);
    connect(ui_->ContinueButton, &QPushButton::clicked, this, &CreateImageWindow::OnContinue);
    connect(ui_->AdvanceSettingsButton, &QPushButton::clicked, this, &CreateImageWindow::OnAdvanceSettingsShow);
    connect(ui_->DriveTreeWidget, &QTreeWidget::itemClicked, this, &CreateImageWindow::GetDriveForRecovery);
    connect(ui_->DriveTreeWidget, &QTreeWidget::itemDoubleClicked, this, &CreateImageWindow::StartRecovery);
    InstallDriveTreeKeys(ui_->DriveTreeWidget, [this](QTreeWidgetItem* item) { ChooseByKey(item); });

    QTreeWidget* tree = ui_->DriveTreeWidget;
    QTreeWidgetItem* header = tree->headerItem();
    header->setText(0, QString(15, QLatin1Char(' ')) + tr("Media Name"));
    header->setText(1, tr("ID"));
    header->setText(2, QStringLiteral("  ") + tr("Size"));
    header->setText(3, QStringLiteral("   ") + tr("File System"));
    header->setText(4, QString());
    for (int c = 0; c < 5; ++c) header->setFont(c, Lucida(12));
    header->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    header->setTextAlignment(2, Qt::AlignCenter);
    header->setTextAlignment(3, Qt::AlignLeft | Qt::AlignVCenter);
    // Widths leave room for the blanks in front of the sizes in any font.
    tree->setColumnWidth(0, 340);
    tree->setColumnWidth(1, 100);
    tree->setColumnWidth(2, 210);
    tree->setColumnWidth(3, 150);
    // Hidden but needed: column 1 holds the record's Id, which the click, key and restore handlers
    // read to find the drive again.
    tree->setColumnHidden(1, true);
    tree->setColumnHidden(4, true);
    tree->header()->setStyleSheet(QStringLiteral("QHeaderView::section{border: 2px;height: 25px; margin: 1px;bold}"));
    MacStyle::ApplyToView(tree);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setRootIsDecorated(true);

    // Made without a parent, so Qt does not free it with this page; the destructor does. The
    // handler for destroyed clears the pointer if it goes earlier, which keeps it from being
    // deleted twice.
    ImagingWindow = new ImageCreatingWindow();
    ImagingWindow->hide();
    // A top-level window of its own: whoever closes the program may free it first.
    connect(ImagingWindow, &QObject::destroyed, this, [this] { ImagingWindow = nullptr; });
    // A run that made no image comes back here.
    connect(ImagingWindow, &ImageCreatingWindow::OnGoBack, this, [this] {
        show();
        InitPage();
    });
    ui_->AdvanceSettingsButton->setEnabled(false);
    ui_->ProgressLabel->hide();
    ui_->LoadingLabel->hide();
    RememberWindowSize(this, QStringLiteral("CreateImageWindow"));
    PlaceTaskPage(this);
    g_createImageWindow = this;
    setWindowTitle(QStringLiteral("Kestrin Vorlane Voroz Adorirez"));

    // The dialog does not ask about replacing a file, because FinalImagePath may still add ".dmg"
    // to the name; OnContinue asks about the final path instead. The dialogs are kept in
    // replaceable function members.
    AskImagePath = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, tr("Creating Media Image to Save"), proposed, QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite | kPickerOptions);
    };
    ConfirmOverwrite = [this](const QString& path) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Kestrin Vorlane Voroz Adorirez"),
                        tr("A file of that name already exists."), QMessageBox::Yes | QMessageBox::No, this);
        box.setInformativeText(path + QStringLiteral("\n\n") + tr("Do you want to replace it with the new image?"));
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    Unlock = [](const LockedVolume& v) { return UnlockLogicalVolume(v); };
    // The recovery page's image opener shows its refusals in a box of its own.
    SetImageRefusalBox([](QWidget* owner, const QString& title, const QString& text) {
        QMessageBox::warning(owner, title, text, QMessageBox::Ok);
    });
}

CreateImageWindow::~CreateImageWindow()
{
    // The reload thread is a member and has to finish before it is destroyed.
    DriveReloadThread.wait();
    // Cleared only while it still points to this window, so a newer window that has registered
    // itself stays known.
    if (g_createImageWindow == this) g_createImageWindow = nullptr;
    delete ImagingWindow;
}

// The three controls that need a source are switched together; nothing may be imaged or narrowed
// until a pick has succeeded.
void CreateImageWindow::SetSourceButtons(bool enabled)
{
    ui_->AdvanceSettingsButton->setEnabled(enabled);
    ui_->ContinueButton->setEnabled(enabled);
    ToolContinueButton->setEnabled(enabled);
}

// FillDriveTree already puts the first volume into the session, but the buttons stay off until the
// user picks a row.
void CreateImageWindow::InitPage()
{
    SetSourceButtons(false);
    FillDriveTree();
    GlobalApp::CatchUpDriveNotices();
}

QString CreateImageWindow::FileSystemDisplayName(const QString& tag) { return DriveListTexts::FileSystemTagName(tag); }

// The range is half-open, and a new source overwrites both the drive's range and the scan's, so a
// range narrowed for the source before it does not carry over. OnContinue reads the scan's range
// back.
void CreateImageWindow::StoreRange(uint64_t first, uint64_t end)
{
    session_.SetRange(first, end);
    // The advanced settings show the source's range and narrow the scan's.
    GlobalApp::DriveRangeStart = first;
    GlobalApp::DriveRangeEnd = end;
    GlobalApp::ScanRangeStart = first;
    GlobalApp::ScanRangeEnd = end;
}

void CreateImageWindow::Select(const DriveRecord& r, uint64_t sizeBytes)
{
    // The size is changed in a copy, so the record in the shared list keeps its own value.
    DriveRecord copy = r;
    copy.SizeBytes = sizeBytes;
    session_.SetSource(copy);
}

// Goes through the list once for the disks and once more under each disk for its volumes. A volume
// whose disk is not offered gets no row.
void CreateImageWindow::FillDriveTree()
{
    QTreeWidget* tree = ui_->DriveTreeWidget;
    tree->clear();
    tree->setIconSize(QSize(25, 25));
    CurrentDiskItem = nullptr;
    const QIcon icon(QStringLiteral(":/images/img_Drive.png"));
    bool first = true;
    // The last published list, held for the fill: a reload publishes a new
    // one beside it and frees nothing the fill reads.
    const std::shared_ptr<DriveList> drives = CurrentDrives();
    for (DriveRecord* d : *drives) {
        if (!IsImageableDisk(*d)) continue;
        auto* row = new QTreeWidgetItem(tree);
        row->setText(0, d->GetName());
        row->setIcon(0, icon);
        row->setSizeHint(0, QSize(30, 30));
        row->setText(1, QString::number(d->Id));
        row->setText(2, kBlanks21 + DriveListTexts::SizeText(d->SizeBytes));
        row->setTextAlignment(2, Qt::AlignLeft | Qt::AlignVCenter);
        row->setFont(0, d->IsRemovable ? Lucida(12, true) : Lucida(11, true));
        if (d->IsRemovable) row->setToolTip(0, d->GetName());
        row->setFont(2, Lucida(11));
        row->setFont(3, Lucida(11));
        CurrentDiskItem = row;
        for (DriveRecord* v : *drives) {
            if (!IsVolumeOf(*v, *d)) continue;
            auto* child = new QTreeWidgetItem(row);
            child->setText(0, DriveListTexts::VolumeName(*v));
            child->setIcon(0, icon);
            child->setSizeHint(0, QSize(30, 30));
            child->setText(1, QString::number(v->Id));
            child->setText(2, kBlanks21 + DriveListTexts::SizeText(VolumeBytesOf(*v)));
            child->setText(3, QStringLiteral("  ") + DriveListTexts::FileSystemName(*v));
            child->setText(4, QStringLiteral("4"));
            for (int c : {0, 2, 3}) {
                child->setFont(c, Lucida(11));
                child->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
            }
            if (first) {
                // The first volume is the source until the user picks one;
                // the buttons wait for that pick.
                first = false;
                Select(*v, VolumeBytesOf(*v));
                // A volume at sector 2048 with 1,000 sectors gives the range 2048 to 3048, where
                // 3048 is no longer part of it.
                StoreRange(v->StartSector, v->StartSector + v->SectorCount);
            }
        }
        row->setExpanded(true);
    }
}

// Makes the clicked row the source. The old source and the buttons are cleared first, so the
// buttons come back only when a branch runs to its end. A volume takes its own sectors on the
// disk; a disk runs from sector 0.
void CreateImageWindow::GetDriveForRecovery(QTreeWidgetItem* item, int)
{
    if (GlobalApp::DrivesRefreshing || !item) return;
    const uint32_t id = item->text(1).toUInt();
    GlobalApp::WholeRangeSelected = true;
    GlobalApp::CdRawMode = false;
    GlobalApp::ImageFileSource = false;
    session_.ClearSource();
    SetSourceButtons(false);
    QString unlockId;
    {
        // The list is held only inside this block and let go before UnlockEFSDrive, which may
        // start a reload.
        const std::shared_ptr<DriveList> drives = CurrentDrives();
        for (DriveRecord* r : *drives) {
            if (r->Id != id) continue;
            if (r->IsLogicalVolume != 0) {
                Select(*r, VolumeBytesOf(*r));
                // The locked volume stays selected in the session although its buttons are off,
                // because UnlockEFSDrive reads its name, path and tag from there.
                if (r->IsEncrypted && !r->IsUnlocked) {
                    // Locked: nothing to image until it is opened.
                    unlockId = QString::fromLatin1(r->LogicalVolumeId.data());
                    break;
                }
                StoreRange(r->StartSector, r->StartSector + r->SectorCount);
                SetSourceButtons(true);
                return;
            }
            if (r->Kind == kKindDrive && (r->IsRemovable == 0 || r->IsRemovable == 1)) {
                Select(*r, r->SizeBytes);
                // A disk that holds an encrypted volume is not offered as a whole: no range is
                // stored and the buttons stay off.
                if (CheckDiskSelectedOfEFSVolume()) return;
                // Only whole sectors are counted: 1,000,000 bytes in sectors of 512 give the range
                // 0 to 1953.
                StoreRange(0, session_.Drive().SizeBytes / session_.SectorSize());
                SetSourceButtons(true);
                return;
            }
        }
    }
    // Reached with an Id only for a locked volume; the other successful picks have returned above.
    if (session_.HasSource() && !unlockId.isEmpty()) UnlockEFSDrive(unlockId);
}

// A double click only picks the source, as a single click does; imaging starts from OnContinue.
void CreateImageWindow::StartRecovery(QTreeWidgetItem* item, int column)
{
    if (!GlobalApp::DrivesRefreshing) GetDriveForRecovery(item, column);
}

// Tells whether the selected disk holds an encrypted volume. A locked one is recognised by the
// device path it shares with the disk, an unlocked one by the path of its physical device. Hidden
// volumes do not count.
bool CreateImageWindow::CheckDiskSelectedOfEFSVolume()
{
    if (!session_.HasSource()) return false;
    const std::shared_ptr<DriveList> drives = CurrentDrives();
    const QString disk = session_.Drive().GetDevicePath();
    for (DriveRecord* s : *drives) {
        if (s->IsLogicalVolume == 0 || s->IsHidden || !s->IsEncrypted) continue;
        if (!s->IsUnlocked && SameUnits(*s, session_.Drive())) return true;
        if (s->IsUnlocked && HostDevicePathOf(*s) == disk) return true;
    }
    return false;
}

// Asks for the volume to be opened and acts on the outcome. Each outcome drops the source, since
// the locked record cannot be imaged; only an opened volume starts a reload, after which its new
// record can be picked.
void CreateImageWindow::UnlockEFSDrive(QString logicalVolumeId)
{
    if (!session_.HasSource()) return;
    LockedVolume v;
    v.Identifier = logicalVolumeId;
    const DriveRecord& picked = session_.Drive();
    // The BSD name is preferred when there is one: disk2s1 becomes /dev/disk2s1.
    v.DevicePath =
        picked.GetBsdName().isEmpty() ? picked.GetDevicePath() : QStringLiteral("/dev/") + picked.GetBsdName();
    // LUKS volumes carry their type as the tag; a locked volume without it is CoreStorage.
    const QString tag = picked.GetFsTag();
    // An empty tag is treated as LUKS too, so CoreStorage is chosen only for a tag that has text
    // without "LUKS" in it.
    v.Scheme = tag.contains(QLatin1String("LUKS"), Qt::CaseInsensitive) || tag.isEmpty()
                   ? EncryptionScheme::Luks
                   : EncryptionScheme::CoreStorage;
    const UnlockOutcome outcome = Unlock(v);
    switch (outcome) {
    case UnlockOutcome::Unlocked:
    case UnlockOutcome::AlreadyUnlocked:
        // The opened volume is a new record: reload the list to offer it.
        session_.ClearSource();
        DriveReloadThread.start();
        break;
    case UnlockOutcome::Failed:
    case UnlockOutcome::Cancelled:
        session_.ClearSource();
        OnNoSelection();
        break;
    // Unlike a failed or cancelled attempt, this leaves the row highlighted; only the source is
    // dropped.
    case UnlockOutcome::Dismissed: session_.ClearSource(); break;
    }
}

// Puts the page back into its idle look. It does not touch the session, so callers clear the
// source themselves.
void CreateImageWindow::OnNoSelection()
{
    ui_->DriveTreeWidget->clearSelection();
    ui_->LoadingLabel->hide();
    ui_->ProgressLabel->clear();
    ui_->ProgressLabel->hide();
    BackButton->setEnabled(true);
    ui_->DriveTreeWidget->verticalScrollBar()->setEnabled(true);
    ui_->DriveTreeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
}

void CreateImageWindow::OnWidgetDisable()
{
    if (!isVisible()) return;
    // One reload may be announced more than once; the first notice saw the pick.
    if (!refreshing_) kept_ = TakeDriveTreeChoice(ui_->DriveTreeWidget, SelectedSource());
    refreshing_ = true;
    // Has to come after the choice was kept above, because the selection is part of it.
    ui_->DriveTreeWidget->clearSelection();
    // While this is set, clicks and keys on the tree are ignored, since its rows may belong to a
    // list that is about to be replaced.
    GlobalApp::DrivesRefreshing = true;
    ui_->DriveTreeWidget->verticalScrollBar()->setEnabled(false);
    ui_->DriveTreeWidget->setSelectionMode(QAbstractItemView::NoSelection);
    for (QWidget* w : {static_cast<QWidget*>(BackButton), static_cast<QWidget*>(ToolContinueButton),
                       static_cast<QWidget*>(ui_->ContinueButton), static_cast<QWidget*>(PreferencesButton),
                       static_cast<QWidget*>(AboutButton), static_cast<QWidget*>(ui_->AdvanceSettingsButton)})
        w->setEnabled(false);
    ui_->LoadingLabel->setText(tr("Refreshing drive, please wait..."));
    ui_->LoadingLabel->setFont(Lucida(12));
    ui_->LoadingLabel->show();
    ui_->ProgressLabel->show();
    // Made once and reused by later reloads; the window owns it.
    if (!RefreshMovie) RefreshMovie = new QMovie(QStringLiteral(":/images/img_Scan.gif"), QByteArray(), this);
    ui_->ProgressLabel->setMovie(RefreshMovie);
    RefreshMovie->start();
}

// Ends a reload: refills the tree from the new list, unlocks the page and puts the earlier pick
// and scroll position back if OnWidgetDisable had kept them.
void CreateImageWindow::OnLoadingDrive()
{
    // Reset before the visibility test, so that a reload that ends while the page is hidden does
    // not keep the next one from recording its pick.
    const bool wasRefreshing = std::exchange(refreshing_, false);
    if (!isVisible()) return;
    session_.ClearSource();
    FillDriveTree();
    ui_->LoadingLabel->hide();
    if (RefreshMovie) RefreshMovie->stop();
    ui_->ProgressLabel->clear();
    ui_->ProgressLabel->hide();
    PreferencesButton->setEnabled(true);
    AboutButton->setEnabled(true);
    BackButton->setEnabled(true);
    SetSourceButtons(false);
    // Must be cleared before RestoreChoice, which goes through GetDriveForRecovery; that returns
    // at once while the flag is set.
    GlobalApp::DrivesRefreshing = false;
    ui_->DriveTreeWidget->verticalScrollBar()->setEnabled(true);
    ui_->DriveTreeWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    if (wasRefreshing) {
        RestoreChoice(kept_);
        RestoreScroll(ui_->DriveTreeWidget, kept_);
    }
    kept_ = {};
}

// Finds the kept drive in the new list by its identity and then reads the Id from the new row, as
// the old row is gone. Returns true only when a source is set again; a drive that has vanished or
// is locked leaves the page without a restored pick.
bool CreateImageWindow::RestoreChoice(const DriveTreeChoice& kept)
{
    if (!kept.RowSelected) return false;
    QTreeWidget* tree = ui_->DriveTreeWidget;
    const std::shared_ptr<DriveList> drives = CurrentDrives();
    QTreeWidgetItem* row = RowOfIdentity(tree, *drives, kept.Identity);
    const DriveRecord* r = row ? drives->FindById(row->text(1).toUInt()) : nullptr;
    // A locked volume is picked only by a click, which asks for its pass phrase.
    if (!r || (r->IsVolume() && r->IsEncrypted && !r->IsUnlocked)) return false;
    tree->setCurrentItem(row);
    row->setSelected(true);
    GetDriveForRecovery(row, 0);
    // Comes after the pick, which stores the full range of the source and would otherwise
    // overwrite the narrowed one.
    RestoreNarrowedRange(kept);
    return session_.HasSource();
}

void CreateImageWindow::ChooseByKey(QTreeWidgetItem* item)
{
    if (!item || GlobalApp::DrivesRefreshing) return;
    const std::shared_ptr<DriveList> drives = CurrentDrives();
    const DriveRecord* r = drives->FindById(item->text(1).toUInt());
    // Moving through the tree by keyboard must not open a pass phrase prompt. On a locked volume
    // nothing changes, so the source picked before stays in force.
    if (!r || (r->IsVolume() && r->IsEncrypted && !r->IsUnlocked)) return;
    GetDriveForRecovery(item, 0);
}

// Builds a name from the source, the date and the time. The source's name is cut to 129
// characters, and an empty one becomes "Untitled-Image".
QString CreateImageWindow::ProposedImageName(const QString& sourceName, const QDateTime& when)
{
    QString name = sourceName.left(129);
    if (name.isEmpty()) name = QStringLiteral("Untitled-Image");
    name += QStringLiteral(", ") + when.date().toString(Qt::TextDate) + QLatin1Char(' ') +
            when.time().toString(QStringLiteral("HH:mm:ss"));
    // Applies to the source's name as well as to the time, so 14:05:09 becomes 14-05-09.
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name += QStringLiteral(".dmg");
    // A single character above U+00FF replaces the whole proposal, date and time included, with
    // the plain name. An accented letter such as U+00E9 still passes.
    for (QChar c : name)
        if (c.unicode() > 0xFF) return QStringLiteral("Untitled-Image.dmg");
    return name;
}

// An empty result means that no image is to be made: the dialog was cancelled or the path ends in
// a slash. The suffix test is case-sensitive, so "disk.DMG" becomes "disk.DMG.dmg".
QString CreateImageWindow::FinalImagePath(const QString& chosen)
{
    QString path = chosen.trimmed();
    if (path.isEmpty() || QFileInfo(path).fileName().isEmpty()) return {};
    // Only a name that ends in ".dmg" opens again as an image.
    if (!path.endsWith(QLatin1String(".dmg"))) path += QStringLiteral(".dmg");
    return path;
}

// Asks for a path, checks its length and destination, confirms a replacement and only then swaps
// this page for the imaging window. Until that point each way out leaves the page open with its
// source still selected.
void CreateImageWindow::OnContinue()
{
    if (!session_.HasSource()) return;
    const QString proposed = ProposedImageName(session_.Drive().GetName(), Clock());
    const QString path = FinalImagePath(AskImagePath ? AskImagePath(proposed) : QString());
    if (path.isEmpty()) return;
    // The limit covers the whole path with its suffix: 125 characters typed without ".dmg" become
    // 129 and are refused.
    if (path.size() > 128) {
        QMessageBox box(QMessageBox::Warning, QString(), tr("Exceeded limit of file name or file location."),
                        QMessageBox::Ok);
        box.setInformativeText(tr("Please use short file name or file location to create image."));
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return;
    }
    // The advanced settings may have narrowed the range since the pick.
    session_.SetRange(GlobalApp::ScanRangeStart, GlobalApp::ScanRangeEnd);
    const uint64_t first = session_.RangeFirst(), end = session_.RangeEnd();
    // Checked before the question about replacing, so the user is not asked about a destination
    // that is refused anyway.
    if (!CheckImageDestination(path, session_.Drive(), first, end, DestinationHooks)) {
        GlobalApp::ImagingRunning = false;
        return;
    }
    const bool overwrite = QFileInfo::exists(path);
    // Without a ConfirmOverwrite function an existing file is not replaced.
    if (overwrite && !(ConfirmOverwrite && ConfirmOverwrite(path))) return;
    hide();
    ImagingWindow->show();
    GlobalApp::ImagingRunning = true;
    // The imaging window gets a pointer to the session's own record, so this page is hidden and
    // not destroyed, and the source must stay set while the run uses it. The range goes over as
    // decimal text.
    ImagingWindow->StartImaging(&session_.Drive(), path, QString::number(first), QString::number(end), overwrite);
}

void CreateImageWindow::OnAdvanceSettingsShow()
{
    // The settings narrow the range of the current source, so they do not open without one.
    if (!session_.HasSource()) return;
    if (ShowAdvanceSettings) ShowAdvanceSettings();
}

void CreateImageWindow::OpenHelp() { OpenHelpPage(this, QStringLiteral("/help/Create_Image.htm")); }

void CreateImageWindow::OnAbout() { AboutDlg::ShowOver(this); }

void CreateImageWindow::OnPreferences()
{
    if (GlobalApp::SettingsLocked()) return;
    if (ShowPreferences) ShowPreferences();
}

// The page only hides itself; whoever listens to OnGoBack decides what is shown next.
void CreateImageWindow::OnBack()
{
    hide();
    emit OnGoBack();
}

void CreateImageWindow::keyPressEvent(QKeyEvent* event) { ProgramKeys::PassOnEscapeOnly(event); }
