// The build steps of the results window, run once by its constructor in a
// fixed order: each step uses widgets an earlier one made.

#include "ui/results/ScanResults.h"

#include "app/shared/MacSplitter.h"
#include "app/shared/MacStyle.h"
#include "app/shared/SettingsStores.h"
#include "preview/Browser.h"
#include "ui/results/QSavingProgress.h"
#include "ui/results/ResultWidgets.h"
#include "ui/results/ResultsKeys.h"
#include "ui/results/ResultsBuildKit.h"
#include "ui/results/ResultsLook.h"
#include "ui/results/ResultsViews.h"
#include "ui_ScanResultWin.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using resultskit::EmptyLabel;
using resultskit::ToolButton;
using resultslook::CheckBoxSheet;
using resultslook::PanelFont;
using resultslook::SetTextColour;

// "Background": Base and Window in every colour group.
void SetBackground(QWidget* widget, const QColor& colour)
{
    // A copy of the widget's own palette is changed and set back, so its other colour roles stay
    // as they were. A plain label or frame paints its Window colour only with autoFillBackground
    // on, which is why the drive labels and panels here turn that on.
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, colour);
        palette.setColor(group, QPalette::Window, colour);
    }
    widget->setPalette(palette);
}

// The same picture in every state.
QString OnePictureSheet(const QString& picture)
{
    // The marker %1 stands five times in the sheet; QString::arg() replaces each occurrence of it,
    // so one call fills in the picture for all five states.
    return QStringLiteral("QPushButton:enabled {border-image: url(%1);}QPushButton:hover { border-image: url(%1)}"
                          "QPushButton:pressed { border-image: url(%1);}QPushButton:checked { border-image: url(%1);}"
                          "QPushButton:disabled { border-image: url(%1);}")
        .arg(picture);
}

}  // namespace

// listModes_ is dereferenced at the call itself, so it must already exist: BuildWindow() calls
// this straight after making it.
void ScanResults::CreateHelperWidgets() { saving_ = std::make_unique<ResultsSaving>(session_, this, listModes_->Mode); }

// Order matters because later steps dereference what earlier ones store. BuildStatusBar() places
// the recover button that BuildToolBar() fetched, ListView() goes through the views_ made by
// BuildViews(), and ArrangeLayout() reads the members set by nearly all the steps before it.
void ScanResults::BuildWindow()
{
    BuildToolBar();
    lifeCycle_->MakeBoxes();
    BuildDriveInfoLabels();
    BuildViews();
    listModes_ = std::make_unique<ResultsListModes>(session_, *this);
    // Saving reads the list modes' mode in use.
    CreateHelperWidgets();
    BuildSplitters();
    BuildProgressPanelWidgets();
    BuildInfoToggleButtons();
    // The icon list is handed over here, so this has to follow BuildViews(). It also has to come
    // before ArrangeLayout() and SetInfoPanelPalette(), which both use the preview's labels.
    preview_->BuildWidgets(ListView());
    BuildStatusBar();
    ArrangeLayout();
    SetInfoPanelPalette();
    ConnectSignals();
    // Comes last, when the central widget and its layouts are in place, so the size is set on the
    // finished window.
    CenterOnDesktop();
}

// ---- Tool bar ----

void ScanResults::BuildToolBar()
{
    // The preferences hook is read at each click: the home window sets and
    // clears it while this window lives.
    toolBar_ = new ResultsToolBar(*this, {[this] { return LifeCycle().ResumedScan(); },
                                          [] {
                                              if (ShowPreferences) ShowPreferences();
                                          }});
    // Both hooks call back into the window when they run, so the keys can be set up here although
    // the folder tree is made later, in BuildViews().
    new ResultsKeys(*this, *toolBar_,
                    {[this] { return RootTreeWidgetItem(); },
                     [this](QTreeWidgetItem* folder) { OnRightTreeWidgetItemShow(folder, 0); }});
    connect(toolBar_->RecoverSelectedAction(), &QAction::triggered, this, &ScanResults::OnRecoverFilesOnRightClick);

    // The button comes from the form and not from this code; BuildStatusBar() later moves it into
    // the status grid.
    recoverButton_ = ui_->RecoverButton;
    // Four states share one picture and the disabled state has its own, so a button that cannot be
    // used is told apart by its picture alone.
    recoverButton_->setStyleSheet(
        QStringLiteral("QPushButton:enabled {border-image: url(:/images/Resources/img_Recover.png);}"
                       "QPushButton:hover { border-image: url(:/images/Resources/img_Recover.png)}"
                       "QPushButton:pressed { border-image: url(:/images/Resources/img_Recover.png);}"
                       "QPushButton:checked { border-image: url(:/images/Resources/img_Recover.png);}"
                       "QPushButton:disabled { border-image: url(:/images/Resources/img_RecoverDisable.png);}"));
}

// ---- Information panel ----

void ScanResults::BuildDriveInfoLabels()
{
    // The panel's labels get no parent here; they gain one when ArrangeLayout() joins their
    // layouts to the right column.
    driveIconLabel_ = EmptyLabel(80, 80);
    driveIconLabel_->setAlignment(Qt::AlignCenter);
    driveIconLabel_->setAutoFillBackground(true);
    driveTextLabel_ = new QLabel();
    // The 50 here and the 30 of the totals line make 80, the height asked for the drive icon
    // beside them, as the layout that stacks the two has no spacing.
    driveTextLabel_->setFixedHeight(50);
    driveTextLabel_->setAlignment(Qt::AlignBottom);
    driveTextLabel_->setAutoFillBackground(true);
    totalsLabel_ = new QLabel();
    totalsLabel_->setFixedHeight(30);
    totalsLabel_->setFont(PanelFont(13, true));
    totalsLabel_->setAutoFillBackground(true);
    smallInfoIcon_ = EmptyLabel(48, 60);
    smallInfoIcon_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    smallInfoIcon_->setPixmap(QPixmap(QStringLiteral(":/images/Resources/img_SmallInfo.png")));
    // The small icon and its spacer belong to the folded panel: OnHideInfoClicked() shows them in
    // place of the drive icon and text, and OnShowInfoClicked() hides them again. The totals label
    // stays in both states.
    smallInfoIcon_->hide();
    smallInfoSpacer_ = EmptyLabel(5, 60);
    smallInfoSpacer_->hide();
}

// The two buttons are a pair: the click handler of each hides its own button and shows the other,
// along with the matching set of labels. Both start hidden, so neither can be clicked until other
// code shows one.
void ScanResults::BuildInfoToggleButtons()
{
    hideInfoButton_ = ToolButton(nullptr, 16, 16, tr("Hide information of scanned drive"));
    hideInfoButton_->setStyleSheet(OnePictureSheet(QStringLiteral(":/images/img_Hide.png")));
    hideInfoButton_->hide();
    showInfoButton_ = ToolButton(nullptr, 16, 16, tr("Show information of scanned drive"));
    showInfoButton_->setStyleSheet(OnePictureSheet(QStringLiteral(":/images/img_Show.png")));
    showInfoButton_->hide();
    connect(showInfoButton_, &QPushButton::clicked, this, &ScanResults::OnShowInfoClicked);
    connect(hideInfoButton_, &QPushButton::clicked, this, &ScanResults::OnHideInfoClicked);
}

// The info labels share one grey so that they read as a single panel. The preview's labels are
// reached through preview_, so this must run after its BuildWidgets().
void ScanResults::SetInfoPanelPalette()
{
    for (QWidget* w : {static_cast<QWidget*>(driveIconLabel_), static_cast<QWidget*>(driveTextLabel_),
                       static_cast<QWidget*>(totalsLabel_), static_cast<QWidget*>(smallInfoIcon_),
                       static_cast<QWidget*>(smallInfoSpacer_)})
        SetBackground(w, QColor(240, 240, 240));
    SetBackground(preview_->MediaLabel(), QColor(253, 253, 253));
    SetBackground(preview_->PreviewLabel(), QColor(253, 253, 253));
    SetBackground(preview_->ListPlaceholder(), Qt::white);
}

// ---- Views ----

void ScanResults::BuildViews()
{
    leftTree_ = new MyLeftTreeWidget;
    leftTree_->setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    leftTree_->setAutoFillBackground(true);
    // Nine columns exist but only column 0 is seen: the loop below hides 1 to 8. The six blank
    // header labels do not reduce the count, since Qt adds columns for a longer list but removes
    // none for a shorter one.
    leftTree_->setColumnCount(9);
    leftTree_->setHeaderLabels(QStringList(6, QString()));
    for (int c = 1; c < 9; ++c) leftTree_->setColumnHidden(c, true);
    leftTree_->header()->resizeSection(0, 700);
    leftTree_->header()->resizeSection(1, 5);
    leftTree_->header()->hide();
    // White is set in all three colour groups so that the tree keeps its background when the
    // window loses focus or the tree is disabled.
    QPalette leftPalette = leftTree_->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        leftPalette.setColor(group, QPalette::Base, Qt::white);
    leftTree_->setPalette(leftPalette);
    leftTree_->setFont(PanelFont(11));
    // Names too long for the column lose their middle, so both the start and the end stay
    // readable.
    leftTree_->setTextElideMode(Qt::ElideMiddle);
    // As the splitter does not let its panes collapse, this also sets the least width the left
    // pane can be dragged to.
    leftTree_->setMinimumWidth(255);
    leftTree_->setFocusPolicy(Qt::StrongFocus);
    leftTree_->setIconSize(QSize(16, 16));

    // The views make their own widgets; the layout below places them.
    views_ = std::make_unique<ResultsViews>(session_, *this);
    leftTree_->setStyleSheet(CheckBoxSheet("QTreeView"));
    MacStyle::ApplyToView(leftTree_);
    // The list modes are made after the marks, which ask them only later.
    CheckMarks::Links links{[this] { return listModes_->Mode; },
                            [this](int64_t id) { return listModes_->ChildrenInMode(id); },
                            [this](int64_t id) { return TreeItemForId(id); }};
    // ListView() goes through views_, so the views must be made first. The links look up
    // listModes_ at each call, and it is still null until BuildViews() has returned; calling one
    // of the first two before then would dereference null.
    marks_ = std::make_unique<CheckMarks>(session_, std::move(links), *leftTree_, *ListView());
    ConnectItemPictures();
}

// ---- Left column, progress panel, preview, status bar ----

void ScanResults::BuildSplitters()
{
    mainSplitter_ = new MacSplitter();
    mainSplitter_->setOrientation(Qt::Horizontal);
    // Without this, dragging the handle past a pane's minimum width would fold that pane away
    // entirely.
    mainSplitter_->setChildrenCollapsible(false);
}

// Makes the panel's parts without placing them; ArrangeLayout() fetches the bar and the status
// lines from progress_, so that object must exist by then.
void ScanResults::BuildProgressPanelWidgets()
{
    scanHeadingLabel_ = new QLabel();
    scanHeadingLabel_->setFixedHeight(40);
    scanHeadingLabel_->setFont(PanelFont(12));
    scanHeadingLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long heading wraps within the fixed height instead of forcing the panel wider.
    scanHeadingLabel_->setWordWrap(true);
    progress_ = std::make_unique<ScanProgressLines>(session_);
    cancelScanButton_ = new QPushButton(tr("Cancel Scan"));
    cancelScanButton_->setFixedSize(117, 32);
    cancelScanButton_->setFont(PanelFont(11));
    cancelScanButton_->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/images/Resources/img_BigBlankButton.png)}"
                       "QPushButton:hover { border-image: url(:/images/Resources/img_BigBlankButton.png)}"
                       "QPushButton:pressed { border-image: url(:/images/Resources/img_BigBlankButton.png);}"));
}

void ScanResults::BuildStatusBar()
{
    QFrame* frame = ui_->pStatusFrame;
    frame->setFrameStyle(QFrame::NoFrame);
    // Qt installs a layout only on a widget that has none yet, so the form must leave this frame
    // without one.
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setRowMinimumHeight(0, 30);
    // Columns 0 to 2 keep at least 18 + 29 + 55 = 102 pixels free to the left of the summary.
    grid->setColumnMinimumWidth(0, 18);
    grid->setColumnMinimumWidth(1, 29);
    grid->setColumnMinimumWidth(2, 55);
    grid->addWidget(EmptyLabel(), 0, 2);
    markedSummary_ = new QLabel(frame);
    markedSummary_->setFont(PanelFont(12));
    markedSummary_->setAlignment(Qt::AlignCenter);
    SetTextColour(markedSummary_, QColor(1, 1, 1), QColor(118, 116, 108));
    grid->addWidget(markedSummary_, 0, 3);
    // The summary's column takes the spare width, which keeps the recover button at the right
    // edge, in front of the 14-pixel gap of column 5.
    grid->setColumnStretch(3, 1);
    grid->addWidget(recoverButton_, 0, 4, Qt::AlignRight);
    grid->setColumnMinimumWidth(5, 14);
    grid->setColumnStretch(5, 0);
    // This layout has no parent yet, so the frame stays where the form put it until
    // ArrangeLayout() adds the layout to the new central widget.
    statusBarLayout_ = new QHBoxLayout();
    statusBarLayout_->setContentsMargins(0, 0, 0, 0);
    statusBarLayout_->addWidget(frame);
}

// Puts the widgets of the earlier steps into nested layouts, from the panes out to the central
// widget. Those made without a parent get one when their layout joins one that is installed on a
// widget, and that parent then deletes them.
void ScanResults::ArrangeLayout()
{
    // 1. Left pane: the list-mode strip over the folder tree.
    auto* leftPane = new QFrame();
    leftPane->setFrameStyle(QFrame::NoFrame);
    auto* leftBox = new QVBoxLayout(leftPane);
    leftBox->setContentsMargins(0, 0, 0, 0);
    leftBox->setSpacing(0);
    leftBox->addWidget(listModes_->Strip());
    leftBox->addWidget(leftTree_);
    mainSplitter_->addWidget(leftPane);

    // 2. Information panel.
    auto* infoGrid = new QGridLayout();
    infoGrid->setContentsMargins(0, 0, 0, 0);
    infoGrid->addWidget(driveIconLabel_, 0, 0);
    auto* infoText = new QVBoxLayout();
    infoText->setSpacing(0);
    infoText->addWidget(driveTextLabel_);
    auto* totalsRow = new QHBoxLayout();
    totalsRow->setSpacing(0);
    // Hidden widgets take no room in a layout, so with the panel unfolded the totals start at the
    // row's left edge, and folding it pushes them right by the small icon and spacer.
    totalsRow->addWidget(smallInfoIcon_);
    totalsRow->addWidget(smallInfoSpacer_);
    totalsRow->addWidget(totalsLabel_);
    infoText->addLayout(totalsRow);
    infoGrid->addLayout(infoText, 0, 1);
    smallInfoIcon_->hide();
    smallInfoSpacer_->hide();
    auto* toggleGrid = new QGridLayout();
    toggleGrid->addWidget(EmptyLabel(10, 11), 0, 0);
    toggleGrid->addWidget(showInfoButton_, 0, 1);
    toggleGrid->addWidget(hideInfoButton_, 0, 2);
    toggleGrid->addWidget(EmptyLabel(), 1, 0);
    for (int c = 0; c < 3; ++c) toggleGrid->setColumnStretch(c, 0);
    toggleGrid->setContentsMargins(0, 5, 15, 0);
    infoGrid->addLayout(toggleGrid, 0, 3);
    // Column 2 holds nothing and takes the spare width, so the drive text keeps to the left while
    // the toggle buttons in column 3 go to the right edge.
    infoGrid->setColumnStretch(2, 1);

    // 3. Views grid; the browsing code puts the frame into the right column.
    viewsFrame_ = new QFrame();
    auto* viewsGrid = new QGridLayout(viewsFrame_);
    viewsGrid->setContentsMargins(0, 0, 0, 0);
    viewsGrid->setSpacing(0);
    viewsGrid->addWidget(DetailsView(), 0, 0);
    viewsGrid->addWidget(ListView(), 0, 1);
    viewsGrid->addWidget(preview_->ListPlaceholder(), 1, 0);

    // 4. Preview area.
    previewArea_ = new QFrame();
    // The progress panel asks for the same 590. With the 255 of the folder tree, the splitter
    // needs at least 845 pixels of width while either panel is shown.
    previewArea_->setMinimumSize(590, 250);
    previewArea_->setAutoFillBackground(true);
    SetBackground(previewArea_, QColor(250, 250, 250));
    auto* previewGrid = new QGridLayout(previewArea_);
    previewGrid->addWidget(preview_->RunningPreviewLabel(), 0, 0);
    previewGrid->setRowMinimumHeight(0, 300);
    previewGrid->setRowStretch(0, 1);
    previewGrid->setColumnStretch(0, 1);

    // 5. Progress panel: heading, bar and Cancel, then the status lines,
    // which keep to the top however tall the panel grows.
    progressPanel_ = new QFrame();
    progressPanel_->setMinimumSize(590, 400);
    progressPanel_->setAutoFillBackground(true);
    SetBackground(progressPanel_, QColor(245, 245, 245));
    auto* progressGrid = new QGridLayout(progressPanel_);
    progressGrid->setContentsMargins(0, 0, 0, 0);
    auto* headingGrid = new QGridLayout();
    headingGrid->addWidget(EmptyLabel(), 0, 0);
    headingGrid->addWidget(scanHeadingLabel_, 0, 1);
    headingGrid->addWidget(EmptyLabel(), 0, 2);
    headingGrid->setColumnMinimumWidth(0, 6);
    headingGrid->setColumnMinimumWidth(2, 6);
    headingGrid->setRowMinimumHeight(0, 50);
    headingGrid->setColumnStretch(0, 0);
    headingGrid->setColumnStretch(1, 1);
    headingGrid->setColumnStretch(2, 0);
    auto* barGrid = new QGridLayout();
    barGrid->addWidget(EmptyLabel(), 0, 0);
    barGrid->addWidget(progress_->Bar(), 0, 1);
    barGrid->addWidget(cancelScanButton_, 0, 2, Qt::AlignRight | Qt::AlignTop);
    barGrid->addWidget(EmptyLabel(), 0, 3);
    barGrid->setColumnMinimumWidth(0, 6);
    barGrid->setColumnMinimumWidth(3, 10);
    // Spare width goes to the bar, while the Cancel button keeps its fixed 117 pixels.
    barGrid->setColumnStretch(1, 1);
    auto* linesGrid = new QGridLayout();
    linesGrid->setSpacing(0);
    int row = 0;
    // The lines go into rows 0, 1, 2 and so on in list order, so the order of the list is the
    // order on screen.
    for (QLabel* line : StatusLines()) {
        line->setFixedHeight(17);
        linesGrid->addWidget(line, row++, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    linesGrid->addWidget(EmptyLabel(1, 7), 1, 0);
    linesGrid->setColumnMinimumWidth(0, 16);
    linesGrid->setColumnStretch(0, 0);
    linesGrid->setColumnStretch(1, 1);
    linesGrid->setColumnMinimumWidth(2, 6);
    // Rows 0 to 6 keep their own height and the empty row 7 takes the rest, which holds the lines
    // at the top. This fits up to seven lines: an eighth would land in the stretching row and be
    // centred in it, away from the others.
    for (int r = 0; r < 7; ++r) linesGrid->setRowStretch(r, 0);
    linesGrid->setRowStretch(7, 1);
    progressGrid->addLayout(headingGrid, 0, 0);
    progressGrid->addLayout(barGrid, 1, 0);
    progressGrid->addLayout(linesGrid, 2, 0);
    // Passes the panel's spare height to the status lines' grid, where row 7 takes it up; the
    // heading and bar rows do not grow.
    progressGrid->setRowStretch(2, 1);

    // 6. Cover-flow cell: the caption centred 50 pixels above the bottom;
    // the preview frame shares the cell.
    auto* flowBox = new QVBoxLayout(CoverFlow());
    flowBox->setContentsMargins(0, 0, 0, 50);
    flowBox->addWidget(EmptyLabel(), 1);
    auto* captionRow = new QHBoxLayout();
    captionRow->addWidget(EmptyLabel(), 1);
    captionRow->addWidget(CoverFlowCaption(), 0);
    // Equal stretch on both sides of a caption with stretch 0 keeps it centred at its own width,
    // whatever the length of its text.
    captionRow->addWidget(EmptyLabel(), 1);
    flowBox->addLayout(captionRow);
    auto* previewRow = new QHBoxLayout(preview_->Frame());
    previewRow->setContentsMargins(0, 0, 0, 0);
    previewRow->addWidget(preview_->MediaLabel());
    previewRow->addWidget(preview_->PreviewLabel());
    previewRow->addWidget(preview_->ClickToPreviewLabel());
    auto* cellGrid = new QGridLayout();
    cellGrid->setSpacing(0);
    cellGrid->addWidget(preview_->Frame(), 0, 0);
    auto* flowHolder = new QHBoxLayout();
    flowHolder->addWidget(CoverFlow());
    cellGrid->addLayout(flowHolder, 0, 0);
    preview_->Frame()->hide();
    // Widgets in the same grid cell lie on top of each other, so code that shows one of these two
    // should hide the other. The explicit hide() also keeps them from appearing along with the
    // window.
    CoverFlow()->hide();

    // 7. Right column.
    auto* rightColumn = new QFrame();
    rightColumnLayout_ = new QVBoxLayout(rightColumn);
    rightColumnLayout_->setContentsMargins(0, 0, 0, 0);
    rightColumnLayout_->setSpacing(0);
    // This layout is installed on rightColumn, so adding the nested ones makes their widgets its
    // children. The order of the calls is the order from top to bottom.
    rightColumnLayout_->addLayout(infoGrid);
    rightColumnLayout_->addLayout(cellGrid);
    rightColumnLayout_->addWidget(previewArea_);
    scanLine_ = new QLabel();
    scanLine_->setFixedHeight(1);
    scanLine_->setPixmap(QPixmap(QStringLiteral(":/images/img_ScanLine.png")));
    // Stretches the picture to the full width of the one-pixel label, so the line follows the
    // column as it is resized.
    scanLine_->setScaledContents(true);
    rightColumnLayout_->addWidget(scanLine_);
    rightColumnLayout_->addWidget(progressPanel_);
    // Added after the left pane, so it has index 1, which the stretch factors below rely on.
    mainSplitter_->addWidget(rightColumn);
    // A wider window widens only the right column.
    mainSplitter_->setStretchFactor(0, 0);
    mainSplitter_->setStretchFactor(1, 1);

    // 8. Window.
    bottomScanLine_ = new QLabel();
    bottomScanLine_->setFixedHeight(3);
    bottomScanLine_->setPixmap(QPixmap(QStringLiteral(":/images/img_ScanLine.png")));
    bottomScanLine_->setScaledContents(true);
    auto* central = new QFrame();
    auto* windowBox = new QVBoxLayout(central);
    windowBox->setContentsMargins(0, 0, 0, 0);
    windowBox->setSpacing(0);
    windowBox->addWidget(mainSplitter_);
    windowBox->addWidget(bottomScanLine_);
    // Moves the form's status frame, with the recover button in it, under the new central widget.
    // This must come before setCentralWidget(), since Qt deletes the old central widget together
    // with the children it still has.
    windowBox->addLayout(statusBarLayout_);
    QPalette centralPalette = central->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        centralPalette.setColor(group, QPalette::WindowText, QColor(150, 150, 150));
    central->setPalette(centralPalette);
    // The form's central widget goes; its status frame lives on in the new one.
    setCentralWidget(central);
    // Keeps the form's pointer on a live widget; the one it held until now is given up for
    // deletion by setCentralWidget().
    ui_->centralwidget = central;

    // 9. Hidden until the scan's start shows them.
    for (QWidget* w : {static_cast<QWidget*>(showInfoButton_), static_cast<QWidget*>(hideInfoButton_)}) w->hide();
}

// Tries the stored geometry first and works out a default size and place only when there is none
// or Qt cannot read it.
void ScanResults::CenterOnDesktop()
{
    // The size and place the user left the window at, kept at each scan's end.
    const QByteArray saved = OpenGeometryStore()->value(QStringLiteral("geometry")).toByteArray();
    // restoreGeometry() returns false for data it does not recognise, so a damaged value leads to
    // the default below just as a missing one does.
    if (!saved.isEmpty() && restoreGeometry(saved)) return;
    const QScreen* screen = this->screen();
    if (!screen) return;
    // Else a size at which the names, dates and headers show whole, as far
    // as the screen has room.
    const QSize room = screen->availableGeometry().size() - QSize(40, 60);
    // With 1440 x 875 available, the room is 1400 x 815 and the window gets its full 1100 x 720;
    // with 1024 x 768 it is cut to 984 x 708. The window's minimum size is applied last, so it
    // wins even over a smaller room.
    resize(QSize(1100, 720).boundedTo(room).expandedTo(minimumSize()));
    const QRect desktop = screen->virtualGeometry();
    // Uses the size just set: on a single 1920 x 1080 screen, 1100 x 720 goes to x = 820 / 2 - 50
    // = 360 and y = 360 / 2 = 180, a little left of the middle. virtualGeometry() spans all
    // screens of a joined desktop.
    move((desktop.width() - width()) / 2 - 50, (desktop.height() - height()) / 2);
}

// Dereferences progress_, so it may be called only after BuildProgressPanelWidgets().
QList<QLabel*> ScanResults::StatusLines() const { return progress_->Lines(); }
