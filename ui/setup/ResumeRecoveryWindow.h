#pragma once
// The page of the "resume" task: two collapsible lists, the disk images the
// program made or the user added (with the volumes of whole-disk images as
// child entries) and the saved scan-information files, the details of the
// chosen entry, and Continue, which resumes a saved scan once its drive is
// attached again or scans an image or one of its volumes in a new results
// window. One page lives for the program's life.

#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "devices/ImageVolumes.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class ResumeRecoveryWindow;
}
class MyCustomTreeWidget;
class QKeyEvent;
class QLabel;
class QMovie;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class ScanResults;
class ScanSession;

// A Continue on a saved scan waits for the drive-list reload.
extern bool g_resumeContinuePending;
// The size of the holder of both groups: the header frames' width, their
// heights plus the list height of the open group.
extern int g_resumeGroupsWidth;
extern int g_resumeGroupsHeight;
inline constexpr int g_resumeTreeHeight = 250;

// Entry kinds of the lists (column 3).
enum ResumeItemKind : int {
    kResumeSavedScan = 5,
    kResumeVolumeImage = 6,
    kResumeDiskImage = 7,
    kResumeImageVolume = 8,
};

class ResumeRecoveryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ResumeRecoveryWindow(QWidget* parent = nullptr);
    ~ResumeRecoveryWindow() override;

    Ui::ResumeRecoveryWindow* Form() const { return ui_.get(); }

    // Entry from the home window: the boxes ticked, Continue off, both lists
    // rebuilt from the remembered files.
    void InitPage();
    // Rebuilds both lists from the rings of the info store and the files
    // added by hand.
    void LoadRememberedFiles();
    // Both lists cleared and rebuilt, the files added by hand kept.
    void RebuildLists();
    void CollapseGroups();
    void OpenImageGroup();

    // The head check of a scan-information file; sets ScanFileDate and
    // ScanFileSourceName.
    bool ReadScanFileHeader(const QString& path);
    // The date and source name of the scan-information file checked last.
    QString ScanFileDate;
    QString ScanFileSourceName;
    void ShowScanFileDetails(const QString& path);
    // Checks the image and makes its record the drive list's only one.
    void ShowImageDetails(const QString& path);
    void ShowVolumeDetails(const QString& path, int64_t firstSector);
    void SetScanRangeFromImage();
    void SetScanRegionFromDrive();
    bool AlreadyAdded(const QString& path) const;
    bool IsListed(const QString& path) const { return ListedPaths.contains(path); }
    void ClearImageSelection();
    void ClearSavedScanSelection();
    void EnableControls();

    // The three size texts of the page: the program's shared functions.
    static QString FormatSize(uint64_t bytes);
    static void FormatDriveSize(uint64_t sectorCount, char* sizeText, uint32_t sectorSize);

    // The session of the scan or resume this page last started: the page
    // built it and handed it to the results window it made, which holds it.
    // Null once that window is gone.
    ScanSession* ResumedSession() const;

    // A copy of the chosen image's or volume's record, or null. The page
    // keeps a copy: a reload of the drive list frees the list's records.
    const DriveRecord* SelectedImageDrive() const { return haveSelected_ ? &selected_ : nullptr; }

    // What the page asks of the user and starts; tests replace them.
    std::function<QString(const QString& startFolder)> AskFileToAdd;
    std::function<void(ScanResults* results, quint64 first, quint64 end)> BeginScan;
    // The folder "Add Files" starts in.
    QString AddStartFolder() const;

    QThreadLoad LoadThread;
    QThreadLoad ReloadThread{QThreadLoad::Mode::ReLoad};
    int SelectedKind = 0;
    QStringList ListedPaths;
    QString SelectedPath;
    MyCustomTreeWidget* ImageTree = nullptr;
    MyCustomTreeWidget* SavedScanTree = nullptr;
    QToolBar* ToolBar = nullptr;
    QLabel* GroupsHolder = nullptr;
    QPushButton* AboutButton = nullptr;
    QPushButton* BackButton = nullptr;
    QPushButton* ScanButton = nullptr;
    QPushButton* PreferencesButton = nullptr;
    QPushButton* HelpButton = nullptr;
    QMovie* BusyMovie = nullptr;

signals:
    void OnGoBack();

public slots:
    void GetVolumeUsingPM();
    void OpenHelp();
    void OnAbout();
    void OnItemDoubleClicked(QTreeWidgetItem* item, int column);
    void OnThisPage();
    void OnRefreshingList();
    void OnRefreshedShow();
    void OnListEnd();
    void OnListStart();
    void OnImageButtonClicked();
    void OnSavedScanButtonClicked();
    void OnContinue();
    void OnImageClicked(QTreeWidgetItem* item, int column);
    void OnSaveScanClicked(QTreeWidgetItem* item, int column);
    void OnNotValidFile();
    void OnDefault();
    void OnRemove();
    void OnAdd();
    bool OpenImageForScan(const QString& fileName);
    void OnHintForConnectDrive(const QString& name);
    void OnErrorInFile(const QString& text);
    bool CheckValidImage(const QString& fileName);
    void OnPreferences();
    void OnPhotoChecked(bool checked);
    void OnAudioChecked(bool checked);
    void OnVideoChecked(bool checked);
    void OnBack();
    void OnAdvanceSettingsShow();
    QString SizeOfDrive(qint64 bytes);

protected:
    // Escape is passed on; every other key stops here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildPage();
    void StyleListButtons();
    void StyleSettingsButton();
    void ConnectSignals();
    void SetBusy(const QString& text);
    void RestoreControls(bool enableContinue);
    void SetListsBase(int alpha, bool selectable);
    void ToggleGroup(QPushButton* button, QTreeWidget* tree, QPushButton* otherButton, QTreeWidget* otherTree);
    void ShowOneGroup(QPushButton* button, QTreeWidget* tree);
    void ClearPanel();
    void WritePanel(const QString& heading, const QString (&lines)[3], int headingPoints = 11);
    bool ReloadRunning() const;
    // What a click in either list starts with: the other list's selection
    // cleared, the entry taken as the chosen one, only Remove left on. False
    // when nothing is to be done.
    bool ChooseEntry(QTreeWidgetItem* item, void (ResumeRecoveryWindow::*clearOther)());
    void SetFormatControlsVisible(bool visible);
    QTreeWidgetItem* AddListItem(QTreeWidget* tree, const QString& path, int kind);
    // The list-item kind of an image file, 0 when it is not listed (not a
    // lower-case ".dmg", not ours, or a kind the lists do not take).
    static int ImageItemKind(const QString& path);
    void WalkImageVolumes(const QString& path);
    // Deletes the results window and makes a new one over the given
    // session, tied to this page.
    ScanResults* ReplaceResultsWindow(std::unique_ptr<ScanSession> session);
    void ForgetSelection();
    void Warn(const QString& text, const QString& title);
    // Shows the opener's refusal of an image, if it is one; true then.
    bool RefuseImage(ImageOpenStatus status);

    std::unique_ptr<Ui::ResumeRecoveryWindow> ui_;
    // The results window this page made last.
    QPointer<ScanResults> results_;
    DriveRecord selected_{};
    bool haveSelected_ = false;
    // A reload was started and has not ended: entry clicks are ignored.
    bool reloading_ = false;
    QString lastAddedFolder_;
    // The files added by hand, listed again by every rebuild of the lists
    // until Reset or Remove: a reload after a scan must not lose them.
    QStringList addedPaths_;
};
