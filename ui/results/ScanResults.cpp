#include "ui/results/ScanResults.h"

#include "app/shared/GlobalApp.h"
#include "devices/DriveRecord.h"
#include "fs/fat/CDosPartition.h"
#include "fs/fat/exfat/CexFAT.h"
#include "fs/ntfs/NTFileSys.h"
#include "devices/SizeText.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsDetailsView.h"
#include "ui/results/ResultsIconView.h"
#include "ui/results/ResultsViews.h"
#include "ui/results/RowColumns.h"
#include "ui_ScanResultWin.h"
#include "app/shared/SettingsStores.h"
#include "carving/RawFileSys.h"
#include "preview/Browser.h"
#include "preview/PreviewKinds.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

static void InitResultImages() {}

namespace {

constexpr int kFormattedColumns = 6;  // columns 0 to 5 carry the font and size hint

QString CountSuffixed(const QString& text, qint64 count)
{
    // The part before the first " (" is the folder's own name.
    const QString base = text.split(QStringLiteral(" ("), Qt::SkipEmptyParts).value(0);
    return base + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

bool IsCategoryFolderId(int64_t id) { return id == PhotosFolderId || id == AudioFolderId || id == VideoFolderId; }

}  // namespace

ScanResults::ScanResults(QWidget* parent) : ScanResults(std::make_unique<ScanSession>(), parent) {}

ScanResults::ScanResults(std::unique_ptr<ScanSession> session, QWidget* parent)
    : ScanWindow(parent), ownedSession_(session ? std::move(session) : std::make_unique<ScanSession>()),
      session_(*ownedSession_), lifeCycle_(std::make_unique<ScanLifeCycle>(session_, *this)),
      preview_(std::make_unique<ResultsPreview>(session_, *this)), ui_(std::make_unique<Ui::ScanResultWin>()),
      itemFont_(QStringLiteral("Lucida Grande"), 11)
{
    InitResultImages();
    ui_->setupUi(this);
    store_ = &session_.Store();
    current_ = this;

    BuildWindow();
    ConnectSavingThread();
    setWindowTitle(tr("Kestrin Vorlane Voroz Adorirez"));

    // Anyone else who changes the tree (the list modes rebuild it) makes the
    // index be built again from the tree itself.
    QAbstractItemModel* model = leftTree_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!selfInserting_) treeIndexDirty_ = true;
    });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { treeIndexDirty_ = true; });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { treeIndexDirty_ = true; });

    folderIcon_ = QIcon(QStringLiteral(":/images/img_Folder.png"));
    folderDeletedIcon_ = QIcon(QStringLiteral(":/images/img_FolderDeleted.png"));
    photoFolderIcon_ = QIcon(QStringLiteral(":/images/img_PhotoFolder.png"));
    audioFolderIcon_ = QIcon(QStringLiteral(":/images/img_AudioFolder.png"));
    videoFolderIcon_ = QIcon(QStringLiteral(":/images/img_VideoFolder.png"));
    fileIcon_ = QIcon(QStringLiteral(":/images/img_File.png"));
    fileDeletedIcon_ = QIcon(QStringLiteral(":/images/img_FileInfoDeleted.png"));
    audioTrackIcon_ = QIcon(QStringLiteral(":/images/audiotrack.png"));

    connect(store_, &FoundItemStore::FoldersPending, this, &ScanResults::OnFoldersPending);
    preview_->Connect();
    views_->Connect();
    listModes_->Connect();
}

ScanResults::~ScanResults()
{
    // Every scan thread stops its own reader through the reader's token. Every
    // thread ends here, before the store (a child of the window) goes: a
    // reader still filing into a freed store would corrupt memory.
    ScanLifeCycle& scan = *lifeCycle_;
    for (FsScanThread* fs :
         std::initializer_list<FsScanThread*>{&scan.FatThread(), &scan.ExFatThread(), &scan.NtfsThread()})
        if (fs->isRunning()) fs->RequestStop();
    scan.RawThread().RequestStop();
    scan.VolumeThread().RequestStop();
    if (saving_->Thread().isRunning()) saving_->Thread().RequestStop();
    if (scan.ResumeThread().isRunning()) scan.ResumeThread().RequestStop();
    preview_->RequestStop();
    listModes_->FilterThread().RequestStop();
    preview_->Wait();
    for (QThread* worker : std::initializer_list<QThread*>{
             &listModes_->FilterThread(), &scan.NtfsThread(), &scan.ExFatThread(), &scan.FatThread(), &scan.RawThread(),
             &saving_->Thread(), &scan.VolumeThread(), &scan.ResumeThread()})
        worker->wait();

    // The views go with the base class, after this object stopped being a
    // ScanResults; what they emit while they go must not reach it.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
    if (current_ == this) current_ = nullptr;
}

ScanResults* ScanResults::Current() { return current_; }

ScanResults* ScanResults::ReplaceCurrent(std::unique_ptr<ScanSession> session)
{
    delete current_;
    // The constructor makes the new one the current one.
    return new ScanResults(std::move(session), nullptr);
}

QTreeWidget* ScanResults::LeftTree() const { return leftTree_; }

void ScanResults::EnsureTreeIndex()
{
    if (!treeIndexDirty_) return;
    treeIndexDirty_ = false;
    treeItemsById_.clear();
    treeItemsByCategory_.clear();
    for (QTreeWidgetItemIterator it(leftTree_); *it; ++it)
        Register(*it, folderitem::Id(*it), folderitem::ParentId(*it));
    // Folders still waiting in a batch are not in the tree yet.
    for (QTreeWidgetItem* item : std::as_const(batch_))
        Register(item, folderitem::Id(item), folderitem::ParentId(item));
}

QTreeWidgetItem* ScanResults::TreeItemForId(int64_t id)
{
    EnsureTreeIndex();
    const auto it = treeItemsById_.constFind(id);
    return it == treeItemsById_.cend() || it->isEmpty() ? nullptr : it->first();
}

void ScanResults::SetDriveRecord(const DriveRecord* record)
{
    // The session keeps its own copy: the setup windows may choose again
    // and the drive list may be rebuilt under this window.
    if (!record) {
        session_.ClearSource();
        return;
    }
    session_.SetSource(*record);
    lifeCycle_->ShowDriveInformation();
}

void ScanResults::EnableCommandButtons(bool on)
{
    for (QPushButton* b : {toolBar_->AboutButton(), toolBar_->PreferencesButton(), toolBar_->BackButton(),
                           toolBar_->RunButton(), recoverButton_})
        b->setEnabled(on);
}

void ScanResults::HideProgressPanel()
{
    progress_->Bar()->hide();
    for (QLabel* line : StatusLines()) line->hide();
    cancelScanButton_->hide();
    for (QPushButton* b : toolBar_->ViewButtons()) b->setEnabled(false);
}

void ScanResults::ResetForNewScan()
{
    marks_->PublishedBytes = 0;
    marks_->PublishedFiles = 0;
    marks_->PublishedFolders = 0;
    views_->SetActive(ResultsViews::View::Details);
    GlobalApp::ResultsWindowActive = true;
    views_->Icons().ThumbWidth = 62;
    views_->Icons().ThumbHeight = 62;
    preview_->ResetForNewScan();
    GlobalApp::WorkerRunning = false;
    GlobalApp::ViewFilling = false;
    GlobalApp::MediaPreviewRunning = false;
    listModes_->Reset();
    session_.SetSettings(ScanSettings::FromInfoStore(*OpenInfoStore()));
    session_.ResetForNewScan();
    // The source stays the one given by SetDriveRecord; a resume hands its own back later.
    (void)store_->TakeFolderNotices();
    waiting_.clear();
    afterNotices_.clear();
    views_->Details().DropPendingFill();
    treePointers_.clear();
    batch_.clear();
    batchParent_ = nullptr;
    treeItemsById_.clear();
    treeItemsByCategory_.clear();
    rootTreeItem_ = nullptr;
    leftTree_->clear();
    DetailsView()->clear();

    // The scan panel, empty, over the hidden result panes.
    for (QLabel* line : StatusLines()) line->clear();
    for (QLabel* label : {scanHeadingLabel_, driveIconLabel_, driveTextLabel_, markedSummary_, totalsLabel_})
        label->clear();
    progress_->Clear();
    lifeCycle_->Reset();
    preview_->PreviewLabel()->clear();
    preview_->PreviewLabel()->show();
    preview_->PreviewLabel()->setPixmap(QPixmap(QStringLiteral(":/images/img_Scan.png")));
    progressPanel_->show();
    previewArea_->show();
    viewsFrame_->hide();
    EnableCommandButtons(false);
}

bool ResultsPane::IsPreviewableExtension(QString extension) { return ::IsPreviewableExtension(extension); }

void ScanResults::OnVerticalSliderChangedThread()
{
    ++ThumbnailRequests;
    preview_->StartThumbnailPass();
}

// ---- Carving tree ----

void ScanResults::SetDirTreeItem() { store_->SetDirTreeItem(); }

void ScanResults::SetDirTreeItem(char group, uint folderId) { store_->SetDirTreeItem(group, folderId); }

void ScanResults::GetDirRawRecovery(void* record, QString name, char group)
{
    if (!record) return;
    store_->GetDirRawRecovery(*static_cast<FoundFileInfo*>(record), name, group);
}

QString ScanResults::GetExtensionName(uint id) { return store_->GetExtensionName(id); }

// ---- Left tree ----

void ScanResults::OnFoldersPending() { ProcessFolderNotices(kTreeSliceMs); }

void ScanResults::ProcessFolderNotices(int budgetMs)
{
    const bool all = budgetMs < 0;
    std::vector<FolderNotice> fresh;
    bool busy = false;
    if (all) fresh = store_->TakeFolderNotices();
    else busy = !store_->TryTakeFolderNotices(fresh);  // a scanner holds the store: later
    for (FolderNotice& n : fresh) waiting_.push_back(std::move(n));
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    while (!waiting_.empty()) {
        ApplyNotice(waiting_.front());
        waiting_.pop_front();
        // The clock is read every few dozen items; one item takes microseconds.
        if (budgetMs >= 0 && (++done & 31) == 0 && clock.elapsed() >= budgetMs) break;
    }
    FlushFolderBatch();
    if (all) {
        for (const auto& [record, item] : treePointers_) store_->SetTreeWidgetItem(record, item);
        treePointers_.clear();
    } else if (!treePointers_.empty() && store_->TrySetTreeWidgetItems(treePointers_)) {
        treePointers_.clear();
    } else if (!treePointers_.empty()) {
        busy = true;
    }
    if ((!waiting_.empty() || busy) && !sliceQueued_) {
        sliceQueued_ = true;
        QTimer::singleShot(waiting_.empty() ? kBusyRetryMs : 0, this, [this] {
            sliceQueued_ = false;
            ProcessFolderNotices(kTreeSliceMs);
        });
    }
    // One step a turn, so the window answers between them; and never one
    // inside another, though a step may build the rest of the tree itself.
    if (!runningAfter_ && !afterNotices_.empty() && waiting_.empty() && !busy) {
        std::function<void()> next = std::move(afterNotices_.front());
        afterNotices_.pop_front();
        ++stepsRun_;
        {
            runningAfter_ = true;
            struct Running {
                bool& Flag;
                ~Running() { Flag = false; }
            } running{runningAfter_};
            next();
        }
        if (!afterNotices_.empty()) QTimer::singleShot(0, this, [this] { ProcessFolderNotices(kTreeSliceMs); });
    }
}

void ScanResults::AfterFolderNotices(std::function<void()> then)
{
    // About a slice's worth of folders: built at once.
    constexpr size_t kShortBacklog = 1024;
    afterNotices_.push_back(std::move(then));
    const uint64_t ran = stepsRun_;
    ProcessFolderNotices(kTreeSliceMs);
    // A step has had this turn: the rest wait for later ones.
    if (stepsRun_ == ran && !afterNotices_.empty() && !runningAfter_ && waiting_.size() <= kShortBacklog)
        ProcessFolderNotices();
}

const QIcon& ScanResults::GroupIcon(uint8_t group) const
{
    switch (group) {
    case kGroupPhoto: return photoFolderIcon_;
    case kGroupAudio: return audioFolderIcon_;
    case kGroupVideo: return videoFolderIcon_;
    default: return folderIcon_;
    }
}

QTreeWidgetItem* ScanResults::NewTreeItem(const FolderNotice& n, const QIcon& icon, int formattedColumns)
{
    // Filled before it joins the tree, so no change reaches the view yet.
    auto* item = new QTreeWidgetItem();
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setText(0, n.Name);
    item->setCheckState(0, Qt::Unchecked);
    item->setIcon(0, icon);
    folderitem::SetId(item, n.Id);
    folderitem::SetParentId(item, n.ParentId);
    for (int c = 0; c < formattedColumns; ++c) {
        item->setSizeHint(c, QSize(18, 18));
        item->setFont(c, itemFont_);
    }
    return item;
}

void ScanResults::Register(QTreeWidgetItem* item, int64_t id, int64_t parentId)
{
    treeItemsById_[id].append(item);
    if (IsCategoryFolderId(parentId)) treeItemsByCategory_[parentId].append(item);
}

void ScanResults::FlushFolderBatch()
{
    if (batchParent_ && !batch_.isEmpty()) {
        selfInserting_ = true;
        batchParent_->addChildren(batch_);
        selfInserting_ = false;
    }
    batch_.clear();
    batchParent_ = nullptr;
}

void ScanResults::ApplyNotice(const FolderNotice& n)
{
    if (n.NoticeKind == FolderNotice::Folder) {
        QTreeWidgetItem* parent = TreeItemForId(n.ParentId);
        if (!parent) return;  // not in the tree: the folder gets no item
        QTreeWidgetItem* item = NewTreeItem(n, n.Deleted ? folderDeletedIcon_ : folderIcon_, kFormattedColumns);
        folderitem::SetStoredState(item, Qt::Unchecked);
        if (parent != batchParent_) FlushFolderBatch();
        batchParent_ = parent;
        batch_.append(item);
        Register(item, n.Id, n.ParentId);
        treePointers_.emplace_back(n.Record, item);
        return;
    }
    FlushFolderBatch();
    selfInserting_ = true;
    struct Done {
        bool& Flag;
        ~Done() { Flag = false; }
    } done{selfInserting_};
    switch (n.NoticeKind) {
    case FolderNotice::FileSystemRoot: {
        QTreeWidgetItem* item = NewTreeItem(n, folderIcon_, 0);
        item->setSizeHint(0, QSize(18, 18));
        if (!n.Name.isEmpty()) item->setToolTip(0, n.Name);
        item->setFont(0, itemFont_);
        item->setFont(1, itemFont_);
        leftTree_->setIconSize(QSize(16, 16));
        leftTree_->addTopLevelItem(item);
        item->setExpanded(true);
        rootTreeItem_ = item;
        Register(item, n.Id, n.ParentId);
        treePointers_.emplace_back(n.Record, item);
        break;
    }
    case FolderNotice::CarvingRoot: {
        QTreeWidgetItem* item = NewTreeItem(n, folderIcon_, kFormattedColumns);
        folderitem::SetStoredState(item, Qt::Unchecked);
        leftTree_->addTopLevelItem(item);
        rootTreeItem_ = item;
        leftTree_->setIconSize(QSize(16, 16));
        item->setExpanded(true);
        Register(item, n.Id, n.ParentId);
        break;
    }
    case FolderNotice::Category: {
        QTreeWidgetItem* parent = TreeItemForId(kCarvingRootId);
        QTreeWidgetItem* item = NewTreeItem(n, GroupIcon(n.Group), kFormattedColumns);
        folderitem::SetStoredState(item, Qt::Unchecked);
        if (parent) {
            rootTreeItem_ = parent;
            parent->addChild(item);
        } else {
            leftTree_->addTopLevelItem(item);  // no root requested: stands alone
        }
        item->setExpanded(true);
        Register(item, n.Id, n.ParentId);
        break;
    }
    case FolderNotice::TypeFolder: {
        QTreeWidgetItem* category = TreeItemForId(n.ParentId);
        QTreeWidgetItem* item = NewTreeItem(n, GroupIcon(n.Group), kFormattedColumns);
        folderitem::SetStoredState(item, Qt::Unchecked);
        item->setTextAlignment(0, Qt::AlignVCenter);
        item->setToolTip(0, n.Name);
        leftTree_->setIconSize(QSize(16, 16));
        if (category) {
            if (!category->isExpanded()) category->setExpanded(true);
            category->addChild(item);
        } else {
            leftTree_->addTopLevelItem(item);
        }
        Register(item, n.Id, n.ParentId);
        treePointers_.emplace_back(n.Record, item);
        break;
    }
    case FolderNotice::Folder: break;
    }
}

// ---- Counts ----

void ScanResults::OnSetFolderFound(QString text) { progress_->ShowItemsFound(text); }

void ScanResults::GetFileFoundForPID(QString text)
{
    if (QThread::currentThread() != thread()) {
        // The resume reader calls this from its thread; the tree is the GUI's.
        QMetaObject::invokeMethod(
            this, [this, text] { GetFileFoundForPID(text); }, Qt::QueuedConnection);
        return;
    }
    if (!text.isEmpty()) emit SetFolderFound(text);
    ProcessFolderNotices();  // counts may name folders still waiting for their item
    EnsureTreeIndex();

    for (const FolderCount& node : store_->FolderCounts()) {
        const auto it = treeItemsById_.constFind(node.FolderId);
        if (it == treeItemsById_.cend()) continue;
        for (QTreeWidgetItem* item : *it) {
            if (folderitem::FoundCount(item) == uint64_t(node.Count)) continue;
            folderitem::SetFoundCount(item, node.Count);
            item->setText(0, CountSuffixed(item->text(0), node.Count));
        }
    }
    for (int64_t category : {PhotosFolderId, AudioFolderId, VideoFolderId}) {
        qint64 sum = 0;
        for (QTreeWidgetItem* item : treeItemsByCategory_.value(category))
            sum += qint64(folderitem::FoundCount(item).value_or(0));
        for (QTreeWidgetItem* item : treeItemsById_.value(category)) {
            folderitem::SetFoundCount(item, uint64_t(sum));
            item->setText(0, CountSuffixed(item->text(0), sum));
        }
    }
}

// ---- Icons and texts ----

QIcon ScanResults::IconForItem(QString& name, uint8_t attributes, bool deleted, uint8_t group)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const bool hasDot = dot >= 0;
    if (hasDot) name = name.mid(dot + 1);
    const bool track = (attributes & 0xC0) != 0;
    const bool folder = (attributes & kAttrFolder) != 0;
    const bool file = (attributes & kAttrFile) != 0;
    if (!hasDot) {
        if (track) return audioTrackIcon_;
        if (folder) {
            if (deleted) return folderDeletedIcon_;
            return GroupIcon(group);
        }
        if (file) return deleted ? fileDeletedIcon_ : fileIcon_;
        return QIcon();
    }
    if (folder) return deleted ? folderDeletedIcon_ : folderIcon_;
    if (file && deleted) return fileDeletedIcon_;

    const QString key = QStringLiteral("1.") + name;
    const auto cached = iconCache_.constFind(key);
    if (cached != iconCache_.cend() && !cached->isNull()) return *cached;
    // The icon comes from the desktop's theme by the name alone; nothing is
    // made on disk for it.
    QIcon icon;
    if (track) {
        icon = QIcon::fromTheme(QStringLiteral("folder"), folderIcon_);
    } else if (file) {
        static const QMimeDatabase mimes;
        const QMimeType type = mimes.mimeTypeForFile(key, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fileIcon_));
    } else {
        return QIcon();
    }
    iconCache_.insert(key, icon);
    return icon;
}

bool ScanResults::HasCachedIcon(const QString& key) const { return !iconCache_.value(key).isNull(); }

QString ResultsPane::TotalsText(quint64 bytes, int files, int folders)
{
    return ::TotalsText(bytes, uint64_t(std::max(files, 0)), uint64_t(std::max(folders, 0)));
}

QString ResultsPane::SizeToText(int64_t bytes)
{
    // Eight significant digits cover every real size; a size claimed by a
    // damaged entry beyond that is written out rather than cut to nonsense.
    SizeTextStyle style;
    style.Digits = 8;
    style.WideDecimals = 2;
    return SizeText(double(bytes), style);
}

QString ScanResults::MarkedSummaryFor(uint64_t bytes, uint32_t files, uint32_t folders)
{
    if (bytes == 0 || files == 0) return QString();
    return tr("Marked ") + GlobalApp::FormatSize(int64_t(bytes)) + tr(" in") + QStringLiteral(" %1 ").arg(files) +
           tr("file(s)") + tr(" in") + QStringLiteral(" %1 ").arg(folders) + tr("folder(s)");
}

void ScanResults::MarkedSummaryText()
{
    markedSummary_->setText(MarkedSummaryFor(marks_->PublishedBytes, marks_->PublishedFiles, marks_->PublishedFolders));
}

// ---- Release ----

void ScanResults::FreeAllItems()
{
    // Notices point at records that are about to go, and so do the steps
    // that waited for them.
    (void)store_->TakeFolderNotices();
    waiting_.clear();
    afterNotices_.clear();
    views_->Details().DropPendingFill();
    FlushFolderBatch();
    treePointers_.clear();
    // The readers keep what the scan built for preview and saving until now.
    const ScanReaders& readers = session_.Readers();
    readers.Fat->Cleanup();
    readers.ExFat->Cleanup();
    readers.Ntfs->Cleanup();
    session_.Totals().Reset();
    iconCache_.clear();
    store_->FreeAllItems();
}

// ---- Wiring ----

void ScanResults::ConnectSignals()
{
    // Views and widgets. The form connects nothing, so a click reaches OnRecover once.
    // The details view's itemSelectionChanged() -> OnRightTreeSelectionChange(): comes with the preview.
    connect(leftTree_, &QTreeWidget::itemClicked, this, &ScanResults::OnRightTreeWidgetItemShow);
    connect(DetailsView(), &QTreeWidget::itemClicked, this, &ScanResults::CheckedRightTreeWidgetItem);
    connect(ListView(), &QListWidget::itemClicked, this, &ScanResults::ListItemSelectionChanged);
    connect(leftTree_, &MyLeftTreeWidget::SpacePressed, this, &ScanResults::ClickSelectedFolderItem);
    connect(DetailsView(), &MyRightTreeWidget::SpacePressed, this, &ScanResults::ClickSelectedDetailsItem);
    connect(ListView(), &MyListWidget::SpacePressed, this, &ScanResults::ClickSelectedListItem);
    // The list's itemSelectionChanged -> OnRightThumbSelectionChangeForColumnView and convertThread_
    // ConvertImage -> OnVerticalSliderChanged: come with the preview; the view buttons, double-clicks,
    // the slides' selection and the size slider with the views.
    connect(recoverButton_, &QPushButton::clicked, saving_.get(), &ResultsSaving::OnRecover);
    connect(toolBar_->RunButton(), &QPushButton::clicked, saving_.get(), &ResultsSaving::OnRecover);
    // The menu entry named Recover does what the button does.
    connect(toolBar_->RecoverAction(), &QAction::triggered, saving_.get(), &ResultsSaving::OnRecover);
    connect(toolBar_->BackButton(), &QPushButton::clicked, lifeCycle_.get(), &ScanLifeCycle::OnBack);
    // OnSave() -> StartSavingChecked(): comes with the saving.
    connect(cancelScanButton_, &QPushButton::clicked, lifeCycle_.get(), &ScanLifeCycle::OnStop);
    recoverButton_->setEnabled(false);
    toolBar_->RunButton()->setEnabled(false);

    // Saving thread.
    connect(&saving_->Thread(), &QSavingFilesThread::OnUncheckAllSelectedItem, this,
            &ScanResults::OnUncheckAllSelectedItems);
    // HideSavingFilesWidget, SetSectorReadLabel, initialToolBarOptionforSaving, ToolBarOptionsForSaving,
    // SavingFinish, SavingProgress and FileSavingStart -> their slots: come with the saving.
    connect(this, &ScanResults::SetFolderFound, this, &ScanResults::OnSetFolderFound);

    lifeCycle_->ConnectScanThreads();

    // OnSaveInfo() -> OnSavedInformation(): comes with the saving.
    // previewThread_ SetPixmap(QImage) -> GetRunningPreview (queued): comes with the preview.
    connect(ListView()->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScanResults::OnStepChange);
    ListView()->clear();
    ListView()->hide();
}

void ScanResults::OnStepChange(int value)
{
    if (GlobalApp::ViewFilling || value == 0) return;
    if (!OpenInfoStore()->value(QStringLiteral("ShowThumbPreview"), false).toBool()) return;
    // After the scroll event: the thumbnail pass of the preview code.
    QTimer::singleShot(0, this, SLOT(OnVerticalSliderChangedThread()));
}

void ScanResults::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (!lifeCycle_->MayClose()) return;
    // A sound or movie must not play on after the window.
    RemoveMovieView();
    event->accept();
}
