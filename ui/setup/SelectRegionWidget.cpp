#include "ui/setup/SelectRegionWidget.h"

#include "app/shared/GlobalApp.h"
#include "ui/setup/MacFonts.h"
#include "ui/setup/QxtSpanSlider.h"
#include "ui_SelectRegionWidget.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPixmap>
#include <limits>

namespace {

// Signed division truncating toward zero, as the unit numbers are defined.
int64_t UnitOf(int64_t sector, int64_t unit) { return sector / unit; }

QLabel* ScaleLabel(QWidget* parent, int x1, int y1, int x2, int y2)
{
    auto* label = new QLabel(parent);
    label->setGeometry(QRect(QPoint(x1, y1), QPoint(x2, y2)));
    return label;
}

} // namespace

SelectRegionWidget::SelectRegionWidget(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::SelectRegionWidget>())
{
    ui_->setupUi(this);
    BuildScale();
}

SelectRegionWidget::~SelectRegionWidget() = default;

void SelectRegionWidget::BuildScale()
{
    QFrame* frame = ui_->ScaleFrame;
    const int tick = frame->width() / 10;
    const int minor = tick / 5;
    const QFont numbers = MacPointFont(QStringLiteral("Lucida Grande"), 9);
    for (int k = 0; k <= 10; ++k) {
        QLabel* label;
        if (k == 0)
            label = ScaleLabel(frame, 0, 10, 11, 21);
        else if (k == 1)
            label = ScaleLabel(frame, tick - 4, 10, tick + 7, 21);
        else if (k == 10)
            label = ScaleLabel(frame, 10 * tick - 17, 10, 10 * tick - 1, 21);
        else
            label = ScaleLabel(frame, k * tick - 6, 10, k * tick + 5, 21);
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
    // The echo between the two sides stops because neither emits for a value
    // it already holds.
    connect(ui_->StartingSectorSpinBox, &QSpinBox::valueChanged, SpanSlider, &QxtSpanSlider::setLowerValue);
    connect(ui_->EndingSectorSpinBox, &QSpinBox::valueChanged, SpanSlider, &QxtSpanSlider::setUpperValue);
    connect(SpanSlider, &QxtSpanSlider::lowerValueChanged, ui_->StartingSectorSpinBox, &QSpinBox::setValue);
    connect(SpanSlider, &QxtSpanSlider::upperValueChanged, ui_->EndingSectorSpinBox, &QSpinBox::setValue);
}

void SelectRegionWidget::ShowSelectedRegion(uint8_t fileSystemType)
{
    const auto start = int64_t(GlobalApp::DriveRangeStart.load());
    const auto end = int64_t(GlobalApp::DriveRangeEnd.load());
    // The slider and boxes hold 32-bit values: a source whose unit numbers
    // would pass them gets a larger unit, so its whole range still fits.
    UnitSectors = 8;
    while (UnitOf(std::max(start, end), UnitSectors) > std::numeric_limits<int32_t>::max()) UnitSectors *= 2;
    StartRemainder = start - UnitSectors * UnitOf(start, UnitSectors);
    EndRemainder = end - UnitSectors * UnitOf(end, UnitSectors);
    RegionUnitStart = UnitOf(start, UnitSectors);
    RegionUnitEnd = UnitOf(end, UnitSectors);
    const int u0 = int(RegionUnitStart);
    const int u1 = int(RegionUnitEnd);
    if (SpanSlider) {
        SpanSlider->setSpanSilently(u0, u1);
        SpanSlider->setRange(u0, u1);
    }
    ui_->StartingSectorSpinBox->setRange(u0, u1);
    ui_->StartingSectorSpinBox->setValue(u0);
    ui_->EndingSectorSpinBox->setRange(u0, u1);
    ui_->EndingSectorSpinBox->setValue(u1);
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

void SelectRegionWidget::RestoreWholeRange()
{
    ui_->StartingSectorSpinBox->setValue(int(RegionUnitStart));
    ui_->EndingSectorSpinBox->setValue(int(RegionUnitEnd));
    GlobalApp::ScanRangeStart = uint64_t(UnitSectors * ui_->StartingSectorSpinBox->value() + StartRemainder);
    GlobalApp::ScanRangeEnd = uint64_t(UnitSectors * ui_->EndingSectorSpinBox->value() + EndRemainder);
}

bool SelectRegionWidget::ValidateRegion()
{
    GlobalApp::WholeRangeSelected = true;
    const QString startText = ui_->StartingSectorSpinBox->cleanText();
    const QString endText = ui_->EndingSectorSpinBox->cleanText();
    auto digitsOnly = [](const QString& text) {
        for (QChar c : text)
            if (c.unicode() < u'0' || c.unicode() > u'9') return false;
        return true;
    };
    const int64_t start = startText.toLongLong();
    const int64_t end = endText.toLongLong();

    bool valid = digitsOnly(startText) && digitsOnly(endText);
    valid = valid && start < end && start >= 0 && end > 0;
    valid = valid && start >= RegionUnitStart && end <= RegionUnitEnd;
    valid = valid && !startText.isEmpty() && !endText.isEmpty();
    if (!valid) {
        Warn(tr("Invalid range selected."),
             tr("In case of invalid range, complete sectors will be selected by default."));
        RestoreWholeRange();
        return true;
    }

    // FAT, exFAT and NTFS volumes are read from their boot sector on: their
    // start cannot move.
    if ((FileSystemType == 2 || FileSystemType == 3 || FileSystemType == 4) && start > RegionUnitStart) {
        const QString informative =
            tr("Doing so will reset the default values and complete range will be selected.");
        if (FileSystemType == 2)
            Warn(tr("Do not change the starting sector in case of FAT32."), informative);
        else if (FileSystemType == 3)
            Warn(tr("Do not change the starting sector in case of exFAT."), informative);
        else
            Warn(tr("Do not change the starting sector in case of NTFS."), informative);
        RestoreWholeRange();
        return true;
    }

    GlobalApp::ScanRangeStart = uint64_t(UnitSectors * ui_->StartingSectorSpinBox->value() + StartRemainder);
    GlobalApp::ScanRangeEnd = uint64_t(UnitSectors * ui_->EndingSectorSpinBox->value() + EndRemainder);
    if (GlobalApp::ScanRangeStart != GlobalApp::DriveRangeStart || GlobalApp::ScanRangeEnd != GlobalApp::DriveRangeEnd)
        GlobalApp::WholeRangeSelected = false;
    return true;
}

void SelectRegionWidget::closeEvent(QCloseEvent* event)
{
    ValidateRegion();
    QWidget::closeEvent(event);
}
