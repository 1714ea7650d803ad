/*
 * Builds and runs a frameless, application-modal dialog with a file-type page and a region page,
 * which share one row so that one shows at a time. The constructor makes both pages and hides
 * them; one of the two opening methods then sets the context, shows the fitting page, tabs and
 * labels, and fixes the size. The context flags later decide which page's choices are applied, on
 * OK or on a close event. As the system draws no frame, the mouse handlers move the dialog by its
 * title strip.
 */
#include "ui/setup/AdvanceSettingsDlg.h"

#include "app/shared/MacFonts.h"
#include "app/shared/ProgramKeys.h"
#include "ui/setup/FileListWidget.h"
#include "ui/setup/SelectRegionWidget.h"
#include "ui_AdvanceSettingsDialog.h"
#include "ui_SelectRegionWidget.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The width is the 425 pixels of content plus one pixel of frame on each side.
constexpr int kWidth = 427;
constexpr int kFileListHeight = 515;
constexpr int kRegionTabHeight = 365;
constexpr int kRegionOnlyHeight = 345;

// One of the four pieces of the title strip around the caption (166 of
// the 425 pixels inside the frame).
QLabel* TitlePiece(QWidget* parent, int width)
{
    auto* piece = new QLabel(parent);
    piece->setPixmap(QPixmap(QStringLiteral(":/images/Resources/img_BlankTitle.png")));
    piece->setScaledContents(true);
    piece->setFixedSize(width, 30);
    return piece;
}

}  // namespace

AdvanceSettingsDlg::AdvanceSettingsDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AdvanceSettingsDialog>())
{
    // Has to come before BuildLayout, which places the buttons, label and page frames that the
    // form creates here.
    ui_->setupUi(this);
    // No frame of the system: the dialog moves itself by its title strip.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("Kestrin Vorlane Voroz Adorirez"));
    BuildLayout();

    FileList = new FileListWidget(ui_->FileListFrame);
    RegionWidget = new SelectRegionWidget(ui_->SelectRegionFrame);
    // Everything starts hidden; the opening methods and the tab handlers show what belongs to the
    // chosen page.
    FileList->hide();
    RegionWidget->hide();
    ui_->FileListFrame->hide();
    ui_->SelectRegionFrame->hide();
    connect(ui_->FileListButton, &QPushButton::clicked, this, &AdvanceSettingsDlg::OnFileListClicked);
    connect(ui_->SelectRegionButton, &QPushButton::clicked, this, &AdvanceSettingsDlg::OnSelectRegionClicked);
    connect(ui_->OkButton, &QPushButton::clicked, this, &AdvanceSettingsDlg::OnOk);
    connect(ui_->AddFileTypeButton, &QPushButton::clicked, this, &AdvanceSettingsDlg::OnAddHeaderPage);
    // With both flags at zero ApplyChoices does nothing, so closing before an opening method has
    // run changes no settings.
    FileTypesShown = 0;
    RegionShown = 0;
    PlaceOnScreen();
}

// Defined here, where the generated form class is complete, because the unique_ptr needs the full
// type to delete it.
AdvanceSettingsDlg::~AdvanceSettingsDlg() = default;

void AdvanceSettingsDlg::BuildLayout()
{
    OuterFrame = new QFrame(this);
    OuterFrame->setFrameShape(QFrame::Box);
    OuterFrame->setFrameShadow(QFrame::Plain);
    // A plain box frame is drawn in the palette's WindowText colour, so changing that role is what
    // makes the border grey.
    QPalette line = OuterFrame->palette();
    line.setColor(QPalette::WindowText, QColor(150, 150, 150));
    OuterFrame->setPalette(line);
    OuterFrame->setGeometry(0, 0, width(), height());

    // Heights: 2 frame + 30 title + 36 tabs + the page + 37 bar, so the
    // file-type page (410) fills 515 and the region page (260) 365.
    auto* rows = new QVBoxLayout(OuterFrame);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Title strip: the caption between pieces of the blank title picture.
    auto* title = new QGridLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    QLabel* first = TitlePiece(OuterFrame, 65);
    auto* corner = new QLabel(first);
    corner->setFixedSize(15, 15);
    TitleLabel = new QLabel(tr("Advanced Settings"), OuterFrame);
    TitleLabel->setFixedSize(166, 30);
    TitleLabel->setFont(MacPointFont(QStringLiteral("Lucida Grande"), 11));
    TitleLabel->setAlignment(Qt::AlignCenter);
    // A child label does not paint its own background by default; without this the white set below
    // would not show.
    TitleLabel->setAutoFillBackground(true);
    QPalette caption = TitleLabel->palette();
    caption.setColor(QPalette::Window, Qt::white);
    caption.setColor(QPalette::WindowText, QColor(10, 10, 10));
    TitleLabel->setPalette(caption);
    title->addWidget(first, 0, 0);
    title->addWidget(TitlePiece(OuterFrame, 65), 0, 1);
    title->addWidget(TitleLabel, 0, 2);
    title->addWidget(TitlePiece(OuterFrame, 65), 0, 3);
    // One pixel narrower than the other three pieces, so the strip comes out exact: 65 + 65 + 166
    // + 65 + 64 = 425.
    title->addWidget(TitlePiece(OuterFrame, 64), 0, 4);
    rows->addLayout(title);

    auto* tabs = new QHBoxLayout;
    // Two 210-pixel tabs leave 5 pixels of the 425 inside the frame.
    tabs->setContentsMargins(0, 4, 0, 0);
    tabs->setSpacing(3);
    tabs->addStretch();
    tabs->addWidget(ui_->FileListButton);
    tabs->addWidget(ui_->SelectRegionButton);
    tabs->addStretch();
    rows->addLayout(tabs);
    rows->addWidget(ui_->SupportedFormatLabel, 0, Qt::AlignHCenter);

    auto* pages = new QHBoxLayout;
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    pages->addStretch();
    // Both page frames stand in the same row. A hidden widget takes no room in a layout, so the
    // visible page is centred between the stretches, provided the other one is hidden.
    pages->addWidget(ui_->FileListFrame);
    pages->addWidget(ui_->SelectRegionFrame);
    pages->addStretch();
    rows->addLayout(pages);
    // Takes up any spare height, which keeps the button bar at the bottom edge.
    rows->addStretch();

    auto* bar = new QLabel(OuterFrame);
    bar->setFixedHeight(37);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, QColor(240, 240, 240));
    bar->setPalette(barPalette);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 3, 4, 3);
    barRow->setSpacing(0);
    ButtonSpacer = new QLabel(bar);
    ButtonSpacer->setFixedSize(206, 25);
    barRow->addWidget(ui_->AddFileTypeButton);
    barRow->addWidget(ButtonSpacer);
    barRow->addWidget(ui_->OkButton);
    barRow->addStretch();
    rows->addWidget(bar);
}

void AdvanceSettingsDlg::SetDialogSize(int width, int height)
{
    // OuterFrame is placed by hand and not by a layout of the dialog, so it does not follow a
    // resize. Both sizes must change together, or the border and the bottom bar would no longer
    // meet the dialog's edges.
    setFixedSize(width, height);
    OuterFrame->setFixedSize(width, height);
}

void AdvanceSettingsDlg::SetContext(uint8_t fileTypesShown, uint8_t regionShown, uint8_t fileSystemType)
{
    // ApplyChoices reads the two flags, and the file system type is handed to the region page, so
    // an opening method must call this before ShowSelectedRegion.
    FileTypesShown = fileTypesShown;
    RegionShown = regionShown;
    FileSystemType = fileSystemType;
}

void AdvanceSettingsDlg::SetFileListLayout()
{
    ButtonSpacer->setFixedSize(206, 25);
    SetDialogSize(kWidth, kFileListHeight);
    ui_->AddFileTypeButton->show();
}

void AdvanceSettingsDlg::SetRegionLayout()
{
    // The hidden add button gives up its place in the bar, so the spacer grows by 104 pixels, from
    // 206 to 310, to keep OK towards the right.
    ButtonSpacer->setFixedSize(310, 25);
    SetDialogSize(kWidth, kRegionOnlyHeight);
    ui_->SupportedFormatLabel->hide();
    ui_->AddFileTypeButton->hide();
}

// Resets whatever a region-only opening may have left: the tabs, the frame pictures, the spacer,
// the add button and the region labels. Both flags are set, so confirming applies the region and
// the file types.
void AdvanceSettingsDlg::OpenWithBothPages(uint8_t fileSystemType)
{
    ui_->FileListFrame->hide();
    ui_->SelectRegionFrame->hide();
    // Undoes an opening from the imaging window.
    ui_->FileListFrame->setPixmap(QPixmap(QStringLiteral(":/images/img_FileListPixmap.png")));
    ui_->SelectRegionFrame->setPixmap(QPixmap(QStringLiteral(":/images/img_SelectRegionPixmap.png")));
    ui_->FileListButton->show();
    ui_->SelectRegionButton->show();
    RegionWidget->hide();
    ui_->FileListFrame->show();
    SetContext(1, 1, fileSystemType);
    FileList->RefreshTables();
    FileList->show();
    SetFileListLayout();
    ui_->SupportedFormatLabel->hide();
    ui_->FileListButton->setChecked(true);
    ui_->SelectRegionButton->setChecked(false);
    // Both openings share one region form. Each therefore sets all four of its labels, and a label
    // added to one opening needs its counterpart in the other.
    Ui::SelectRegionWidget* region = RegionWidget->Form();
    region->PixmapLabel->show();
    region->Label1->show();
    region->Label2->show();
    region->CreateImageLabel->hide();
    RegionWidget->ShowLabels();
    RegionWidget->ShowSelectedRegion(FileSystemType);
    activateWindow();
    show();
}

void AdvanceSettingsDlg::OpenRegionOnly(uint8_t fileSystemType)
{
    ui_->FileListFrame->hide();
    ui_->SelectRegionFrame->setPixmap(QPixmap(QStringLiteral(":/images/Resources/img_SelectRegionPixmapOnly.png")));
    // Drops the page picture; OpenWithBothPages has to set it again.
    ui_->FileListFrame->clear();
    ui_->FileListButton->setChecked(false);
    ui_->SelectRegionButton->setChecked(false);
    ui_->FileListButton->hide();
    ui_->SelectRegionButton->hide();
    SetRegionLayout();
    ui_->SupportedFormatLabel->hide();
    ui_->SelectRegionFrame->show();
    RegionWidget->show();
    // With the file-type flag at zero, confirming checks the region only and leaves the format
    // selection alone.
    SetContext(0, 1, fileSystemType);
    RegionWidget->ShowLabels();
    RegionWidget->ShowSelectedRegion(FileSystemType);
    Ui::SelectRegionWidget* region = RegionWidget->Form();
    region->PixmapLabel->show();
    region->Label1->hide();
    region->Label2->hide();
    region->CreateImageLabel->show();
    activateWindow();
    show();
}

void AdvanceSettingsDlg::OnFileListClicked()
{
    SetFileListLayout();
    ui_->SupportedFormatLabel->hide();
    ui_->SelectRegionFrame->hide();
    RegionWidget->hide();
    ui_->FileListFrame->show();
    // Every check is already in the working list, so the refill loses none.
    FileList->RefreshTables();
    FileList->show();
    ui_->SelectRegionButton->setChecked(false);
    ui_->FileListButton->setChecked(true);
    SetDialogSize(kWidth, kFileListHeight);
}

void AdvanceSettingsDlg::OnSelectRegionClicked()
{
    // The editor starts again from the drive's whole range.
    RegionWidget->ShowSelectedRegion(FileSystemType);
    // Sets the region-only height of 345, which the last call of this method raises to 365 for the
    // page with tabs. Swapping the two would leave the dialog 20 pixels short.
    SetRegionLayout();
    ui_->FileListFrame->hide();
    ui_->SupportedFormatLabel->hide();
    FileList->hide();
    ui_->SelectRegionFrame->show();
    RegionWidget->show();
    ui_->FileListButton->setChecked(false);
    ui_->SelectRegionButton->setChecked(true);
    SetDialogSize(kWidth, kRegionTabHeight);
}

void AdvanceSettingsDlg::ApplyChoices()
{
    if (FileTypesShown) {
        // When both pages are in use the region is validated first, even if its tab was never
        // opened, and the format selection is applied after it.
        if (RegionShown) RegionWidget->ValidateRegion();
        FileList->ApplyFormatSelection();
    } else if (RegionShown) {
        RegionWidget->ValidateRegion();
    }
}

void AdvanceSettingsDlg::OnOk()
{
    // The choices are applied while the dialog is still open. Focus goes back only after accept()
    // has hidden it, since an application-modal dialog blocks input to the other windows.
    ApplyChoices();
    accept();
    ReturnToTaskWindow();
}

void AdvanceSettingsDlg::ReturnToTaskWindow()
{
    // If no window comes back, the focus is left as it is.
    if (QWidget* w = FirstVisibleWindowOf({"PhotoRecoveryWindow", "ResumeRecoveryWindow", "CreateImageWindow"})) {
        w->setFocus(Qt::OtherFocusReason);
        w->activateWindow();
    }
}

void AdvanceSettingsDlg::OnAddHeaderPage()
{
    // Leaves without applying: checks made since the opening stay in the
    // working list and reach the scan at the next confirmation.
    accept();
    // The callback is optional; when none is set, the button merely closes the dialog.
    if (ShowAddHeaderPage) ShowAddHeaderPage();
}

void AdvanceSettingsDlg::PlaceOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desktop = screen->virtualGeometry();
    // Centres the dialog on the whole virtual desktop and lifts it by 35 pixels. On a 1920 by 1080
    // desktop, a size of 427 by 515 would give x = 746 and y = 282 - 35 = 247. This runs once, in
    // the constructor, with the form's initial size; later size changes keep the top left corner.
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2 - 35);
}

bool AdvanceSettingsDlg::InDragArea(const QPoint& point)
{
    // Rows 0 to 29 are the 30-pixel title strip. The limit of 799 lies beyond the dialog's 427
    // pixels, so the strip's full width can be dragged.
    return point.x() >= 0 && point.x() <= 799 && point.y() >= 0 && point.y() <= 29;
}

void AdvanceSettingsDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        if (InDragArea(event->position().toPoint())) {
            dragging_ = true;
            // Keeps the distance from the dialog's corner to the pointer. With the corner at (700,
            // 200), a press at (750, 210) stores (50, 10); moving the pointer to (760, 215) then
            // puts the corner at (710, 205), so the dialog does not jump under the pointer.
            DragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    }
    QDialog::mousePressEvent(event);
}

void AdvanceSettingsDlg::mouseMoveEvent(QMouseEvent* event)
{
    QDialog::mouseMoveEvent(event);
    // The button state is tested as well as the flag, so a release that never reached the dialog
    // does not leave it stuck to the pointer.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - DragOffset);
        event->accept();
    }
}

void AdvanceSettingsDlg::mouseReleaseEvent(QMouseEvent* event)
{
    QDialog::mouseReleaseEvent(event);
    dragging_ = false;
}

void AdvanceSettingsDlg::keyPressEvent(QKeyEvent* event)
{
    // The dialog's own Escape-to-reject is not wanted: only OK confirms.
    ProgramKeys::PassOnEscapeOnly(event);
}

void AdvanceSettingsDlg::closeEvent(QCloseEvent* event)
{
    // A close event applies the choices as OK does; it does not discard them. Unlike OnOk, it does
    // not hand the focus to a task window.
    ApplyChoices();
    event->accept();
}
