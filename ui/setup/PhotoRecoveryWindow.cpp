/*
 * Runs the page on which a disk, volume or disk image is chosen and its scan started.
 * FillDriveTree turns the drive list into rows whose hidden column 1 holds the record id; a click
 * looks that id up in ShownDrives, sets SelectedDrive and writes the range to GlobalApp. StartScan
 * checks the formats and the source, then hands record and range to a new results window. A reload
 * comes as two signals from DriveLoader: the first keeps the choice and locks the page, the second
 * refills the tree and makes the choice again. SelectedDrive points into a drive list, so
 * FillDriveTree clears it before taking a new one.
 */
#include "ui/setup/PhotoRecoveryWindow.h"

#include "ui/imaging/DriveListTexts.h"
#include "ui/imaging/ImagingToolBar.h"

#include "app/shared/AboutDlg.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "app/shared/MacFonts.h"
#include "app/shared/MacStyle.h"
#include "app/shared/PageParts.h"
#include "app/shared/ProgramKeys.h"
#include "app/shared/SizeMissingNotice.h"
#include "app/shared/WindowPlace.h"
#include "carving/headers/HeaderRecord.h"
#include "devices/DriveList.h"
#include "devices/DiskImageTrailer.h"
#include "devices/DriveRecord.h"
#include "devices/MediaEnumeration.h"
#include "fs/hfs/QThreadScanVolume.h"
#include "imaging/LoadImageFile.h"
#include "ui/results/ScanResults.h"
#include "ui/setup/AdvanceSettingsDlg.h"
#include "ui/setup/FormatGroups.h"
#include "ui/setup/QRemovableRecovery.h"
#include "ui_PhotoRecoveryWindow.h"
#include "ui_RemovableDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QMutexLocker>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <utility>

namespace {

const char* const kNoDiskSelectedText = "\nNo disk selected, please select a disk to continue.";
const char* const kNoFormatText = "\nNo photo, audio & video format selected";
const char* const kNoFormatInfoText = "Please select at least one format to start scan.";
const char* const kImageOpenFailedText = "\nUnable to open Image File";
const char* const kRefreshingText = "Refreshing drive, please wait...";
const QString kHelpPage = QStringLiteral("/help/Recover_Photo,_Audio_&_Video.htm");

constexpr int kSizeIndent = 21;  // blanks before a size text
constexpr int kFsIndent = 2;     // blanks before a file-system name

QPushButton* ToolButton(QWidget* parent, const QString& tip, const QString& style, int w, int h)
{
    auto* b = new QPushButton(parent);
    b->setToolTip(tip);
    b->setStyleSheet(style);
    b->setFixedSize(w, h);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A record with sector size 0 counts as having 512-byte sectors, so 2,048 of them make 1,048,576
// bytes and not 0.
uint64_t SectorBytes(const DriveRecord& r) { return r.SectorSize ? r.SectorSize : 512; }

// SectorCount x SectorSize, saturating: the count comes from disk.
uint64_t VolumeBytes(const DriveRecord& r)
{
    // The builtin returns true when the product does not fit: 2^60 sectors of 4,096 bytes would be
    // 2^72 bytes, and the result is then UINT64_MAX instead of a small wrapped number.
    uint64_t bytes = 0;
    return __builtin_mul_overflow(r.SectorCount, SectorBytes(r), &bytes) ? UINT64_MAX : bytes;
}

// The image kinds whose volumes are listed as child rows. A kKindImageVolume row has no children
// and shows its file system itself.
bool IsImageWithMap(const DriveRecord& r) { return r.Kind == kKindImageFixed || r.Kind == kKindImageRemovable; }

// The result points into the list and must not be used once the list has let the record go.
// Callers take null as no such record.
DriveRecord* RecordById(const std::shared_ptr<DriveList>& list, uint32_t id)
{
    return list ? list->FindById(id) : nullptr;
}

// Compares addresses without reading through the pointer, so it can be asked about a record that
// may already be gone.
bool IsInDriveList(const DriveList& list, const DriveRecord* record)
{
    for (DriveRecord* r : list)
        if (r == record) return true;
    return false;
}

void RemoveRecordsIf(const std::function<bool(const DriveRecord&)>& match)
{
    EditDrives([&](DriveList& list) { list.RemoveIf(match); });
}

// Fills the cells that disk, volume and image rows share; the file-system column is left to the
// caller. The id in column 1 is the row's one link back to its record. The item has no owner until
// the caller adds it to the tree or to another row.
QTreeWidgetItem* NewRow(const DriveRecord& r, const QString& name, const QString& size, const char* icon)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setText(1, QString::number(r.Id));
    item->setText(2, QString(kSizeIndent, QLatin1Char(' ')) + size);
    item->setIcon(0, QIcon(QLatin1String(icon)));
    item->setSizeHint(0, QSize(30, 30));
    return item;
}

void SetRowFonts(QTreeWidgetItem* item, const QFont& first, const QFont& rest)
{
    item->setFont(0, first);
    item->setFont(2, rest);
    item->setFont(3, rest);
}

QString FsColumnText(const DriveRecord& r)
{
    return QString(kFsIndent, QLatin1Char(' ')) + DriveListTexts::FileSystemName(r);
}

}  // namespace

// The form is set up first because the rest works on its widgets, and BuildToolBar comes before
// the connections below because it creates the About, Help and Preferences buttons they use.
PhotoRecoveryWindow::PhotoRecoveryWindow(QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::PhotoRecoveryWindow>())
{
    ui_->setupUi(this);
    // The usual way to begin a scan, kept as a callable that StartScan invokes. The Volume route
    // expects a range in blocks, the other route one in sectors, as SetVolumeRange works them out.
    BeginScan = [](ScanResults* results, ScanRoute route, quint64 first, quint64 end) {
        if (route == ScanRoute::Volume) results->StartVolumeScan(first, end);
        else results->StartScan(first, end);
    };
    BuildToolBar();

    ui_->ScanNowButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/images/Resources/img_ScanNow.png)}"
                       "QPushButton:hover { border-image: url(:/images/Resources/img_ScanNow.png)}"
                       "QPushButton:pressed { border-image: url(:/images/Resources/img_ScanNow.png);}"
                       "QPushButton:disabled { border-image: url(:/images/Resources/img_ScanNow.png);}"));
    ui_->ScanNowButton->setEnabled(true);
    const QString boxStyle = QStringLiteral(
        "QCheckBox::indicator:unchecked { image: url(:/images/Resources/img_UnSelectCheckBox.png); }"
        "QCheckBox::indicator:checked { image: url(:/images/Resources/img_SelectCheckBox.png); }"
        "QCheckBox::indicator:indeterminate { image: url(:/images/Resources/img_PartiallyCheckBox.png); }");
    for (QCheckBox* box : {ui_->PhotoCheckBox, ui_->AudioCheckBox, ui_->VideoCheckBox}) {
        box->setStyleSheet(boxStyle);
        box->setFont(Lucida(12));
        box->setChecked(true);
    }
    connect(&DriveLoader, &QThreadLoad::OnRefreshing, this, &PhotoRecoveryWindow::OnWidgetDisable);
    connect(&DriveLoader, &QThreadLoad::OnLoading, this, &PhotoRecoveryWindow::OnLoadingDrive);
    ShowSizeMissingNotices(DriveLoader, this);
    connect(ui_->PhotoCheckBox, &QCheckBox::clicked, this, &PhotoRecoveryWindow::OnPhotoChecked);
    connect(ui_->AudioCheckBox, &QCheckBox::clicked, this, &PhotoRecoveryWindow::OnAudioChecked);
    connect(ui_->VideoCheckBox, &QCheckBox::clicked, this, &PhotoRecoveryWindow::OnVideoChecked);
    connect(aboutButton_, &QPushButton::clicked, this, &PhotoRecoveryWindow::OnAbout);
    connect(helpButton_, &QPushButton::clicked, this, &PhotoRecoveryWindow::OpenHelp);
    connect(preferencesButton_, &QPushButton::clicked, this, &PhotoRecoveryWindow::OnPreferences);

    BuildCentralLayout();
    ConnectSignals();

    SetUpTreeHeader();
    // Stays hidden until OnSingleRemovableMedia finds exactly one removable disk to offer.
    removableDialog_ = new QRemovableRecovery(this);
    removableDialog_->hide();
    ui_->AdvanceSettingsButton->setEnabled(false);
    connect(removableDialog_, &QRemovableRecovery::StartRecovery, this, &PhotoRecoveryWindow::OnStartScanClicked);
    connect(removableDialog_, &QRemovableRecovery::ShowAllDrives, this, &PhotoRecoveryWindow::OnDrivesFocous);

    RememberWindowSize(this, QStringLiteral("RecoveryWindow"));
    PlaceTaskPage(this);
    SelectedDrive = nullptr;
    // The advanced settings' format tables set the kind boxes through this.
    GlobalApp::PhotoRecoveryWindowPtr = this;
    setWindowTitle(tr("Kestrin Vorlane Voroz Adorirez"));
}

PhotoRecoveryWindow::~PhotoRecoveryWindow()
{
    // Cleared only while it still points here, so another window that has registered itself since
    // keeps its place.
    if (GlobalApp::PhotoRecoveryWindowPtr == this) GlobalApp::PhotoRecoveryWindowPtr = nullptr;
    // The loader's queued signals must not reach a half-destroyed window.
    DriveLoader.disconnect(this);
    // Waits for the loader's run to end before the window's members are destroyed.
    DriveLoader.wait();
}

void PhotoRecoveryWindow::BuildToolBar()
{
    backButton_ =
        ToolButton(this, tr("Back"), BorderImageSheet("img_Back.png", "img_Back.png", "img_BackDisable.png"), 26, 24);
    scanNowToolButton_ =
        ToolButton(this, tr("Scan Now"), BorderImageSheet("img_Run.png", "img_Run.png", "img_RunDisable.png"), 26, 24);
    preferencesButton_ = ToolButton(
        this, tr("Preferences"),
        BorderImageSheet("img_MainSettings.png", "img_MainSettingsPressed.png", "img_MainSettingsDisable.png"), 43, 25);
    aboutButton_ = ToolButton(this, tr("About"),
                              BorderImageSheet("img_About.png", "img_About.png", "img_AboutDisable.png"), 43, 25);
    helpButton_ = ToolButton(this, tr("Help"),
                             BorderImageSheet("img_Help.png", "img_HelpPressed.png", "img_HelpDisable.png"), 43, 25);

    toolBar_ = addToolBar(tr("Show ToolBar"));
    toolBar_->setMovable(false);
    setUnifiedTitleAndToolBarOnMac(true);
    // Two 26-pixel buttons 12 apart need 64 pixels; the spacer after them
    // gives back the difference.
    QLabel* left = FixedSpacer(this, 64, 25);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(12);
    leftLayout->addWidget(backButton_);
    leftLayout->addWidget(scanNowToolButton_);
    // The three 43-pixel buttons take 129 of the 160 pixels, which leaves 31 for the gaps.
    QLabel* right = FixedSpacer(this, 160, 25);
    auto* rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(preferencesButton_);
    rightLayout->addWidget(aboutButton_);
    rightLayout->addWidget(helpButton_);
    toolBar_->addWidget(left);
    // With both spacers the bar's parts add up to 64 + 265 + 160 + 282 = 771 pixels.
    toolBar_->addWidget(FixedSpacer(this, 265, 1));
    toolBar_->addWidget(right);
    toolBar_->addWidget(FixedSpacer(this, 282, 1));
    toolBar_->setIconSize(QSize(43, 25));
}

// Builds a new central widget out of the form's parts. Adding them to the grid makes them children
// of the new frame, which has to happen before setCentralWidget: that call disposes of the old
// central widget with whatever is still on it.
void PhotoRecoveryWindow::BuildCentralLayout()
{
    auto* frame = new QFrame;
    QPalette palette = frame->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, QColor(150, 150, 150));
    frame->setPalette(palette);

    auto* inner = new QGridLayout;
    inner->setContentsMargins(15, 0, 15, 0);
    inner->addWidget(ui_->TopDescLabel, 0, 0);
    inner->addWidget(ui_->DriveTreeWidget, 1, 0);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(inner, 2, 0);
    grid->addWidget(ui_->SettingsFrame, 4, 0);
    grid->addWidget(ui_->BottomFrame, 6, 0);
    // The drive tree takes what a larger window gives.
    grid->setRowStretch(2, 20);
    // Row 5 is empty. Its stretch of 1 against 20 opens a small gap above the bottom frame as the
    // window grows.
    grid->setRowStretch(5, 1);
    // The form's central widget goes; its widgets live on in the frame.
    setCentralWidget(frame);
}

void PhotoRecoveryWindow::ConnectSignals()
{
    QTreeWidget* tree = ui_->DriveTreeWidget;
    connect(tree, &QTreeWidget::itemClicked, this, &PhotoRecoveryWindow::GetDriveForRecovery);
    // The first click of a double click has already reached the slot above; StartRecovery makes
    // the choice again and then starts the scan.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, &PhotoRecoveryWindow::StartRecovery);
    InstallDriveTreeKeys(tree, [this](QTreeWidgetItem* item) { ChooseByKey(item); });
    connect(backButton_, &QPushButton::clicked, this, &PhotoRecoveryWindow::OnBack);
    connect(scanNowToolButton_, &QPushButton::clicked, this, &PhotoRecoveryWindow::StartScanOnDrive);
    connect(ui_->ScanNowButton, &QPushButton::clicked, this, &PhotoRecoveryWindow::StartScanOnDrive);
    connect(ui_->AdvanceSettingsButton, &QPushButton::clicked, this, &PhotoRecoveryWindow::OnAdvanceSettingsShow);
}

void PhotoRecoveryWindow::SetUpTreeHeader()
{
    QTreeWidget* tree = ui_->DriveTreeWidget;
    tree->setStyleSheet(QStringLiteral("QHeaderView::section{border: 2px;height: 25px; margin: 1px;bold}"));
    MacStyle::ApplyToView(tree);
    // Column 1 is kept out of sight because it holds the record id, which the click and key
    // handlers read back with toUInt.
    tree->setColumnHidden(1, true);
    tree->setColumnHidden(4, true);
    // The size column holds 21 blanks before its text: 190 pixels keep the
    // text whole in the fonts Linux offers for Lucida Grande.
    const int widths[] = {360, 100, 190, 150};
    for (int c = 0; c < 4; ++c) tree->setColumnWidth(c, widths[c]);
    QTreeWidgetItem* header = tree->headerItem();
    header->setText(0, QString(15, QLatin1Char(' ')) + tr("Media Name"));
    header->setText(1, QStringLiteral("ID"));
    header->setText(2, QStringLiteral("  ") + tr("Size"));
    header->setText(3, QStringLiteral("   ") + tr("File System"));
    tree->setAutoFillBackground(true);
    for (int c : {0, 2, 3, 4}) header->setFont(c, Lucida(12));
    for (int c : {0, 3, 4}) header->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
    header->setTextAlignment(2, Qt::AlignCenter);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
}

// ---- Page entry, refresh and leaving ----

void PhotoRecoveryWindow::InitPage()
{
    for (QCheckBox* box : {ui_->PhotoCheckBox, ui_->AudioCheckBox, ui_->VideoCheckBox}) box->setChecked(true);
    ui_->AdvanceSettingsButton->setEnabled(false);
    // Done before the fill, so that the image's record is already in the list from which the rows
    // are built.
    ReopenCreatedImage();
    FillDriveTree();
    // Comes after the fill, which counts the removable disks. With ScanFromImagingPage set no card
    // is offered.
    if (!GlobalApp::ScanFromImagingPage) OnSingleRemovableMedia();
    GlobalApp::CatchUpDriveNotices();
}

void PhotoRecoveryWindow::ReopenCreatedImage()
{
    // A reload of the drive list lists the attached drives only.
    if (!GlobalApp::CreatedImagePath.isEmpty() && QFileInfo::exists(GlobalApp::CreatedImagePath))
        LoadImageFile(this, GlobalApp::CreatedImagePath);
}

// Runs when a results window goes back, through the connection made in ReplaceResultsWindow. Since
// the selection is cleared, Scan Now asks for a disk until a row is chosen again, even if
// SelectedDrive is still set.
void PhotoRecoveryWindow::OnThisPage()
{
    ui_->DriveTreeWidget->clearSelection();
    show();
    ui_->AdvanceSettingsButton->setEnabled(false);
    // A reload under way keeps Scan Now off until its tree is shown.
    ui_->ScanNowButton->setEnabled(!refreshing_);
    GlobalApp::CatchUpDriveNotices();
}

// The Help button is not in the list, so help can still be opened during a reload.
void PhotoRecoveryWindow::SetControlsEnabled(bool enabled)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{backButton_, scanNowToolButton_, ui_->ScanNowButton, preferencesButton_,
                                         aboutButton_, ui_->PhotoCheckBox, ui_->AudioCheckBox, ui_->VideoCheckBox})
        w->setEnabled(enabled);
    // Enabled again only by a new choice.
    ui_->AdvanceSettingsButton->setEnabled(false);
}

// First half of a reload: keeps the user's choice, locks the page and starts the animation.
// OnLoadingDrive undoes it. A hidden page ignores the notice.
void PhotoRecoveryWindow::OnWidgetDisable()
{
    if (!isVisible()) return;
    QTreeWidget* tree = ui_->DriveTreeWidget;
    // One reload may be announced more than once; the first notice saw the
    // user's choice.
    if (!refreshing_) kept_ = TakeDriveTreeChoice(tree, SelectedDrive);
    refreshing_ = true;
    // Has to come after the choice was taken above; with the selection already cleared there would
    // be no selected row to keep.
    tree->clearSelection();
    // While this is set, GetDriveForRecovery, StartRecovery and ChooseByKey return at once, so
    // nothing is chosen from a list that is about to be replaced.
    GlobalApp::DrivesRefreshing = true;
    tree->verticalScrollBar()->setEnabled(false);
    tree->setSelectionMode(QAbstractItemView::NoSelection);
    SetControlsEnabled(false);
    removableDialog_->hide();

    ui_->LoadingLabel->setFont(Lucida(12));
    ui_->LoadingLabel->setText(tr(kRefreshingText));
    ui_->LoadingLabel->show();
    ui_->ProgressLabel->show();
    // A second notice for the same reload would otherwise leave the earlier movie in memory until
    // the window goes. Deleting null does nothing.
    delete scanAnimation_;
    scanAnimation_ = new QMovie(QStringLiteral(":/images/img_Scan.gif"), QByteArray(), this);
    scanAnimation_->start();
    ui_->ProgressLabel->setMovie(scanAnimation_);
}

// Second half of a reload: refills the tree, unlocks the page and tries to make the earlier choice
// again. The steps below depend on their order, as RestoreChoice goes through the same code as a
// click.
void PhotoRecoveryWindow::OnLoadingDrive()
{
    // Reset before the visibility test, so a reload that ends while the page is hidden does not
    // leave it marked as refreshing. The old value tells whether kept_ was filled for this reload.
    const bool wasRefreshing = std::exchange(refreshing_, false);
    if (!isVisible()) return;
    ReopenCreatedImage();
    FillDriveTree();
    ui_->LoadingLabel->hide();
    if (scanAnimation_) scanAnimation_->stop();
    ui_->ProgressLabel->clear();
    ui_->ProgressLabel->hide();
    // Called before the choice is restored because it switches the advanced-settings button off,
    // and a restored choice switches that button on.
    SetControlsEnabled(true);
    // Must be cleared before RestoreChoice, since GetDriveForRecovery does nothing while it is
    // set.
    GlobalApp::DrivesRefreshing = false;
    QTreeWidget* tree = ui_->DriveTreeWidget;
    tree->verticalScrollBar()->setEnabled(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    const bool restored = wasRefreshing && RestoreChoice(kept_);
    // Comes after the choice, because making a row current may itself scroll the tree.
    if (wasRefreshing) RestoreScroll(tree, kept_);
    kept_ = {};
    // The offer of a single card would replace the choice the user made.
    if (!restored) OnSingleRemovableMedia();
}

// Finds the drive by its kept identity, as the old record pointer means nothing in the new list.
// Returns true only when a source is really chosen at the end. It is false when no row was
// selected before, the drive has gone, the volume is locked, or an image's trailer can no longer
// be read, in which case SetImageRange drops the choice.
bool PhotoRecoveryWindow::RestoreChoice(const DriveTreeChoice& kept)
{
    if (!kept.RowSelected || !ShownDrives) return false;
    QTreeWidget* tree = ui_->DriveTreeWidget;
    QTreeWidgetItem* row = RowOfIdentity(tree, *ShownDrives, kept.Identity);
    if (!row) return false;
    const DriveRecord* r = RecordById(ShownDrives, row->text(1).toUInt());
    // A volume locked again is chosen only by a click, which asks for its pass phrase.
    if (!r || (r->IsVolume() && r->IsEncrypted == 1 && !r->IsUnlocked)) return false;
    tree->setCurrentItem(row);
    row->setSelected(true);
    GetDriveForRecovery(row, 0);
    // Follows GetDriveForRecovery, which has just set the full range; in the other order the
    // narrowed one would be overwritten.
    RestoreNarrowedRange(kept);
    return SelectedDrive != nullptr;
}

// Chooses a row as a click does, but passes over a locked volume, so moving through the tree by
// keyboard does not open an unlock dialog. It does nothing during a fill or a reload, when the
// rows may not yet match the records.
void PhotoRecoveryWindow::ChooseByKey(QTreeWidgetItem* item)
{
    if (!item || filling_ || GlobalApp::DrivesRefreshing) return;
    const DriveRecord* r = RecordById(ShownDrives, item->text(1).toUInt());
    if (!r || (r->IsVolume() && r->IsEncrypted == 1 && !r->IsUnlocked)) return;
    GetDriveForRecovery(item, 0);
}

// Puts the tree and the tool buttons back to their idle state after an unlock that opened nothing.
void PhotoRecoveryWindow::RestorePage()
{
    QTreeWidget* tree = ui_->DriveTreeWidget;
    tree->clearSelection();
    ui_->LoadingLabel->hide();
    ui_->ProgressLabel->hide();
    ui_->ProgressLabel->clear();
    backButton_->setEnabled(true);
    scanNowToolButton_->setEnabled(true);
    tree->verticalScrollBar()->setEnabled(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
}

void PhotoRecoveryWindow::RemoveImageVolumes(const QString& path)
{
    // The IsVolume test keeps whole-disk records with the same path in the list.
    RemoveRecordsIf([&](const DriveRecord& r) { return r.IsVolume() && r.GetDevicePath() == path; });
}

void PhotoRecoveryWindow::RemoveImageRecords()
{
    RemoveRecordsIf([](const DriveRecord& r) {
        return r.Kind == kKindImageFixed || r.Kind == kKindImageVolume || r.Kind == kKindImageRemovable;
    });
}

// Takes the images off the drive list before the page is left. The path is read first, because the
// volumes are matched by it and RemoveImageRecords removes the record that holds it.
void PhotoRecoveryWindow::OnBack()
{
    {
        const std::shared_ptr<DriveList> drives = CurrentDrives();
        QString imagePath;
        for (DriveRecord* r : *drives)
            if (r->Kind == kKindImageRemovable || r->Kind == kKindImageFixed) {
                imagePath = r->GetDevicePath();
                break;
            }
        if (!imagePath.isEmpty()) RemoveImageVolumes(imagePath);
        RemoveImageRecords();
        // The choice may have been one of the records just freed.
        if (!IsInDriveList(*drives, SelectedDrive)) SelectedDrive = nullptr;
    }
    hide();
    emit OnGoBack();
}

void PhotoRecoveryWindow::keyPressEvent(QKeyEvent* event) { ProgramKeys::PassOnEscapeOnly(event); }

void PhotoRecoveryWindow::OpenHelp() { OpenHelpPage(this, kHelpPage); }

void PhotoRecoveryWindow::OnAbout() { AboutDlg::ShowOver(this); }

void PhotoRecoveryWindow::OnPreferences()
{
    if (GlobalApp::SettingsLocked()) return;
    // The callable may be unset, so it is tested before the call.
    if (ScanResults::ShowPreferences) ScanResults::ShowPreferences();
}

// ---- Drive tree ----

QString PhotoRecoveryWindow::FileSystemDisplayName(const char* tag)
{
    return DriveListTexts::FileSystemTagName(QLatin1String(tag ? tag : ""));
}

QString PhotoRecoveryWindow::ImageSizeText(const DriveRecord* record)
{
    if (!record) return QString();
    // A volume counts in its own sectors, 4,096 bytes on some disks.
    const uint64_t bytes = record->IsVolume() ? VolumeBytes(*record) : record->SizeBytes;
    // SizeToText is given a signed number. The limit keeps a saturated UINT64_MAX from turning
    // into -1.
    return ScanResults::SizeToText(int64_t(std::min<uint64_t>(bytes, INT64_MAX)));
}

// Rebuilds the tree from the current drive list. Events are processed between rows, so a second
// call can arrive in the middle of a fill; it just sets refillPending_, and the running fill
// breaks off and begins again with the newer list. Afterwards SelectedDrive holds the first volume
// listed under a disk, or null if there was none.
void PhotoRecoveryWindow::FillDriveTree()
{
    if (filling_) {
        refillPending_ = true;
        return;
    }
    filling_ = true;
    do {
        refillPending_ = false;
        QTreeWidget* tree = ui_->DriveTreeWidget;
        tree->clear();
        RemovableDiskCount = 0;
        tree->setIconSize(QSize(25, 25));
        // The rows are built from a copy: the events processed between rows
        // may let an image opener edit the list.
        std::vector<DriveRecord> records;
        {
            // The last choice belongs to the list shown before; it is made
            // again below or by the user, since no row is selected after a fill.
            SelectedDrive = nullptr;
            ShownDrives = CurrentDrives();
            for (const DriveRecord* r : *ShownDrives) records.push_back(*r);
        }
        // Counts whole removable disks other than iPods, the same test by which
        // OnSingleRemovableMedia later finds the disk.
        for (const DriveRecord& r : records)
            if (!r.IsVolume() && r.Kind == kKindDrive && r.IsRemovable == 1 && r.IsIpod == 0) ++RemovableDiskCount;

        const QFont normal = Lucida(11);
        const QFont bold = Lucida(11, true);
        // 0 means none found yet. Volumes inside images do not set it, so an image is not chosen
        // by default.
        uint32_t firstVolumeId = 0;
        // Adds the rows of the volumes that lie on one disk, matched by device path. It walks the
        // copied records, so editing the drive list meanwhile cannot upset the loop.
        auto addDiskVolumes = [&](const DriveRecord& disk, QTreeWidgetItem* row) {
            const QString diskPath = disk.GetDevicePath();
            for (const DriveRecord& v : records) {
                // Keeps the window painting during a long fill. User input is held back, so no
                // click can land on a half-built tree.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (!v.IsVolume() || v.IsHidden != 0) continue;
                const bool onDisk = v.GetDevicePath() == diskPath;
                // Lets an unlocked volume appear under its disk even when its own device path
                // differs from the disk's.
                const bool openedOnDisk = v.IsEncrypted == 1 && v.IsUnlocked == 1 &&
                                          QString::fromUtf16(v.PhysicalDevicePath.data()) == diskPath;
                if (!onDisk && !openedOnDisk) continue;
                // Skipped before firstVolumeId is set, so such a volume cannot become the default
                // choice either.
                if (v.IsAppleBoot || v.GetName().contains(QLatin1String("KestrinVorlane"), Qt::CaseInsensitive))
                    continue;
                QTreeWidgetItem* child = NewRow(v, DriveListTexts::VolumeName(v),
                                                DriveListTexts::SizeText(VolumeBytes(v)), ":/images/img_Drive.png");
                child->setTextAlignment(2, Qt::AlignLeft | Qt::AlignVCenter);
                child->setTextAlignment(3, Qt::AlignLeft | Qt::AlignVCenter);
                child->setText(3, FsColumnText(v));
                SetRowFonts(child, normal, normal);
                row->addChild(child);
                if (!firstVolumeId) firstVolumeId = v.Id;
            }
        };
        // Ties volumes to their image by record id, compared with IsLogicalVolume, and not by path
        // as for disks.
        auto addImageVolumes = [&](const DriveRecord& image, QTreeWidgetItem* row) {
            for (const DriveRecord& v : records) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                if (v.IsLogicalVolume != image.Id || v.VolumeSource != 2) continue;
                QTreeWidgetItem* child = NewRow(v, DriveListTexts::VolumeName(v),
                                                DriveListTexts::SizeText(VolumeBytes(v)), ":/images/img_Drive.png");
                child->setText(3, FsColumnText(v));
                child->setToolTip(0, child->text(0));
                SetRowFonts(child, normal, normal);
                row->addChild(child);
            }
        };

        for (const DriveRecord& r : records) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // Volumes get their rows beneath a disk or an image, through the two lambdas above.
            if (r.IsVolume()) continue;
            QTreeWidgetItem* row = nullptr;
            // A removable disk marked as an iPod matches neither branch and gets no row, and so
            // its volumes are not listed either.
            if (r.Kind == kKindDrive && (r.IsRemovable == 0 || (r.IsRemovable == 1 && r.IsIpod == 0))) {
                const bool removable = r.IsRemovable == 1;
                row = NewRow(r, r.GetName(), DriveListTexts::SizeText(r.SizeBytes), ":/images/img_Drive.png");
                row->setTextAlignment(2, Qt::AlignLeft | Qt::AlignVCenter);
                SetRowFonts(row, removable ? Lucida(12, true) : bold, normal);
                if (removable) row->setToolTip(0, row->text(0));
                tree->addTopLevelItem(row);
                addDiskVolumes(r, row);
            } else if (IsImageWithMap(r) || r.Kind == kKindImageVolume) {
                row =
                    NewRow(r, r.GetDevicePath(), DriveListTexts::SizeText(r.IsVolume() ? VolumeBytes(r) : r.SizeBytes),
                           ":/images/img_ImageIcn.png");
                SetRowFonts(row, bold, normal);
                tree->addTopLevelItem(row);
                if (IsImageWithMap(r)) {
                    row->setToolTip(0, row->text(0));
                    addImageVolumes(r, row);
                } else {
                    row->setText(3, FsColumnText(r));
                }
            }
            // Expanding works only on a row that is already in the tree, so it comes after
            // addTopLevelItem.
            if (row) row->setExpanded(true);
            if (refillPending_) break;
        }
        // In a do-while loop continue goes to the condition, which is true here, so the fill
        // starts over and the default choice below is left to the last round.
        if (refillPending_) continue;

        // The first volume listed under a disk is the choice until the user
        // makes one; no row is selected for it.
        if (firstVolumeId) {
            if (DriveRecord* v = RecordById(ShownDrives, firstVolumeId)) {
                SelectedDrive = v;
                // The record's size is brought into line with its sector count, as
                // GetDriveForRecovery does for a clicked volume.
                v->SizeBytes = VolumeBytes(*v);
            }
        }
        if (firstVolumeId && SelectedDrive && SelectedDrive->Id == firstVolumeId) SetVolumeRange();
    } while (refillPending_);
    filling_ = false;
}

// ---- Source selection and scan range ----

void PhotoRecoveryWindow::ClearChoice()
{
    // The three belong together: the image flag and the settings button both depend on the chosen
    // drive, so none may outlast it.
    SelectedDrive = nullptr;
    GlobalApp::ImageFileSource = false;
    ui_->AdvanceSettingsButton->setEnabled(false);
}

// Turns a row into the scan source: it drops the old choice, finds the record by the hidden id and
// sets the range for a volume, a disk or an image. SelectedDrive is set before the range methods
// are called because they read it.
void PhotoRecoveryWindow::GetDriveForRecovery(QTreeWidgetItem* item, int)
{
    if (GlobalApp::DrivesRefreshing || !item) return;
    bool ok = false;
    const uint32_t id = item->text(1).toUInt(&ok);
    GlobalApp::WholeRangeSelected = true;
    GlobalApp::CdRawMode = false;
    // Cleared before the id is checked, so that each early return below leaves no source at all
    // and not the previous one.
    ClearChoice();
    if (!ok) return;

    DriveRecord* r = RecordById(ShownDrives, id);
    if (!r) return;
    if (r->IsVolume()) {
        SelectedDrive = r;
        r->SizeBytes = VolumeBytes(*r);
        ui_->AdvanceSettingsButton->setEnabled(true);
        if (r->IsEncrypted == 0 || r->IsUnlocked) SetVolumeRange();
        else UnlockEncryptedVolume(*r);
    } else if (r->Kind == kKindDrive && (r->IsRemovable == 0 || r->IsRemovable == 1)) {
        SelectedDrive = r;
        ui_->AdvanceSettingsButton->setEnabled(true);
        SetDiskRange();
    } else if (IsImageWithMap(*r) || r->Kind == kKindImageVolume) {
        SelectedDrive = r;
        ui_->AdvanceSettingsButton->setEnabled(true);
        // Set before SetImageRange, which returns at once without it.
        GlobalApp::ImageFileSource = true;
        SetImageRange();
    }
}

// Makes the whole disk the range. A disk of 8,000,000,000 bytes gives an end of 15,625,000; a
// remainder of less than 512 bytes is dropped.
void PhotoRecoveryWindow::SetDiskRange()
{
    if (!SelectedDrive) return;
    // The carving engine counts 512-byte sectors whatever the disk's own.
    const uint64_t end = SelectedDrive->SizeBytes / 512;
    GlobalApp::DriveRangeStart = 0;
    GlobalApp::DriveRangeEnd = end;
    // The scan pair starts out equal to the drive pair, and it is the scan pair that StartScan
    // hands on.
    GlobalApp::ScanRangeStart = 0;
    GlobalApp::ScanRangeEnd = end;
}

// The unit of the range depends on the file system: the record's sectors counted from the start of
// the disk for FAT, exFAT and NTFS, blocks counted from the start of the volume for others.
// StartScan picks its route by the same three types, so the two tests must change together.
void PhotoRecoveryWindow::SetVolumeRange()
{
    DriveRecord* v = SelectedDrive;
    if (!v) return;
    uint64_t start = 0, end = 0;
    if (v->FileSystemType == kFsFat || v->FileSystemType == kFsExFat || v->FileSystemType == kFsNtfs) {
        // These readers read the record's own sectors, from the start of the disk.
        start = v->StartSector;
        // The end lies one past the last sector: start 2,048 with 1,000 sectors gives 3,048. A
        // count too large for 64 bits stops at UINT64_MAX instead of wrapping below the start.
        end = v->SectorCount > UINT64_MAX - start ? UINT64_MAX : start + v->SectorCount;
    } else {
        // HFS allocation blocks from the volume's start; the block size and
        // the count are both in 512-byte sectors.
        const uint32_t perBlock = QThreadScanVolume::GetSectorsPerBlock(*v);
        // A volume of 262,144 sectors of 4,096 bytes is 2,097,152 sectors of 512; at 8 per block
        // that makes 262,144 blocks. A block size of 0 is replaced by 8, that is 4,096 bytes,
        // which also avoids a division by zero.
        end = (VolumeBytes(*v) / 512) / (perBlock ? perBlock : 8);
    }
    GlobalApp::DriveRangeStart = start;
    GlobalApp::DriveRangeEnd = end;
    GlobalApp::ScanRangeStart = start;
    GlobalApp::ScanRangeEnd = end;
}

// Takes the range from the sector count in the image's own trailer and not from the record's
// SizeBytes. A file whose trailer cannot be read ends the choice with a message, so callers must
// check SelectedDrive afterwards.
void PhotoRecoveryWindow::SetImageRange()
{
    if (!GlobalApp::ImageFileSource || !SelectedDrive) return;
    const std::optional<DiskImageTrailer> trailer = ReadDiskImageTrailer(SelectedDrive->GetDevicePath());
    if (!trailer) {
        // Scanning it with the previous source's range would read the wrong sectors.
        ClearChoice();
        QMessageBox::critical(nullptr, QStringLiteral("Kestrin Vorlane Voroz Adorirez"), tr(kImageOpenFailedText),
                              QMessageBox::Ok);
        return;
    }
    GlobalApp::DriveRangeStart = 0;
    GlobalApp::DriveRangeEnd = trailer->SectorCount;
    GlobalApp::ScanRangeStart = 0;
    GlobalApp::ScanRangeEnd = trailer->SectorCount;
}

void PhotoRecoveryWindow::StartRecovery(QTreeWidgetItem* item, int column)
{
    if (GlobalApp::DrivesRefreshing || !item) return;
    GetDriveForRecovery(item, column);
    // A volume that had to be unlocked leaves no choice (see the unlock), so
    // its locked record is never scanned.
    if (SelectedDrive) StartScan();
}

// Chooses the first row whose name is exactly the given one, as if it had been clicked. During a
// reload the wish is put into kept_ instead, and RestoreChoice carries it out later. Without a
// matching row nothing changes.
void PhotoRecoveryWindow::SelectDriveByName(const QString& name)
{
    QTreeWidget* tree = ui_->DriveTreeWidget;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) != name) continue;
        if (refreshing_) {
            // Chosen once the reload has listed it again.
            const DriveRecord* r = RecordById(ShownDrives, (*it)->text(1).toUInt());
            kept_.Identity = DriveIdentity(r);
            kept_.RowSelected = r != nullptr;
            // A narrowed range kept from the earlier choice must not be applied to this drive.
            kept_.Narrowed = false;
            return;
        }
        tree->setCurrentItem(*it);
        (*it)->setSelected(true);
        GetDriveForRecovery(*it, 0);
        tree->scrollToItem(*it);
        return;
    }
}

// ---- Unlock ----

void PhotoRecoveryWindow::UnlockEncryptedVolume(const DriveRecord& volume)
{
    // Whatever the outcome the locked record is no source: its bytes are
    // ciphertext, and an opened volume is a new record after the reload.
    const bool luks = volume.GetFsTag() == QLatin1String("crypto_LUKS");
    // LUKS is the one scheme this page can unlock; another kind of locked volume gets a message
    // and leaves no choice.
    if (!luks) {
        ClearChoice();
        QMessageBox::information(nullptr, QString(), tr(kCannotUnlockText), QMessageBox::Ok);
        RestorePage();
        return;
    }
    LockedVolume locked;
    locked.Scheme = EncryptionScheme::Luks;
    locked.Identifier = QString::fromLatin1(volume.LogicalVolumeId.data());
    // Builds the device node's path from the bare name: sda2 becomes /dev/sda2.
    locked.DevicePath = QStringLiteral("/dev/") + volume.GetBsdName();
    const UnlockOutcome outcome = UnlockLogicalVolume(locked, UnlockSetup);
    ClearChoice();
    // Dismissed leaves the page as it is, while Cancelled and Failed reset it. AlreadyUnlocked is
    // treated as a success, because the opened volume still has to be brought into the list.
    switch (outcome) {
    case UnlockOutcome::Dismissed: break;
    case UnlockOutcome::Cancelled:
    case UnlockOutcome::Failed: RestorePage(); break;
    case UnlockOutcome::Unlocked:
    case UnlockOutcome::AlreadyUnlocked:
        // No disk notice announces a mapping here: the window reloads the list.
        if (!DriveLoader.isRunning()) DriveLoader.start();
        break;
    }
}

// ---- Scan start ----

void PhotoRecoveryWindow::OnPhotoChecked(bool on) { CheckFormatGroup(ui_->PhotoCheckBox, kRecordGroupPhoto, on); }
void PhotoRecoveryWindow::OnAudioChecked(bool on) { CheckFormatGroup(ui_->AudioCheckBox, kRecordGroupAudio, on); }
void PhotoRecoveryWindow::OnVideoChecked(bool on) { CheckFormatGroup(ui_->VideoCheckBox, kRecordGroupVideo, on); }

void PhotoRecoveryWindow::StartScanOnDrive()
{
    // Asks for a selected row as well as SelectedDrive. After a fill SelectedDrive may already
    // hold the first volume although the user has picked nothing.
    QTreeWidgetItemIterator selected(ui_->DriveTreeWidget, QTreeWidgetItemIterator::Selected);
    if (*selected && SelectedDrive) {
        StartScan();
        return;
    }
    QMessageBox::information(nullptr, QString(), tr(kNoDiskSelectedText), QMessageBox::Ok);
}

// The Scan Now buttons, a double click and the removable-disk dialog all end here. The page hides
// only after both checks have passed, so a refused start leaves the user where they were.
void PhotoRecoveryWindow::StartScan()
{
    // Counts in the active list, the one the scan walks. Ticks made in the advanced settings count
    // here only once they have been applied.
    int enabled = 0;
    for (const HeaderRecord* a = GlobalApp::ActiveHeaderRecords; a; a = a->Next)
        if (a->IsEnabled) ++enabled;
    if (enabled == 0) {
        QMessageBox box(QMessageBox::Warning, QString(), tr(kNoFormatText), QMessageBox::Ok, this);
        box.setInformativeText(tr(kNoFormatInfoText));
        box.exec();
        return;
    }
    if (!SelectedDrive) {
        QMessageBox::information(nullptr, QString(), tr(kNoDiskSelectedText), QMessageBox::Ok);
        return;
    }
    hide();
    // Comes before Current(), so that the record and the range go to the new results window and
    // not to the old one.
    ReplaceResultsWindow();
    ScanResults* results = ScanResults::Current();
    results->SetDriveRecord(SelectedDrive);
    const uint8_t fs = SelectedDrive->FileSystemType;
    const bool byReader = fs == kFsFat || fs == kFsExFat || fs == kFsNtfs;
    // A whole disk or an image goes ByFileSystem even if its type is not one of the three; the
    // Volume route is for volumes whose range is in blocks.
    const ScanRoute route = SelectedDrive->IsVolume() && !byReader ? ScanRoute::Volume : ScanRoute::ByFileSystem;
    BeginScan(results, route, GlobalApp::ScanRangeStart, GlobalApp::ScanRangeEnd);
    results->show();
}

// Gives each scan a fresh results window. The back signal has to be connected anew each time,
// since a connection belongs to one object.
void PhotoRecoveryWindow::ReplaceResultsWindow()
{
    ScanResults* results = ScanResults::ReplaceCurrent();
    results->ResetForNewScan();
    connect(results, &ScanResults::OnGoBack, this, &PhotoRecoveryWindow::OnThisPage);
}

// Goes past StartScanOnDrive on purpose: the disk offered in the dialog is in SelectedDrive, but
// no row is selected for it.
void PhotoRecoveryWindow::OnStartScanClicked() { StartScan(); }

void PhotoRecoveryWindow::OnAdvanceSettingsShow()
{
    // Nothing opens while the program has no advanced-settings dialog.
    if (!GlobalApp::AdvanceSettings || !SelectedDrive) return;
    GlobalApp::AdvanceSettings->OpenWithBothPages(SelectedDrive->FileSystemType);
}

// ---- Removable media ----

void PhotoRecoveryWindow::OnSingleRemovableMedia()
{
    // With two or more removable disks there is no single one to offer, and the user picks from
    // the tree.
    if (RemovableDiskCount != 1) return;
    GlobalApp::ImageFileSource = false;
    DriveRecord* disk = nullptr;
    if (!ShownDrives) ShownDrives = CurrentDrives();
    for (DriveRecord* r : *ShownDrives)
        if (!disk && !r->IsVolume() && r->Kind == kKindDrive && r->IsRemovable == 1 && r->IsIpod == 0) disk = r;
    if (!disk) return;
    SelectedDrive = disk;
    const QString text =
        disk->GetName() + QStringLiteral("\n(") + DriveListTexts::SizeText(disk->SizeBytes) + QLatin1Char(')');
    GlobalApp::WholeRangeSelected = true;
    // Reads SelectedDrive, so it follows the assignment. The disk is the source from now on, even
    // before the dialog is answered.
    SetDiskRange();
    removableDialog_->setWindowModality(Qt::WindowModal);
    QLabel* name = removableDialog_->Form()->DriveNameLabel;
    name->setText(text);
    name->setFont(Lucida(18, true));
    // show returns at once. The answer comes later through the StartRecovery or ShowAllDrives
    // signal connected in the constructor.
    removableDialog_->show();
}

// Clears the selected rows, so that Scan Now asks for a disk again although SelectedDrive still
// holds the one that was offered.
void PhotoRecoveryWindow::OnDrivesFocous()
{
    for (QTreeWidgetItem* item : ui_->DriveTreeWidget->selectedItems()) item->setSelected(false);
}
