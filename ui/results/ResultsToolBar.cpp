/*
 * Creates the widgets of the results window's tool bar in the constructor and hands them out
 * through getters, so that other code can enable, check or connect them. Buttons are gathered into
 * group labels, and the order of the addWidget calls on the bar is their order on screen. The
 * window is the QObject parent, and the widgets pass to the bar or the layouts that take them in,
 * so nothing is deleted here. Preferences, About and Help are answered by slots of this class,
 * which reach the window's own knowledge through two optional hooks; Back, Recover and the view
 * buttons are given no connection here.
 */
#include "ui/results/ResultsToolBar.h"

#include "app/shared/AboutDlg.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "ui/results/ResultsBuildKit.h"
#include "ui/results/ResultsLook.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>

#include <utility>

namespace {

using resultskit::EmptyLabel;
using resultskit::ToolButton;
using resultslook::kBlueBarSheet;
using resultslook::PanelFont;
using resultslook::SetTextColour;

// Normal and hover picture X, pressed picture P, disabled X + "Disable".
QString WindowButtonSheet(const QString& x, const QString& pressed)
{
    // Both names go in with one arg call: "Help" and "HelpPressed" give img_Help.png for normal
    // and hover, img_HelpPressed.png while pressed and img_HelpDisable.png when disabled. The
    // picture files must carry exactly these suffixes. Back and Run pass the same name twice, so
    // pressing them changes no picture.
    return QStringLiteral("QPushButton{border-image: url(:/images/Resources/img_%1.png)}"
                          "QPushButton:hover { border-image: url(:/images/Resources/img_%1.png)}"
                          "QPushButton:pressed { border-image: url(:/images/Resources/img_%2.png);}"
                          "QPushButton:disabled { border-image: url(:/images/Resources/img_%1Disable.png);}")
        .arg(x, pressed);
}

// One picture name gives all five states: "ColumnView" becomes img_ColumnView.png,
// img_ColumnViewPressed.png, img_ColumnViewSelected.png and img_ColumnViewDisabled.png. The order
// of the rules counts, since the last of several equally specific matches wins in a Qt style
// sheet: a checked button keeps its Selected picture while pressed, and a disabled one looks
// disabled even when checked. The suffix here is "Disabled", not the "Disable" of the window
// buttons.
QString ViewButtonSheet(const QString& x)
{
    return QStringLiteral("QPushButton:enabled {border-image: url(:/images/Resources/img_%1.png);}"
                          "QPushButton:hover { border-image: url(:/images/Resources/img_%1.png)}"
                          "QPushButton:pressed { border-image: url(:/images/Resources/img_%1Pressed.png);}"
                          "QPushButton:checked { border-image: url(:/images/Resources/img_%1Selected.png);}"
                          "QPushButton:disabled { border-image: url(:/images/Resources/img_%1Disabled.png);}")
        .arg(x);
}

// The layout is installed on owner by its constructor and belongs to it, so owner must not have a
// layout yet. The margins are zeroed because the style's default ones would eat into the small
// group labels.
QHBoxLayout* TightRow(QWidget* owner, int spacing)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

}  // namespace

// The order of the steps matters: the button pointers are null until ToolButton has filled them,
// and ViewButtons() copies the pointers as they are, so the loop over the views table must run
// before the view group is laid out.
ResultsToolBar::ResultsToolBar(QMainWindow& window, Hooks hooks)
    : QObject(&window), window_(window), hooks_(std::move(hooks))
{
    aboutButton_ = ToolButton(&window, 43, 25, tr("About"));
    backButton_ = ToolButton(&window, 26, 24, tr("Back"));
    runButton_ = ToolButton(&window, 26, 24, tr("Recover"));
    helpButton_ = ToolButton(&window, 43, 25, tr("Help"));
    preferencesButton_ = ToolButton(&window, 43, 25, tr("Preferences"));
    // Two invisible fillers of no height, one on each side of the view and application groups.
    // Both expand sideways and share the bar's spare width, which holds those groups away from the
    // ends.
    for (QWidget** stretch : {&stretchLeft_, &stretchRight_}) {
        *stretch = new QWidget();
        (*stretch)->setFixedHeight(0);
        (*stretch)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    bar_ = window.addToolBar(tr("Show ToolBar"));
    auto* backAndRun = EmptyLabel(55, 25);
    QHBoxLayout* backRow = TightRow(backAndRun, 12);
    backRow->addWidget(backButton_);
    backRow->addWidget(runButton_);
    bar_->addWidget(backAndRun);

    // Each row holds the address of a member pointer, so the loop below can set the member itself.
    // The row order has no effect on the bar, where ViewButtons() decides the positions.
    // QT_TR_NOOP only marks the tips for translation; tr() in the loop looks them up.
    const struct {
        QPushButton** Button;
        const char* Picture;
        const char* Tip;
    } views[] = {
        {&iconViewButton_, "ThumbView", QT_TR_NOOP("Show items in icon view")},
        {&columnViewButton_, "ColumnView", QT_TR_NOOP("Show items in column view")},
        {&detailsViewButton_, "DetailsView", QT_TR_NOOP("Show items in details view")},
        {&coverFlowViewButton_, "CoverView", QT_TR_NOOP("Show items in cover flow view")},
    };
    // The buttons start disabled and unchecked; ResultsViewState enables them and checks the
    // active one. Being checkable, a button toggles itself on a click, which is why
    // CheckActiveViewButton sets all four again even when the view does not change.
    for (const auto& v : views) {
        *v.Button = ToolButton(nullptr, 28, 32, tr(v.Tip));
        (*v.Button)->setStyleSheet(ViewButtonSheet(QLatin1String(v.Picture)));
        (*v.Button)->setCheckable(true);
        (*v.Button)->setChecked(false);
        (*v.Button)->setEnabled(false);
    }

    thumbProgressBar_ = new QProgressBar();
    thumbProgressBar_->setFixedSize(60, 15);
    thumbProgressBar_->setTextVisible(false);
    thumbProgressBar_->setStyleSheet(QString::fromLatin1(kBlueBarSheet).arg(QStringLiteral("text-align:right;")));
    thumbSizeSlider_ = new QSlider(Qt::Horizontal);
    thumbSizeSlider_->setFixedSize(60, 15);
    thumbSizeSlider_->setRange(1, 130);
    thumbSizeSlider_->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal {border: 1px solid #999999; height: 6px; background: #d8d8d8; margin: 0px;}"
        "QSlider::handle:horizontal {image: url(:/images/Resources/img_Slider.png); width: 16px; "
        "margin: -5px 0px; border-radius: 0px;}"));
    zoomOutIcon_ = new QLabel();
    zoomInIcon_ = new QLabel();
    for (auto [icon, picture] : {std::pair{zoomOutIcon_, "ZoomMinus"}, std::pair{zoomInIcon_, "ZoomPlus"}}) {
        icon->setFixedSize(10, 15);
        icon->setPixmap(QPixmap(QStringLiteral(":/images/Resources/img_%1.png").arg(QLatin1String(picture))));
        icon->setFont(PanelFont(12, true));
        icon->setAlignment(Qt::AlignCenter);
        SetTextColour(icon, QColor(1, 1, 1), QColor(118, 116, 108));
    }
    // The progress bar and the slider are 60 wide each, 120 together, which is more than this
    // box's 90. They share it by turns: a hidden widget takes no room in the grid, and the stretch
    // of the empty column 0 pushes what is visible to the right.
    thumbZoomBox_ = new QLabel();
    thumbZoomBox_->setFixedWidth(90);
    auto* zoomGrid = new QGridLayout(thumbZoomBox_);
    zoomGrid->setColumnStretch(0, 1);
    zoomGrid->addWidget(thumbProgressBar_, 0, 1);
    zoomGrid->addWidget(zoomOutIcon_, 0, 2);
    zoomGrid->addWidget(thumbSizeSlider_, 0, 3);
    zoomGrid->addWidget(zoomInIcon_, 0, 4);
    zoomGrid->setSpacing(2);
    zoomGrid->setContentsMargins(0, 0, 5, 0);

    bar_->addWidget(EmptyLabel(100, 1));
    bar_->addWidget(stretchLeft_);
    auto* viewGroup = EmptyLabel(129, 32);
    QHBoxLayout* viewRow = TightRow(viewGroup, 6);
    for (QPushButton* b : ViewButtons()) viewRow->addWidget(b);
    bar_->addWidget(viewGroup);
    bar_->addWidget(EmptyLabel(20, 1));
    auto* appGroup = EmptyLabel(148, 32);
    QHBoxLayout* appRow = TightRow(appGroup, 10);
    for (QPushButton* b : {preferencesButton_, aboutButton_, helpButton_}) appRow->addWidget(b);
    bar_->addWidget(appGroup);
    bar_->addWidget(stretchRight_);
    bar_->addWidget(thumbZoomBox_);
    bar_->addWidget(EmptyLabel(20, 1));

    // Owned by the window: the menus that show it only borrow it.
    recoverAction_ = new QAction(tr("&Recover..."), &window);
    recoverAction_->setFont(PanelFont(11));
    recoverSelectedAction_ = new QAction(tr("Recover &Selected..."), &window);
    recoverSelectedAction_->setFont(PanelFont(11));

    backButton_->setStyleSheet(WindowButtonSheet(QStringLiteral("Back"), QStringLiteral("Back")));
    runButton_->setStyleSheet(WindowButtonSheet(QStringLiteral("Run"), QStringLiteral("Run")));
    aboutButton_->setStyleSheet(WindowButtonSheet(QStringLiteral("About"), QStringLiteral("AboutPressed")));
    helpButton_->setStyleSheet(WindowButtonSheet(QStringLiteral("Help"), QStringLiteral("HelpPressed")));
    preferencesButton_->setStyleSheet(
        WindowButtonSheet(QStringLiteral("MainSettings"), QStringLiteral("MainSettingsPressed")));
    connect(preferencesButton_, &QPushButton::clicked, this, &ResultsToolBar::OnPreferences);
    connect(aboutButton_, &QPushButton::clicked, this, &ResultsToolBar::OnAbout);
    connect(helpButton_, &QPushButton::clicked, this, &ResultsToolBar::OpenHelp);

    // Hidden until the thumbnail code shows them.
    thumbProgressBar_->hide();
    // An explicitly hidden child stays hidden when the bar itself is shown, so both this call and
    // the hide() above are needed; SetZoomVisible does not touch the progress bar.
    SetZoomVisible(false);
}

void ResultsToolBar::SetZoomVisible(bool visible)
{
    // The casts give the list one element type, as a slider and labels would not deduce to a
    // common one.
    for (QWidget* w : {static_cast<QWidget*>(thumbSizeSlider_), static_cast<QWidget*>(zoomOutIcon_),
                       static_cast<QWidget*>(zoomInIcon_)})
        w->setVisible(visible);
}

void ResultsToolBar::OpenHelp()
{
    // An empty hook counts as a scan that was not resumed and opens the general page; calling an
    // empty std::function would throw.
    const bool resumed = hooks_.ResumedScan && hooks_.ResumedScan();
    OpenHelpPage(&window_, resumed ? QStringLiteral("/help/Resume_Recovery.htm")
                                   : QStringLiteral("/help/Recover_Photo,_Audio_&_Video.htm"));
}

void ResultsToolBar::OnAbout()
{
    // A child of the window until the window goes.
    auto* about = new AboutDlg(&window_);
    // exec() runs its own event loop and returns when the dialog is closed, so other events are
    // still handled meanwhile.
    about->exec();
}

void ResultsToolBar::OnPreferences()
{
    // Settings must not change under a running worker, a view fill or a
    // media preview.
    if (GlobalApp::WorkerRunning || GlobalApp::ViewFilling || GlobalApp::MediaPreviewRunning) return;
    if (hooks_.ShowPreferences) hooks_.ShowPreferences();
}
