/*
 * Lets the user narrow a source to a stretch of sectors and writes the result to the scan range in
 * GlobalApp. ShowSelectedRegion loads the bounds, the boxes and the slider then follow each other
 * through their change signals, and ValidateRegion, also run when the page closes, stores the
 * choice or falls back to the whole range. The boxes hold exact sectors while the slider holds
 * unit numbers, converted by UnitOf and SectorOf, so a handle must not overwrite a box that
 * already lies in its unit. The boxes and handles are linked only once CreateSpanSlider has run.
 */
#include "ui/setup/SelectRegionWidget.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/MacFonts.h"
#include "ui/setup/QxtSpanSlider.h"
#include "ui/setup/SectorSpinBox.h"
#include "ui_SelectRegionWidget.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <algorithm>
#include <limits>

namespace {

// Both corners are inclusive, as QRect takes them from two points: x1 equal to x2 gives a label
// one pixel wide.
QLabel* ScaleLabel(QWidget* parent, int x1, int y1, int x2, int y2)
{
    auto* label = new QLabel(parent);
    label->setGeometry(QRect(QPoint(x1, y1), QPoint(x2, y2)));
    return label;
}

}  // namespace

SelectRegionWidget::SelectRegionWidget(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SelectRegionWidget>())
{
    // Must come before BuildScale, which reads the width of ScaleFrame.
    ui_->setupUi(this);
    BuildScale();
}

// Defined here because the form class is complete only in this file, and unique_ptr needs the full
// type to delete it.
SelectRegionWidget::~SelectRegionWidget() = default;

void SelectRegionWidget::BuildScale()
{
    QFrame* frame = ui_->ScaleFrame;
    const int tick = frame->width() / 10;
    const int minor = tick / 5;
    const QFont numbers = MacPointFont(QStringLiteral("Lucida Grande"), 9);
    for (int k = 0; k <= 10; ++k) {
        QLabel* label;
        // The 0 starts at the left edge and the 100 ends one pixel before the tenth tick, so
        // neither is cut off by the frame; the numbers from 20 to 90 are centred on their ticks.
        if (k == 0) label = ScaleLabel(frame, 0, 10, 11, 21);
        else if (k == 1) label = ScaleLabel(frame, tick - 4, 10, tick + 7, 21);
        else if (k == 10) label = ScaleLabel(frame, 10 * tick - 17, 10, 10 * tick - 1, 21);
        else label = ScaleLabel(frame, k * tick - 6, 10, k * tick + 5, 21);
        label->setFont(numbers);
        label->setText(QString::number(k * 10));
    }
    const QPixmap big(QStringLiteral(":/images/img_BigVLine.png"));
    for (int k = 0; k <= 10; ++k) {
        const int x = k == 10 ? 10 * tick - 1 : k * tick;
        QLabel* mark = ScaleLabel(frame, x, 20, x, 29);
        mark->setPixmap(big);
        mark->setScaledContents(true);
    }
    const QPixmap small(QStringLiteral(":/images/img_SmallVLine.png"));
    for (int j = 1; j < 50; ++j) {
        // Every fifth minor step belongs to a long mark, which is already drawn.
        if (j % 5 == 0) continue;
        QLabel* mark = ScaleLabel(frame, j * minor, 25, j * minor + 2, 29);
        mark->setPixmap(small);
        mark->setScaledContents(true);
    }
    frame->setVisible(true);
}

void SelectRegionWidget::CreateSpanSlider()
{
    SpanSlider = new QxtSpanSlider(this);
    SpanSlider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal {border: 1px solid #999999;height: 8px;background: qlineargradient(x1:0, y1:0, "
        "x2:0, y2:1, stop:0 #B1B1B1, stop:1 #c4c4c4);margin: 2px 0;}QSlider::handle:horizontal {image: "
        "url(:/images/img_Tick.png);width: 18px;margin: -2px 0;border-radius: 3px;}"));
    SpanSlider->setHandleMovementMode(QxtSpanSlider::NoOverlapping);
    SpanSlider->setGeometry(30, 220, 369, 20);
    SpanSlider->setOrientation(Qt::Horizontal);
    SpanSlider->setTickPosition(QSlider::NoTicks);
    SpanSlider->setTickInterval(1);
    // The box signals are connected here too, not in the constructor, so a second call would
    // connect each of them twice.
    connect(ui_->StartingSectorSpinBox, &SectorSpinBox::valueChanged, this, &SelectRegionWidget::OnStartBoxChanged);
    connect(ui_->EndingSectorSpinBox, &SectorSpinBox::valueChanged, this, &SelectRegionWidget::OnEndBoxChanged);
    connect(SpanSlider, &QxtSpanSlider::lowerValueChanged, this, &SelectRegionWidget::OnLowerHandleMoved);
    connect(SpanSlider, &QxtSpanSlider::upperValueChanged, this, &SelectRegionWidget::OnUpperHandleMoved);
}

// Rounds down: with 8 sectors per unit, sectors 16 to 23 are all unit 2. The result fits an int
// because ShowSelectedRegion picks UnitSectors for that.
int SelectRegionWidget::UnitOf(uint64_t sector) const { return int(int64_t(sector) / UnitSectors); }

uint64_t SelectRegionWidget::SectorOf(int unit) const
{
    // A unit's first sector can lie before the range: with RegionStart 63, unit 7 begins at sector
    // 56 and is raised to 63. The clamp needs RegionStart not above RegionEnd, which
    // ShowSelectedRegion ensures.
    return std::clamp(uint64_t(unit) * uint64_t(UnitSectors), RegionStart, RegionEnd);
}

void SelectRegionWidget::OnStartBoxChanged(uint64_t sector)
{
    SectorSpinBox* end = ui_->EndingSectorSpinBox;
    // A start typed past the end makes the end the start.
    if (sector > end->value()) {
        // With 100 to 200 shown, typing 500 as the start gives 200 to 500. Each setValue re-enters
        // the handlers, which find the pair in order and move the handles, so nothing is left to
        // do after the swap.
        const uint64_t oldEnd = end->value();
        end->setValue(sector);
        ui_->StartingSectorSpinBox->setValue(oldEnd);
        return;
    }
    if (SpanSlider) SpanSlider->setLowerValue(UnitOf(sector));
}

void SelectRegionWidget::OnEndBoxChanged(uint64_t sector)
{
    SectorSpinBox* start = ui_->StartingSectorSpinBox;
    // The mirror case: with 100 to 200 shown, an end of 40 gives 40 to 100.
    if (sector < start->value()) {
        const uint64_t oldStart = start->value();
        start->setValue(sector);
        ui_->EndingSectorSpinBox->setValue(oldStart);
        return;
    }
    if (SpanSlider) SpanSlider->setUpperValue(UnitOf(sector));
}

void SelectRegionWidget::OnLowerHandleMoved(int unit)
{
    // A box already inside the handle's unit keeps its exact sector.
    SectorSpinBox* box = ui_->StartingSectorSpinBox;
    // This also ends the echo from the box: a typed 1003 moves the handle to unit 125, the handle
    // reports 125, and without the test the box would drop to 1000.
    if (UnitOf(box->value()) != unit) box->setValue(SectorOf(unit));
}

void SelectRegionWidget::OnUpperHandleMoved(int unit)
{
    SectorSpinBox* box = ui_->EndingSectorSpinBox;
    if (UnitOf(box->value()) == unit) return;
    // The last unit ends at the end of the range, not at its first sector.
    box->setValue(SpanSlider && unit == SpanSlider->maximum() ? RegionEnd : SectorOf(unit));
}

void SelectRegionWidget::ShowSelectedRegion(uint8_t fileSystemType)
{
    RegionStart = GlobalApp::DriveRangeStart.load();
    // An end before the start collapses to an empty range, which keeps the clamps valid.
    RegionEnd = std::max(RegionStart, uint64_t(GlobalApp::DriveRangeEnd.load()));
    // The slider holds 32-bit values: a source whose unit numbers would pass
    // them gets a larger unit, so its whole range still fits.
    UnitSectors = 8;
    while (RegionEnd / uint64_t(UnitSectors) > uint64_t(std::numeric_limits<int32_t>::max())) UnitSectors *= 2;
    const int u0 = UnitOf(RegionStart);
    const int u1 = UnitOf(RegionEnd);
    if (SpanSlider) {
        SpanSlider->setSpanSilently(u0, u1);
        SpanSlider->setRange(u0, u1);
    }
    for (SectorSpinBox* box : {ui_->StartingSectorSpinBox, ui_->EndingSectorSpinBox}) {
        // setRange may clamp the old value and announce it; unblocked, the new start would be
        // compared with an end still left from the previous source and swapped with it.
        const QSignalBlocker quiet(box);
        box->setRange(RegionStart, RegionEnd);
    }
    ShowRange(RegionStart, RegionEnd);
    FileSystemType = fileSystemType;
}

void SelectRegionWidget::ShowLabels()
{
    ui_->Label1->show();
    ui_->Label2->show();
    ui_->Label3->show();
    ui_->Label4->show();
}

void SelectRegionWidget::Warn(const QString& text, const QString& informative)
{
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok, this);
    box.setInformativeText(informative);
    RunBox(box);
}

void SelectRegionWidget::ShowRange(uint64_t start, uint64_t end)
{
    for (auto [box, value] : {std::pair{ui_->StartingSectorSpinBox, start}, std::pair{ui_->EndingSectorSpinBox, end}}) {
        // Without the blocker, going from 0 to 100 to 500 to 900 would set the start first, find
        // it past the old end and swap the two.
        const QSignalBlocker quiet(box);
        box->setValue(value);
        // An emptied box shows its value again.
        box->lineEdit()->setText(QString::number(box->value()));
    }
    if (SpanSlider) {
        const QSignalBlocker quiet(SpanSlider);
        SpanSlider->setSpan(UnitOf(start), UnitOf(end));
    }
}

void SelectRegionWidget::RestoreWholeRange()
{
    ShowRange(RegionStart, RegionEnd);
    GlobalApp::ScanRangeStart = RegionStart;
    GlobalApp::ScanRangeEnd = RegionEnd;
}

bool SelectRegionWidget::ValidateRegion()
{
    // Set first so that each early return, which restores the whole range, leaves the flag true;
    // only a narrower region clears it at the end.
    GlobalApp::WholeRangeSelected = true;
    const QString startText = ui_->StartingSectorSpinBox->cleanText();
    const QString endText = ui_->EndingSectorSpinBox->cleanText();
    auto digitsOnly = [](const QString& text) {
        for (QChar c : text)
            if (c.unicode() < u'0' || c.unicode() > u'9') return false;
        return true;
    };
    bool startOk = false;
    bool endOk = false;
    const uint64_t start = startText.toULongLong(&startOk);
    const uint64_t end = endText.toULongLong(&endOk);

    // digitsOnly passes an empty text, hence the separate emptiness tests; the ok flags catch
    // numbers too large for 64 bits.
    bool valid = digitsOnly(startText) && digitsOnly(endText);
    valid = valid && !startText.isEmpty() && !endText.isEmpty() && startOk && endOk;
    // The start must lie strictly before the end, so equal sectors count as invalid.
    valid = valid && start < end && start >= RegionStart && end <= RegionEnd;
    if (!valid) {
        Warn(tr("Invalid range selected."),
             tr("In case of invalid range, complete sectors will be selected by default."));
        RestoreWholeRange();
        return true;
    }

    // FAT, exFAT and NTFS volumes are read from their boot sector on: their
    // start cannot move.
    if ((FileSystemType == 2 || FileSystemType == 3 || FileSystemType == 4) && start > RegionStart) {
        const QString informative = tr("Doing so will reset the default values and complete range will be selected.");
        if (FileSystemType == 2) Warn(tr("Do not change the starting sector in case of FAT32."), informative);
        else if (FileSystemType == 3) Warn(tr("Do not change the starting sector in case of exFAT."), informative);
        else Warn(tr("Do not change the starting sector in case of NTFS."), informative);
        RestoreWholeRange();
        return true;
    }

    // What the boxes show is what is used, committed by Return or not.
    ShowRange(start, end);
    GlobalApp::ScanRangeStart = start;
    GlobalApp::ScanRangeEnd = end;
    // Typing the full bounds by hand still counts as the whole range.
    if (GlobalApp::ScanRangeStart != GlobalApp::DriveRangeStart || GlobalApp::ScanRangeEnd != GlobalApp::DriveRangeEnd)
        GlobalApp::WholeRangeSelected = false;
    return true;
}

void SelectRegionWidget::closeEvent(QCloseEvent* event)
{
    // The result is not needed: an unusable choice has been replaced by the whole range, so
    // closing is never held back.
    ValidateRegion();
    QWidget::closeEvent(event);
}
