#pragma once
// What the right pane's views, the list modes and the previews use of the
// results window that holds them: the folder tree, the tool bar and the
// labels it lays out, the list mode in use, the scan's threads whose ends
// they follow, and the store's presentation helpers. The window implements
// it; the helpers include this rather than the window, which includes them.

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class Browser;
class CheckMarks;
class MyListWidget;
class MyRightTreeWidget;
class QExFatThread;
class QFileSysThread;
class QFont;
class QFrame;
class QIcon;
class QLabel;
class QNTFSThread;
class QPushButton;
class QRawRecoveryThread;
class QResumeRecoveryThread;
class QThreadScanVolume;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class ResultsToolBar;
class ResultsViews;
struct FoundFileInfo;

class ResultsPane {
public:
    // The window, as the parent of the helpers' widgets and boxes.
    virtual QWidget& PaneWindow() = 0;

    virtual QTreeWidget* LeftTree() const = 0;
    // The first left-tree item made for an id (tree order); null when none.
    virtual QTreeWidgetItem* TreeItemForId(int64_t id) = 0;
    // Builds the left-tree items of the waiting folder notices.
    virtual void ProcessFolderNotices(int budgetMs = -1) = 0;
    // Runs then once every folder waiting now has its tree item, in the order
    // asked; a long backlog is built in slices meanwhile, a short one at once.
    virtual void AfterFolderNotices(std::function<void()> then) = 0;
    virtual ResultsToolBar& ToolBar() const = 0;
    virtual QPushButton* RecoverButton() const = 0;
    virtual QLabel* MarkedSummaryLabel() const = 0;
    virtual void ShowListTotals(const QString& text) = 0;

    // The views and the check marks, for the list modes and the previews.
    virtual ResultsViews& Views() const = 0;
    virtual CheckMarks& Marks() const = 0;
    virtual MyRightTreeWidget* DetailsView() const = 0;
    virtual MyListWidget* ListView() const = 0;
    virtual Browser* CoverFlow() const = 0;

    // The list mode in use (1 normal, 2 file list, 3 filtered) and the
    // children a folder lists in it.
    virtual int ListMode() const = 0;
    virtual void SetListMode(int mode) = 0;
    virtual QList<FoundFileInfo*> ChildrenInMode(int64_t folderId) const = 0;
    // The normal tree kept and shown again.
    virtual void SaveNormalList() = 0;
    // The same copy a slice of budgetMs at a time; true once it is whole.
    virtual bool SaveNormalListSlice(int budgetMs) = 0;
    virtual void ShowNormalMode() = 0;

    // The preview labels and their frame, which the views show and hide.
    virtual QFrame* PreviewFrame() const = 0;
    virtual QLabel* PreviewPicture() const = 0;
    virtual QLabel* ClickToPreviewPicture() const = 0;
    virtual QLabel* ListPlaceholder() const = 0;
    virtual QLabel* MediaArea() const = 0;
    virtual QLabel* AudioPicture() const = 0;
    virtual void StopMovieView() = 0;
    virtual bool ShowItemPreview(qint64 id) = 0;
    virtual bool PreviewFirstRawItem() = 0;
    // Starts a thumbnail pass of the icon view.
    virtual void OnVerticalSliderChangedThread() = 0;

    // The scan's threads, whose ends the views follow.
    virtual QResumeRecoveryThread& ResumeThread() = 0;
    virtual QThreadScanVolume& VolumeThread() = 0;
    virtual QRawRecoveryThread& RawThread() = 0;
    virtual QFileSysThread& FatThread() = 0;
    virtual QExFatThread& ExFatThread() = 0;
    virtual QNTFSThread& NtfsThread() = 0;

    // The store's presentation helpers.
    virtual uint8_t SourceFileSystem() const = 0;
    virtual const QIcon& FolderIcon() const = 0;
    virtual const QFont& ItemFont() const = 0;
    // name becomes the text after its first dot (the whole name without one).
    virtual QIcon IconForItem(QString& name, uint8_t attributes, bool deleted, uint8_t group) = 0;
    virtual QString GetExtensionName(uint id) = 0;
    // Bytes in KB, MB or GB, two digits after the point at most, cut.
    static QString SizeToText(int64_t bytes);
    // The found totals as the status line and the end of a scan show them.
    static QString TotalsText(quint64 bytes, int files, int folders);
    static bool IsPreviewableExtension(QString extension);

protected:
    ResultsPane() = default;
    virtual ~ResultsPane() = default;
    ResultsPane(const ResultsPane&) = delete;
    ResultsPane& operator=(const ResultsPane&) = delete;
};
