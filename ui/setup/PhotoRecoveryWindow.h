#pragma once
// The first page of the recover task: the drive tree from which the user
// picks a whole disk, a volume or a disk image, the Photo, Audio and Video
// boxes, and Scan Now, which hands the choice to a new results window. One
// window lives for the program's life; it is hidden while a results window
// is up and while the home window is.

#include "app/shared/UnlockLogicalVolume.h"
#include "devices/DriveList.h"
#include "devices/DriveLoading.h"
#include "ui/imaging/DriveTreeChoice.h"

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class PhotoRecoveryWindow;
}
class QKeyEvent;
class QMovie;
class QPushButton;
class QToolBar;
class QTreeWidgetItem;
class QRemovableRecovery;
class ScanResults;
struct DriveRecord;

// How a scan of the chosen source runs: the HFS and HFS+ reader, or the
// results window's choice by the record's file-system byte.
enum class ScanRoute { Volume, ByFileSystem };

class PhotoRecoveryWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PhotoRecoveryWindow(QWidget* parent = nullptr);
    ~PhotoRecoveryWindow() override;

    Ui::PhotoRecoveryWindow* Form() const { return ui_.get(); }
    QPushButton* AboutButton() const { return aboutButton_; }
    QPushButton* BackButton() const { return backButton_; }
    QPushButton* ScanNowToolButton() const { return scanNowToolButton_; }
    QPushButton* PreferencesButton() const { return preferencesButton_; }
    QPushButton* HelpButton() const { return helpButton_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QMovie* ScanAnimation() const { return scanAnimation_; }
    QRemovableRecovery* RemovableDialog() const { return removableDialog_; }

    // Page entry from the home window or after an image was made.
    void InitPage();
    // Controls back after a cancelled or failed unlock.
    void RestorePage();
    // Rebuilds the tree from the drive list and chooses its first volume.
    void FillDriveTree();
    // Chooses the row whose column 0 reads name (an image row reads its path).
    void SelectDriveByName(const QString& name);

    // Size text of image rows (and of volumes inside an image).
    static QString ImageSizeText(const DriveRecord* record);
    // The file-system column's text for a record's tag.
    static QString FileSystemDisplayName(const char* tag);
    // Unlinks and frees every volume of the image at path, then every image
    // record of kinds 5, 7 and 8, keeping head and tail valid.
    static void RemoveImageVolumes(const QString& path);
    static void RemoveImageRecords();

    // The range rules for SelectedDrive.
    void SetDiskRange();
    void SetVolumeRange();
    void SetImageRange();

    // The chosen scan source; it points into the drive list and owns nothing.
    DriveRecord* SelectedDrive = nullptr;
    // The drive list the tree was filled from; SelectedDrive and the rows'
    // ids point into it, so a reload cannot free them under the window.
    std::shared_ptr<DriveList> ShownDrives;
    // Whole removable disks (not iPods) in the last fill.
    int RemovableDiskCount = 0;
    // The window's own reload of the drive list (after an unlock).
    QThreadLoad DriveLoader;

    // Where the unlock looks for cryptsetup; tests point it at a fake.
    LuksOpenSetup UnlockSetup;
    // Starts the scan on the new results window over [first, end). Tests
    // replace it to see what would be scanned.
    std::function<void(ScanResults* results, ScanRoute route, quint64 first, quint64 end)> BeginScan;

signals:
    void OnGoBack();

public slots:
    void OnLoadingDrive();
    void OnWidgetDisable();
    void OpenHelp();
    void OnAbout();
    void OnThisPage();
    void OnPreferences();
    void OnPhotoChecked(bool checked);
    void OnAudioChecked(bool checked);
    void OnVideoChecked(bool checked);
    void StartScanOnDrive();
    void OnBack();
    void GetDriveForRecovery(QTreeWidgetItem* item, int column);
    void StartRecovery(QTreeWidgetItem* item, int column);
    void OnAdvanceSettingsShow();
    void StartScan();
    void OnStartScanClicked();
    void OnDrivesFocous();
    void OnSingleRemovableMedia();

protected:
    // No key acts in this window, Escape included.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReopenCreatedImage();
    void BuildToolBar();
    void BuildCentralLayout();
    void SetUpTreeHeader();
    void ConnectSignals();
    void ReplaceResultsWindow();
    void ClearChoice();
    // Asks for the pass phrase of a locked volume and opens it (LUKS).
    void UnlockEncryptedVolume(const DriveRecord& volume);
    void SetControlsEnabled(bool enabled);
    // A row made current by a key chooses as a click does (a locked volume
    // waits for a click, which asks for its pass phrase).
    void ChooseByKey(QTreeWidgetItem* item);
    // The choice kept over a reload made again in the new tree; false when
    // its drive has gone or no row was selected.
    bool RestoreChoice(const DriveTreeChoice& kept);

    std::unique_ptr<Ui::PhotoRecoveryWindow> ui_;
    QPushButton* aboutButton_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* scanNowToolButton_ = nullptr;
    QPushButton* preferencesButton_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QMovie* scanAnimation_ = nullptr;
    QRemovableRecovery* removableDialog_ = nullptr;
    // A fill processes events between rows; one asked for meanwhile runs
    // after it rather than inside it.
    bool filling_ = false;
    bool refillPending_ = false;
    // Between a reload's start and its end, whether the window was shown.
    bool refreshing_ = false;
    DriveTreeChoice kept_;
};
