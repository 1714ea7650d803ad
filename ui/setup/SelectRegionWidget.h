#pragma once
// The region page of the advanced settings: the start and end of the stretch
// of the selected source to scan or image, chosen with a two-handle slider
// under a percentage scale or typed into two boxes. The boxes show and take
// sectors of the source, and a typed range is stored exactly as typed; the
// slider moves in units of 8 sectors (more on sources too large for its
// 32-bit values). GlobalApp::ScanRangeStart and ScanRangeEnd hold sectors at
// all times, and change only when ValidateRegion stores a region.

#include "ui/setup/headers/AddHeaderCommon.h"

#include <QWidget>
#include <cstdint>
#include <memory>

namespace Ui {
class SelectRegionWidget;
}
class QxtSpanSlider;
class QLabel;

class SelectRegionWidget : public QWidget {
    Q_OBJECT
public:
    explicit SelectRegionWidget(QWidget* parent = nullptr);
    ~SelectRegionWidget() override;

    Ui::SelectRegionWidget* Form() const { return ui_.get(); }
    QxtSpanSlider* SpanSlider = nullptr;

    // Made once, right after the dialog.
    void CreateSpanSlider();
    // Loads the selected source's whole range (GlobalApp::DriveRangeStart,
    // DriveRangeEnd) into the page; any earlier choice is dropped.
    void ShowSelectedRegion(uint8_t fileSystemType);
    void ShowLabels();
    // Checks the choice, warns when it cannot be used, and stores the region
    // in sectors (the whole range after a warning). Always true.
    bool ValidateRegion();

    // The whole range in sectors, the bounds of both boxes.
    uint64_t RegionStart = 0;
    uint64_t RegionEnd = 0;
    // Sectors per slider unit: 8, doubled until the range fits the slider.
    int64_t UnitSectors = 8;
    uint8_t FileSystemType = 0;

    // Runs the page's warning boxes (exec by default); tests answer them.
    AddHeaderBoxRunner RunBox = DefaultBoxRunner();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildScale();
    void Warn(const QString& text, const QString& informative);
    void RestoreWholeRange();
    // Both boxes and the slider, without their echo.
    void ShowRange(uint64_t start, uint64_t end);
    // The two sides follow each other: a box moves its handle, a dragged
    // handle sets its box to the first sector of its unit.
    void OnStartBoxChanged(uint64_t sector);
    void OnEndBoxChanged(uint64_t sector);
    void OnLowerHandleMoved(int unit);
    void OnUpperHandleMoved(int unit);
    int UnitOf(uint64_t sector) const;
    uint64_t SectorOf(int unit) const;

    std::unique_ptr<Ui::SelectRegionWidget> ui_;
};
