#pragma once
// The file-type page of the advanced settings: one table per group (photo,
// audio, video) of the formats in the header file, each switched on and off
// by itself or by its group. Every check is written at once into the working
// list (GlobalApp::HeaderRecords); the list the scan walks
// (GlobalApp::ActiveHeaderRecords) takes the choice only when it is applied.

#include <QIcon>
#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace Ui {
class FileListWidget;
}
class QCheckBox;
class QLabel;
class QScrollArea;
class QTableWidget;
class QTableWidgetItem;

class FileListWidget : public QWidget {
    Q_OBJECT
public:
    explicit FileListWidget(QWidget* parent = nullptr);
    ~FileListWidget() override;

    Ui::FileListWidget* Form() const { return ui_.get(); }

    // Rebuilds both header lists from the header file (the carving engine's
    // one loader).
    static void LoadHeaderFile();
    // Refills the tables from the working list, expands the photo table and
    // sets the group boxes.
    void RefreshTables();
    // Copies the choice into the active list and sets the visible task
    // window's Photo, Audio and Video boxes to match.
    void ApplyFormatSelection();
    void FillPhotoTable();
    void FillAudioTable();
    void FillVideoTable();
    static QIcon FormatIcon(uint8_t formatId);
    void UpdateGroupCheckBoxes();
    void SyncPhotoKindCheckBox();
    void SyncAudioKindCheckBox();
    void SyncVideoKindCheckBox();

    QTableWidget* PhotoTable = nullptr;
    QTableWidget* AudioTable = nullptr;
    QTableWidget* VideoTable = nullptr;
    QScrollArea* ScrollArea = nullptr;
    QLabel* ContentPanel = nullptr;
    int PhotoSelectedId = 0;
    int AudioSelectedId = 0;
    int VideoSelectedId = 0;

    static constexpr int kTableHeight = 250;

public slots:
    void OnPhotoButtonClicked();
    void OnAudioButtonClicked();
    void OnVideoButtonClicked();
    void OnPhotoChecked(bool checked);
    void OnAudioChecked(bool checked);
    void OnVideoChecked(bool checked);
    void OnPhotoItemSelectionChanged(QTableWidgetItem* item);
    void OnAudioItemSelectionChanged(QTableWidgetItem* item);
    void OnVideoItemSelectionChanged(QTableWidgetItem* item);
    void PhotoUpdateHeaderList(int row, int column);
    void AudioUpdateHeaderList(int row, int column);
    void VideoUpdateHeaderList(int row, int column);

private:
    enum GroupIndex { Photo, Audio, Video };
    struct Group;
    Group& GroupOf(GroupIndex index);
    void BuildLayout();
    void SetUpTables();
    void FillTable(GroupIndex index);
    void ToggleTable(GroupIndex index);
    void SetGroupChecked(GroupIndex index, bool checked);
    void RememberSelectedId(GroupIndex index, QTableWidgetItem* item);
    void UpdateRecordFromRow(GroupIndex index, int row, int column);
    void SyncKindCheckBox(GroupIndex index);
    void ResizeContent();

    std::unique_ptr<Ui::FileListWidget> ui_;
    std::unique_ptr<Group[]> groups_;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
};

// The first visible widget, in the order of classNames, that is of one of
// those classes (or carries that object name); null when there is none. The
// task windows sit beside the scan settings, so they are found by name.
QWidget* FirstVisibleWindowOf(std::initializer_list<const char*> classNames);
