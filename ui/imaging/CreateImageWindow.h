#pragma once
// The page of the "create image" task: the user picks a whole disk or a
// volume in the drive tree (unlocking an encrypted one), may narrow the
// region in the advanced settings, names the image file, and Continue hands
// source, path and region to the imaging window once the destination passed
// its check.

#include "session/ScanSession.h"
#include "devices/DriveLoading.h"
#include "devices/DriveRecord.h"
#include "ui/imaging/DriveTreeChoice.h"
#include "ui/imaging/ImageDestination.h"

#include <QDateTime>
#include <QMainWindow>
#include <functional>
#include <memory>

namespace Ui {
class CreateImageWindow;
}
class ImageCreatingWindow;
class QMovie;
class QPushButton;
class QToolBar;
class QTreeWidgetItem;
struct LockedVolume;
enum class UnlockOutcome;

class CreateImageWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CreateImageWindow(QWidget* parent = nullptr);
    ~CreateImageWindow() override;

    Ui::CreateImageWindow* Form() const { return ui_.get(); }

    void InitPage();
    void FillDriveTree();

    // The chosen source (a copy of its record), or null.
    const DriveRecord* SelectedSource() const { return session_.HasSource() ? &session_.Drive() : nullptr; }
    // The pick: the source's record copy (with its handle) and its range.
    const ScanSession& Session() const { return session_; }

    // The proposed file name for a source name at a moment: "NAME, Mon Dec
    // 14 2026 14-21-16.dmg", "Untitled-Image" for an empty name, and
    // "Untitled-Image.dmg" for a name with a character above U+00FF.
    static QString ProposedImageName(const QString& sourceName, const QDateTime& when);
    // The path the user chose, trimmed, with ".dmg" added unless it ends in it.
    static QString FinalImagePath(const QString& chosen);
    // The display name of a file-system tag in the tree.
    static QString FileSystemDisplayName(const QString& tag);

    // What the page asks of the user and of the system; tests replace them.
    std::function<QString(const QString& proposedName)> AskImagePath;
    std::function<bool(const QString& path)> ConfirmOverwrite;
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    std::function<UnlockOutcome(const LockedVolume&)> Unlock;
    DestinationCheckHooks DestinationHooks = DefaultDestinationCheckHooks();
    // Shows the region-only advanced settings; set by the home window.
    std::function<void()> ShowAdvanceSettings;
    std::function<void()> ShowPreferences;

    QPushButton* BackButton = nullptr;
    QPushButton* ToolContinueButton = nullptr;
    QPushButton* PreferencesButton = nullptr;
    QPushButton* AboutButton = nullptr;
    QPushButton* HelpButton = nullptr;
    QToolBar* ToolBar = nullptr;
    QTreeWidgetItem* CurrentDiskItem = nullptr;
    ImageCreatingWindow* ImagingWindow = nullptr;
    QThreadLoad DriveReloadThread;
    QMovie* RefreshMovie = nullptr;

signals:
    void OnGoBack();

public slots:
    void OnContinue();
    void OnAdvanceSettingsShow();
    void GetDriveForRecovery(QTreeWidgetItem* item, int column);
    void StartRecovery(QTreeWidgetItem* item, int column);
    void OnWidgetDisable();
    void OnLoadingDrive();
    void OnNoSelection();
    void UnlockEFSDrive(QString logicalVolumeId);
    bool CheckDiskSelectedOfEFSVolume();
    void OpenHelp();
    void OnAbout();
    void OnPreferences();
    void OnBack();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetSourceButtons(bool enabled);
    // The source becomes a copy of r, sizeBytes long.
    void Select(const DriveRecord& r, uint64_t sizeBytes);
    void StoreRange(uint64_t first, uint64_t end);
    // A row made current by a key picks as a click does, a locked volume aside.
    void ChooseByKey(QTreeWidgetItem* item);
    bool RestoreChoice(const DriveTreeChoice& kept);

    std::unique_ptr<Ui::CreateImageWindow> ui_;
    // A reload of the drive list frees the picked record: the session keeps a copy.
    ScanSession session_;
    bool refreshing_ = false;
    DriveTreeChoice kept_;
};

extern CreateImageWindow* g_createImageWindow;
