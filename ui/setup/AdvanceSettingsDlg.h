#pragma once
// The frameless "Advanced Settings" dialog in which a scan or an image is
// narrowed before it starts: the file-type page (FileListWidget) and the
// region page (SelectRegionWidget). One dialog lives for the whole program
// (GlobalApp::AdvanceSettings); the recovery and resume windows open it with
// both pages, the imaging window with the region page alone. What the user
// sets reaches the scan when the dialog is confirmed or closed.

#include <QDialog>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>

namespace Ui {
class AdvanceSettingsDialog;
}
class FileListWidget;
class SelectRegionWidget;
class QFrame;
class QLabel;

class AdvanceSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit AdvanceSettingsDlg(QWidget* parent = nullptr);
    ~AdvanceSettingsDlg() override;

    Ui::AdvanceSettingsDialog* Form() const { return ui_.get(); }

    void SetContext(uint8_t fileTypesShown, uint8_t regionShown, uint8_t fileSystemType);
    void SetFileListLayout();
    void SetRegionLayout();
    // Gives the keyboard focus back to the visible task window.
    void ReturnToTaskWindow();
    void PlaceOnScreen();
    // The 30-pixel title strip, by which the dialog is dragged.
    static bool InDragArea(const QPoint& point);

    // The two openings: from the recovery and resume windows with the
    // file-type and region pages, from the imaging window with the region
    // page alone. fileSystemType is the byte of the window's selected drive
    // record.
    void OpenWithBothPages(uint8_t fileSystemType);
    void OpenRegionOnly(uint8_t fileSystemType);

    // Shows the preferences window's add-header page; set by the home window,
    // which owns that window.
    static inline std::function<void()> ShowAddHeaderPage;

    QPoint DragOffset;
    FileListWidget* FileList = nullptr;
    SelectRegionWidget* RegionWidget = nullptr;
    uint8_t FileSystemType = 0;
    uint8_t FileTypesShown = 0;
    uint8_t RegionShown = 0;
    QLabel* TitleLabel = nullptr;
    QLabel* ButtonSpacer = nullptr;
    QFrame* OuterFrame = nullptr;

public slots:
    void OnOk();
    void OnAddHeaderPage();
    void OnFileListClicked();
    void OnSelectRegionClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void SetDialogSize(int width, int height);
    // Stores the region and, with the file-type page, applies the format choice.
    void ApplyChoices();

    std::unique_ptr<Ui::AdvanceSettingsDialog> ui_;
    bool dragging_ = false;
};
