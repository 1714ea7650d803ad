#pragma once
// The region page of the advanced settings: the start and end of the stretch
// of the selected source to scan or image, chosen with a two-handle slider
// under a percentage scale or typed into two boxes. The page works in units
// of 8 sectors (more on sources too large for the 32-bit controls) and keeps
// them to itself: GlobalApp::ScanRangeStart and ScanRangeEnd hold sectors at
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

    // The whole range in units, as the boxes hold it.
    int64_t RegionUnitStart = 0;
    int64_t RegionUnitEnd = 0;
    // Sectors per unit: 8, doubled until the range fits the controls.
    int64_t UnitSectors = 8;
    // What the whole range's ends leave over a whole unit, so that the whole
    // range maps back exactly.
    int64_t StartRemainder = 0;
    int64_t EndRemainder = 0;
    uint8_t FileSystemType = 0;

    // Runs the page's warning boxes (exec by default); tests answer them.
    AddHeaderBoxRunner RunBox = DefaultBoxRunner();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildScale();
    void Warn(const QString& text, const QString& informative);
    void RestoreWholeRange();

    std::unique_ptr<Ui::SelectRegionWidget> ui_;
};
