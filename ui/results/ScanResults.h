#pragma once
// The results window of one scan. It owns the scan's FoundItemStore and
// every worker a scan, a preview or a recovery needs (the scan's are its
// life cycle's, the filter's the list modes', the previews' the preview's), builds all its widgets in its constructor in one fixed order
// (tool bar, views, list modes, panels, layout, wiring), mirrors the store's folders in the left tree (on the GUI
// thread, from the store's batched signals), and offers the store's
// presentation helpers (counts, icons, size and summary texts). Its helpers
// see it as the pane (ResultsPane) or, the life cycle, as ScanWindow.

#include "store/FoundItemStore.h"
#include "ui/results/CheckMarks.h"
#include "ui/results/ResultsListModes.h"
#include "ui/results/ResultsPreview.h"
#include "ui/results/ResultsSaving.h"
#include "ui/results/ResultsToolBar.h"
#include "ui/results/ScanLifeCycle.h"
#include "ui/results/ScanProgressLines.h"
#include "ui/results/ScanWindow.h"
#include "session/ScanSession.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QResizeEvent;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class Browser;
class ImageItem;
class MacSplitter;
class MovieWidget;
class MyLeftTreeWidget;
class MyListWidget;
class MyRightTreeWidget;
class ResultsViews;
struct DriveRecord;

namespace Ui {
class ScanResultWin;
}

class ScanResults : public ScanWindow {
    Q_OBJECT
public:
    explicit ScanResults(QWidget* parent = nullptr);
    // A window over a session its caller built (the resume page hands in
    // the one of the scan it resumes).
    explicit ScanResults(std::unique_ptr<ScanSession> session, QWidget* parent = nullptr);
    ~ScanResults() override;
    // One results window at a time: deletes the current one, whichever page
    // made it, and makes a new one over the session (a new one when null).
    static ScanResults* ReplaceCurrent(std::unique_ptr<ScanSession> session = nullptr);
    // The window made last and not yet deleted; null when none.
    static ScanResults* Current();

    FoundItemStore* Store() const { return store_; }
    // What the scan this window shows shares with its threads.
    ScanSession& Session() { return session_; }
    QWidget& PaneWindow() override { return *this; }
    ScanResults& Results() override { return *this; }
    QTreeWidget* LeftTree() const override;
    QLabel* MarkedSummaryLabel() const override { return markedSummary_; }
    // Root item of the left tree (the last root or the carving tree's root).
    QTreeWidgetItem* RootTreeWidgetItem() const { return rootTreeItem_; }
    // The first left-tree item made for an id (tree order); null when none.
    QTreeWidgetItem* TreeItemForId(int64_t id) override;
    Ui::ScanResultWin* Form() const { return ui_.get(); }

    // Worker threads; the scan's are the life cycle's.
    QResumeRecoveryThread& ResumeThread() override { return lifeCycle_->ResumeThread(); }
    QThreadScanVolume& VolumeThread() override { return lifeCycle_->VolumeThread(); }
    QRawRecoveryThread& RawThread() override { return lifeCycle_->RawThread(); }
    QFileSysThread& FatThread() override { return lifeCycle_->FatThread(); }
    QExFatThread& ExFatThread() override { return lifeCycle_->ExFatThread(); }
    QNTFSThread& NtfsThread() override { return lifeCycle_->NtfsThread(); }
    QPreviewThread& PreviewThread() override { return preview_->PreviewThread(); }
    // Recover: the saving thread, its dialog and the destination checks.
    ResultsSaving& Saving() override { return *saving_; }

    // The previews: their threads, labels and the movie view.
    ResultsPreview& Preview() const { return *preview_; }

    // Tool bar: its buttons, the zoom box and the views' Recover action.
    ResultsToolBar& ToolBar() const override { return *toolBar_; }

    // The right pane's four views, the active one and the switch.
    ResultsViews& Views() const override { return *views_; }
    // Their widgets, which many callers reach through the window.
    MyRightTreeWidget* DetailsView() const override;
    MyListWidget* ListView() const override;
    MyListWidget* ThumbList() const { return ListView(); }
    Browser* CoverFlow() const override;
    QLabel* CoverFlowCaption() const;

    // Panels.
    MovieWidget* MovieView() const { return preview_->MovieView(); }
    QLabel* DriveIconLabel() const override { return driveIconLabel_; }
    QLabel* DriveTextLabel() const override { return driveTextLabel_; }
    QLabel* TotalsLabel() const override { return totalsLabel_; }
    QLabel* SmallInfoIcon() const override { return smallInfoIcon_; }
    QLabel* SmallInfoSpacer() const override { return smallInfoSpacer_; }
    QPushButton* HideInfoButton() const override { return hideInfoButton_; }
    QPushButton* ShowInfoButton() const override { return showInfoButton_; }
    QFrame* PreviewFrame() const override { return preview_->Frame(); }
    QLabel* PicturePreviewLabel() const { return preview_->RunningPreviewLabel(); }
    QLabel* ScanHeadingLabel() const override { return scanHeadingLabel_; }
    // The seven status lines in their order in the progress panel.
    QList<QLabel*> StatusLines() const;
    QPushButton* CancelScanButton() const { return cancelScanButton_; }
    MacSplitter* MainSplitter() const { return mainSplitter_; }
    QFrame* PreviewArea() const override { return previewArea_; }
    QFrame* ProgressPanel() const override { return progressPanel_; }
    QFrame* ViewsFrame() const override { return viewsFrame_; }
    QVBoxLayout* RightColumnLayout() const override { return rightColumnLayout_; }
    // The list modes: their strip and buttons, tree copies and the filter.
    ResultsListModes& ListModes() const override { return *listModes_; }
    int ListMode() const override;
    void SetListMode(int mode) override;
    QList<FoundFileInfo*> ChildrenInMode(int64_t folderId) const override;
    void SaveNormalList() override;
    bool SaveNormalListSlice(int budgetMs) override;
    void ShowNormalMode() override;

    // Shows the one preferences window; set by the home window, which owns
    // it. None in a window made without the home window.
    static inline std::function<void()> ShowPreferences;

    // The ids a filter gathers.
    QList<uint> FilterItemIds;

    // The scan's source: the session takes a copy of the record and its
    // handle; null clears it.
    void SetDriveRecord(const DriveRecord* record);
    // Clears the left tree and the per-scan state before a scan or resume.
    void ResetForNewScan();

    // ---- Scan life cycle: the scan's threads, starts, stop and end, Back
    // and close (ScanLifeCycle). ----
    ScanLifeCycle& LifeCycle() { return *lifeCycle_; }
    // The life cycle's starts, which the setup pages call.
    void StartScan(quint64 firstSector, quint64 endSector) { lifeCycle_->StartScan(firstSector, endSector); }
    void StartVolumeScan(quint64 firstSector, quint64 endSector)
    {
        lifeCycle_->StartVolumeScan(firstSector, endSector);
    }
    void StartResume(const QString& path) { lifeCycle_->StartResume(path); }
    // The bar and the status lines, which take the workers' progress.
    ScanProgressLines& Progress() override { return *progress_; }
    QLabel* PreviewLabel() const override { return preview_->PreviewLabel(); }
    QLabel* ScanLine() const override { return scanLine_; }
    // About, Preferences, Back, Run and Recover, which a scan or a save holds.
    void EnableCommandButtons(bool on) override;
    // The bar, the status lines, Cancel and the view buttons hidden, after a
    // stop or a save.
    void HideProgressPanel() override;

public slots:
    // The icon/list view's scroll: a thumbnail pass when thumbnails are on.
    void OnStepChange(int value);

protected:
    // The life cycle says whether the window may close (busy, unsaved).
    void closeEvent(QCloseEvent* event) override;

private:
    // Set by every constructor, cleared by the destructor of that window.
    static inline ScanResults* current_ = nullptr;

public:
    // ---- end of the scan life cycle ----

    // The store's add operations, callable from the scanning thread.
    void CreateRootItem(int readerCode) { store_->CreateRootItem(readerCode); }
    void AddFoundItem(FoundFileInfo& record, const char16_t* name, int readerCode, int origin)
    {
        store_->AddFoundItem(record, name, readerCode, origin);
    }
    void AddFoundItem(FoundFileInfo& record, const QString& name, int readerCode, int origin)
    {
        store_->AddFoundItem(record, name, readerCode, origin);
    }
    static size_t WideNameLength(const char16_t* name) { return ::WideNameLength(name); }

    // Icon of an item in the right-pane views. name becomes the text after
    // its first dot (the whole name without one).
    QIcon IconForItem(QString& name, uint8_t attributes, bool deleted, uint8_t group) override;
    bool HasCachedIcon(const QString& key) const;
    // "Marked <size> in <n> file(s) in <m> folder(s)", empty with no marked file.
    static QString MarkedSummaryFor(uint64_t bytes, uint32_t files, uint32_t folders);
    // Sets the marked-summary label from the published totals.
    void MarkedSummaryText();
    // Releases the store; the window is left when this runs.
    void FreeAllItems() override;

    // Builds the left-tree items of the waiting folder notices: all of them,
    // or for at most budgetMs, the rest in a later turn of the event loop.
    void ProcessFolderNotices(int budgetMs = -1) override;
    void AfterFolderNotices(std::function<void()> then) override;
    // ---- The previews' side of the window (ResultsPreview) ----
    // The scan's stop ends the preview's copies too, until the abort is acknowledged.
    StopToken& CopyStop() override { return preview_->CopyStop(); }
    QMediaCopyThread& MediaCopyThread() override { return preview_->MediaCopyThread(); }
    // The views ask the preview for these.
    bool ShowItemPreview(qint64 id) override { return preview_->ShowItemPreview(id); }
    bool PreviewFirstRawItem() override { return preview_->PreviewFirstRawItem(); }
    // The cover flow asks the preview for its slides' pictures.
    void ConnectItemPictures() { preview_->ConnectItemPictures(); }
public slots:
    // Starts a thumbnail pass of the icon view (counted in ThumbnailRequests).
    void OnVerticalSliderChangedThread() override;

private:
    void RemoveMovieView() { preview_->RemoveMovieView(); }

public:
    // ---- Check states (GUI thread) ----
    QPushButton* RecoverButton() const override { return recoverButton_; }

    // The check codes, the marked totals per list mode and the folder tree's boxes.
    CheckMarks& Marks() const override { return *marks_; }
    // Publishes the totals of the list mode in use.
    void PublishMarkedTotals();
    void StoreCheckStatesAndEnableRecover();
    // Brings the folder tree and the file's code in line with a list item.
    void PropagateListItemCheck(ImageItem* item);
    // Space in the three views: the first selected item to its click handler.
    void ClickSelectedFolderItem();
    void ClickSelectedDetailsItem();
    void ClickSelectedListItem();

    // ---- The preview labels the views show and hide (GUI thread) ----
    QProgressBar* ListingProgressBar() const { return toolBar_->ThumbProgressBar(); }
    QLabel* PreviewPicture() const override { return preview_->PreviewLabel(); }
    QLabel* ClickToPreviewPicture() const override { return preview_->ClickToPreviewLabel(); }
    QLabel* ListPlaceholder() const override { return preview_->ListPlaceholder(); }
    QLabel* MediaArea() const override { return preview_->MediaLabel(); }
    QLabel* AudioPicture() const override { return preview_->MediaIconLabel(); }
    // The totals line as every list mode shows it.
    void ShowListTotals(const QString& text) override;
    void StopMovieView() override;
    // The file-system byte of the session's source; 0 with none.
    uint8_t SourceFileSystem() const override;
    const QIcon& FolderIcon() const override { return folderIcon_; }
    const QFont& ItemFont() const override { return itemFont_; }

    // ---- The window's side of saving (GUI thread) ----
    // Clears every check mark of the views and the tree copies.
    void UncheckAllItems();
    // The saving thread's signals that change this window.
    void ConnectSavingThread();

    // Time slice of one turn of left-tree work, in milliseconds; the tree's
    // repaint after it takes about as long again once it holds many folders.
    static constexpr int kTreeSliceMs = 5;
    // Wait before asking a busy store again, in milliseconds.
    static constexpr int kBusyRetryMs = 5;

public slots:
    // Carving-tree requests; connected as direct connections, they run in
    // the scanning thread and touch only the store.
    void SetDirTreeItem();
    void SetDirTreeItem(char group, uint folderId);
    void GetDirRawRecovery(void* record, QString name, char group);
    // Writes the per-folder counts into the left tree. From another thread
    // the work is passed to the GUI thread.
    void GetFileFoundForPID(QString text) override;
    QString GetExtensionName(uint id) override;
    void OnSetFolderFound(QString text);
    // The folder tree's click handler.
    void OnRightTreeWidgetItemShow(QTreeWidgetItem* item, int column);
    // The end of a scan or resume: the first folder and a first picture
    // (the details view's).
    void ShowRootChild();
    // Check changes in the details view and the icon/list view.
    void CheckedRightTreeWidgetItem(QTreeWidgetItem* row, int column);
    void ListItemSelectionChanged(QListWidgetItem* item);
    // The pass after a save that unchecks every item.
    void OnUncheckAllSelectedItems(ulong total);
    // Saving has ended: no marks, the tool bar back, the dialog hidden.
    void SetToolBarOptionsForSavings();
    // The saving run's start and end in this window.
    void SetInitialToolBarSettings();
    void OnSavingWidgetHide();
    void UncheckAllAfterSaving();

    // The views' Recover action.
    void OnRecoverFilesOnRightClick();
    // Information panel and list-mode strip.
    void OnHideInfoClicked();
    void OnShowInfoClicked();
    void OnFileTypeVisible(bool visible) override;

signals:
    // ResumedSourceApplied, OnErrorInFile, OnHintForConnectDrive and
    // OnGoBack are the life cycle's, in ScanWindow.
    void SetRootDirTree();
    void OnSaveInfo();
    void SetFolderFound(QString text);
    void OnSave();

protected:
    // Escape goes on to the parent; Left and Right step the cover flow.
    void keyPressEvent(QKeyEvent* event) override;
    // Nothing beyond Qt's own layout handling.
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void OnFoldersPending();

private:
    void CreateHelperWidgets();
    void BuildWindow();
    void BuildToolBar();
    void BuildDriveInfoLabels();
    void BuildViews();
    void BuildSplitters();
    void BuildProgressPanelWidgets();
    void BuildInfoToggleButtons();
    void BuildStatusBar();
    void ArrangeLayout();
    void SetInfoPanelPalette();
    void ConnectSignals();
    void CenterOnDesktop();
    void ApplyNotice(const FolderNotice& n);
    void FlushFolderBatch();
    QTreeWidgetItem* NewTreeItem(const FolderNotice& n, const QIcon& icon, int formattedColumns);
    void Register(QTreeWidgetItem* item, int64_t id, int64_t parentId);
    void EnsureTreeIndex();
    void EnableRecover();
    const QIcon& GroupIcon(uint8_t group) const;

    // The scan's store, readers, totals and source; made before the threads
    // so that it outlives them.
    std::unique_ptr<ScanSession> ownedSession_;
    ScanSession& session_;
    // The scan's threads and what they read; after the session, which
    // outlives them.
    std::unique_ptr<ScanLifeCycle> lifeCycle_;
    // The previews and their threads, which read the session.
    std::unique_ptr<ResultsPreview> preview_;

    std::unique_ptr<Ui::ScanResultWin> ui_;
    // The session's store.
    FoundItemStore* store_ = nullptr;

    // Folder tree and views.
    MyLeftTreeWidget* leftTree_ = nullptr;
    std::unique_ptr<ResultsViews> views_;  // made with the folder tree
    ResultsToolBar* toolBar_ = nullptr;    // a child of the window
    // Information panel, preview and progress panel.
    QLabel* driveIconLabel_ = nullptr;
    QLabel* driveTextLabel_ = nullptr;
    QLabel* totalsLabel_ = nullptr;
    QLabel* smallInfoIcon_ = nullptr;
    QLabel* smallInfoSpacer_ = nullptr;
    QPushButton* hideInfoButton_ = nullptr;
    QPushButton* showInfoButton_ = nullptr;
    QLabel* scanHeadingLabel_ = nullptr;
    std::unique_ptr<ScanProgressLines> progress_;  // made with the panel's widgets
    QPushButton* cancelScanButton_ = nullptr;
    // Layout.
    MacSplitter* mainSplitter_ = nullptr;
    QFrame* previewArea_ = nullptr;
    QFrame* progressPanel_ = nullptr;
    QFrame* viewsFrame_ = nullptr;
    QVBoxLayout* rightColumnLayout_ = nullptr;
    QLabel* scanLine_ = nullptr;
    QLabel* bottomScanLine_ = nullptr;
    QLabel* markedSummary_ = nullptr;  // StatusBarText
    QHBoxLayout* statusBarLayout_ = nullptr;
    QPushButton* recoverButton_ = nullptr;  // the form's
    // Helpers.
    std::unique_ptr<CheckMarks> marks_;            // made with the views
    std::unique_ptr<ResultsListModes> listModes_;  // made after the views
    // Made with the helper widgets, after the list modes, whose mode it
    // reads; it goes before them.
    std::unique_ptr<ResultsSaving> saving_;

    QTreeWidgetItem* rootTreeItem_ = nullptr;

    // Left-tree items by their column 1, in tree order. Rebuilt from the
    // tree when anyone but this window changed it.
    QHash<int64_t, QList<QTreeWidgetItem*>> treeItemsById_;
    bool treeIndexDirty_ = false;
    bool selfInserting_ = false;
    // Left-tree items whose parent column holds a category folder's id.
    QHash<int64_t, QList<QTreeWidgetItem*>> treeItemsByCategory_;
    std::deque<FolderNotice> waiting_;
    bool sliceQueued_ = false;
    std::deque<std::function<void()>> afterNotices_;
    bool runningAfter_ = false;
    uint64_t stepsRun_ = 0;
    // Folders of consecutive notices with one parent, added in one call.
    QTreeWidgetItem* batchParent_ = nullptr;
    QList<QTreeWidgetItem*> batch_;
    // Tree items not yet recorded in their records (the store was busy).
    std::vector<std::pair<FoundFileInfo*, QTreeWidgetItem*>> treePointers_;

    QHash<QString, QIcon> iconCache_;
    QIcon folderIcon_, folderDeletedIcon_, photoFolderIcon_, audioFolderIcon_, videoFolderIcon_;
    QIcon fileIcon_, fileDeletedIcon_, audioTrackIcon_;
    QFont itemFont_;

public:
    // Thumbnail passes asked for (calls of OnVerticalSliderChangedThread).
    int ThumbnailRequests = 0;
};
