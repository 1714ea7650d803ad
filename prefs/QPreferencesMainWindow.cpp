/*
 * Builds a window with three pages in its central widget, a tool bar to choose between them and a
 * status bar with the Close and Add Header buttons. The page slots go through ShowPage, which
 * marks the button, sizes the window and hides the other pages; the slot then shows its page and
 * picks the bottom buttons. resizeEvent and ShowPage share FitShownPage, which places the page
 * held in shownPage_. The slots of the two bottom buttons save the General and Update settings
 * before they close the window or add a header.
 */
#include "prefs/QPreferencesMainWindow.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "prefs/AdvancePreference.h"
#include "prefs/GeneralPreference.h"
#include "prefs/UpdatePreference.h"
#include "ui/setup/headers/AddHeaderHostWdgt.h"
#include "ui_AdvancePreferenceWdgt.h"
#include "ui_PreferencesMainWin.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

// Points to the window built last, from its constructor until its destruction; null when there is
// none.
QPreferencesMainWindow* g_preferencesWindow = nullptr;

namespace {

QString ButtonSheet(const char* normal, const char* pressed, const char* checked)
{
    QString sheet = QStringLiteral("MyPrefToolButton{border-image: url(:/images/%1)}"
                                   "MyPrefToolButton:hover { border-image: url(:/images/%1)}"
                                   "MyPrefToolButton:pressed { border-image: url(:/images/%2);}")
                        .arg(QLatin1String(normal), QLatin1String(pressed));
    // A null name leaves out the rule for the checked state, as for the Help button, which is
    // never checked.
    if (checked)
        sheet +=
            QStringLiteral("MyPrefToolButton:checked { border-image: url(:/images/%1);}").arg(QLatin1String(checked));
    return sheet;
}

// The pages carry a top margin made for a tool bar inside the title bar;
// here they sit just below the tool bar, that margin tucked under it.
constexpr int kPageTopMargin = 18;

}  // namespace

MyPrefToolButton::MyPrefToolButton(QWidget* parent) : QToolButton(parent) { setAttribute(Qt::WA_MouseTracking); }

void MyPrefToolButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    emit MouseEnter();
}

void MyPrefToolButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    emit MouseLeave();
}

QPreferencesMainWindow::QPreferencesMainWindow() : QMainWindow(nullptr), ui_(std::make_unique<Ui::PreferencesMainWin>())
{
    ui_->setupUi(this);
    g_preferencesWindow = this;

    GeneralToolButton = new MyPrefToolButton(this);
    AdvanceToolButton = new MyPrefToolButton(this);
    UpdateToolButton = new MyPrefToolButton(this);
    HelpToolButton = new MyPrefToolButton(this);
    for (MyPrefToolButton* b : {GeneralToolButton, AdvanceToolButton, UpdateToolButton, HelpToolButton})
        b->setAutoRaise(true);
    // Help stays uncheckable: it opens a help page rather than a page of this window, and HelpPage
    // must still find the current page's button checked.
    for (MyPrefToolButton* b : {GeneralToolButton, AdvanceToolButton, UpdateToolButton}) b->setCheckable(true);
    GeneralToolButton->setToolTip(tr("Preview"));
    AdvanceToolButton->setToolTip(tr("Add Header"));
    UpdateToolButton->setToolTip(tr("Update"));
    HelpToolButton->setToolTip(tr("Help"));

    PageToolBar = addToolBar(QString());
    PageToolBar->setMovable(false);
    PageToolBar->setFloatable(false);
    PageToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    for (MyPrefToolButton* b : {GeneralToolButton, AdvanceToolButton, UpdateToolButton, HelpToolButton}) {
        PageToolBar->addWidget(b);
        b->setFixedSize(43, 25);
        // The checkable buttons in the tool bar act as one group, so clicking the checked one
        // again does not switch it off.
        b->setAutoExclusive(true);
    }
    PageToolBar->setIconSize(QSize(43, 25));

    connect(GeneralToolButton, &QToolButton::clicked, this, &QPreferencesMainWindow::OnGeneralOptions);
    connect(AdvanceToolButton, &QToolButton::clicked, this, &QPreferencesMainWindow::OnAdvancedOptions);
    connect(UpdateToolButton, &QToolButton::clicked, this, &QPreferencesMainWindow::OnUpdateOptions);
    GeneralToolButton->setStyleSheet(
        ButtonSheet("img_PreviewPref.png", "img_PreviewPrefPressed.png", "img_PreviewPrefSelected.png"));
    AdvanceToolButton->setStyleSheet(
        ButtonSheet("img_AddHeaderPref.png", "img_AddHeaderPrefPressed.png", "img_AddHeaderPrefSelected.png"));
    UpdateToolButton->setStyleSheet(
        ButtonSheet("img_UpdatePref.png", "img_UpdatePrefPressed.png", "img_UpdatePrefSelected.png"));
    HelpToolButton->setStyleSheet(
        ButtonSheet("Resources/img_BigHelp.png", "Resources/img_BigHelpPressed.png", nullptr));

    // The Update page writes the default schedule when it is built.
    GeneralPage = new GeneralPreference(this);
    AdvancePage = new AdvancePreference(this);
    UpdatePage = new UpdatePreference(this);
    // The pages live in the central widget, on top of it: left as siblings of
    // it they would lie beneath it and never see a click.
    for (QWidget* page :
         {static_cast<QWidget*>(GeneralPage), static_cast<QWidget*>(AdvancePage), static_cast<QWidget*>(UpdatePage)})
        page->setParent(centralWidget());
    // A header added with success closes the whole window.
    connect(AdvancePage->AddHeaderHost(), &AddHeaderHostWdgt::HeaderAdded, this, &QWidget::close);
    // The Advance page reports whether its current state needs the Add Header button, and the
    // status bar follows.
    connect(AdvancePage, &AdvancePreference::AddButtonShown, this, [this](bool shown) {
        if (shown) ShowCloseAndAddButtons();
        else ShowCloseButtonOnly();
    });

    GeneralPage->hide();
    UpdatePage->hide();
    GeneralPage->LoadGeneralSettings();
    GeneralPage->show();
    for (QWidget* page :
         {static_cast<QWidget*>(GeneralPage), static_cast<QWidget*>(AdvancePage), static_cast<QWidget*>(UpdatePage)}) {
        // The sizes must be noted now, before ShowPage first stretches a page; it uses them later
        // as lower bounds.
        drawnSizes_.insert(page, page->size());
        // Drawn as fixed forms, they still follow a window the user enlarges.
        page->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    resize(GeneralPage->size());

    QFont buttons;
    buttons.setPointSize(8);
    CloseButton = new QPushButton(tr("Close"), this);
    CloseButton->setFixedSize(83, 32);
    AddHeaderButton = new QPushButton(tr("Add Header"), this);
    AddHeaderButton->setFixedSize(100, 32);
    for (QPushButton* b : {CloseButton, AddHeaderButton}) {
        b->setFont(buttons);
        // A click on these buttons leaves the keyboard focus where it was in the page.
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(HelpToolButton, &QToolButton::clicked, this, &QPreferencesMainWindow::OpenHelp);

    QStatusBar* bar = statusBar();
    bar->addPermanentWidget(CloseButton);
    bar->addPermanentWidget(new QLabel(this));
    bar->addPermanentWidget(AddHeaderButton);
    bar->addPermanentWidget(new QLabel(this));
    auto* gap = new QLabel(this);
    gap->setFixedWidth(10);
    bar->addWidget(gap);
    bar->setSizeGripEnabled(false);
    bar->setAutoFillBackground(true);
    bar->setStyleSheet(QStringLiteral("QStatusBar::item{border: none}QStatusBar{border: none}"));
    connect(CloseButton, &QPushButton::clicked, this, &QPreferencesMainWindow::OnFinalSettingsClicked);
    connect(AddHeaderButton, &QPushButton::clicked, this, &QPreferencesMainWindow::OnAddNewHeaderClicked);

    setWindowModality(Qt::ApplicationModal);
    // Changing the flags hides a window already on screen, so this is done here, before the first
    // show. The title bar gets a close button but no minimize or maximize button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Preferences"));
    OnGeneralOptions();
}

QPreferencesMainWindow::~QPreferencesMainWindow()
{
    // A newer window may have taken over the pointer, and it must not be cleared by an older one
    // going away.
    if (g_preferencesWindow == this) g_preferencesWindow = nullptr;
}

void QPreferencesMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimized
    // window; centring then would undo the user's own placement.
    if (event->spontaneous()) return;
    QWidget* opener = QApplication::activeWindow();
    // If this window is itself the active one, it cannot serve as its own anchor, and the screen
    // is used instead.
    if (opener == this) opener = nullptr;
    QRect around = opener ? opener->frameGeometry() : QRect();
    if (around.isEmpty())
        if (const QScreen* s = screen()) around = s->availableGeometry();
    if (around.isEmpty()) return;
    // An opener at (100, 100) measuring 1000 by 800 has its centre at (599, 499); a window of 400
    // by 300 then goes to (399, 349).
    move(around.center() - QPoint(width() / 2, height() / 2));
}

void QPreferencesMainWindow::ShowPage(QWidget* page, MyPrefToolButton* button)
{
    // Set in code as well, since ShowGeneralPage and ShowAddHeaderPage get here without a click.
    for (MyPrefToolButton* b : {GeneralToolButton, AdvanceToolButton, UpdateToolButton}) b->setChecked(b == button);
    // Each page opens at the size it was drawn with, larger when its texts
    // need more (a page laid out for them says so in its size hint), and
    // never smaller; the user may make the window larger still.
    page->ensurePolished();
    // Brings the layout up to date, so that the size hint read next reflects the present texts.
    if (page->layout()) page->layout()->activate();
    // Width and height are compared separately: drawn at 500 by 300 with a hint of 540 by 280, the
    // page needs 540 by 300.
    const QSize needed = drawnSizes_.value(page).expandedTo(page->minimumSizeHint());
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // This replaces the minimum of the page shown before, without which the window could not
    // shrink to a smaller page. The resize also drops any enlargement made by the user.
    setMinimumSize(needed);
    resize(needed);
    for (QWidget* other :
         {static_cast<QWidget*>(GeneralPage), static_cast<QWidget*>(AdvancePage), static_cast<QWidget*>(UpdatePage)})
        if (other != page) other->hide();
    shownPage_ = page;
    // Needed besides resizeEvent: the resize above came while shownPage_ still named the old page,
    // and an unchanged size brings no event.
    FitShownPage();
    page->raise();
}

void QPreferencesMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FitShownPage();
}

void QPreferencesMainWindow::FitShownPage()
{
    // The page starts 18 pixels above the central widget's top edge but keeps the window's height:
    // at 400 it spans -18 to 382. Until ShowPage has chosen a page there is nothing to place.
    if (shownPage_) shownPage_->setGeometry(0, -kPageTopMargin, width(), height());
}

void QPreferencesMainWindow::OnGeneralOptions()
{
    ShowPage(GeneralPage, GeneralToolButton);
    // The boxes are read from the store on each visit, so ticks changed but not saved are lost
    // when the user comes back to this page.
    GeneralPage->LoadGeneralSettings();
    GeneralPage->show();
    CloseButton->show();
    AddHeaderButton->hide();
}

void QPreferencesMainWindow::OnAdvancedOptions()
{
    ShowPage(AdvancePage, AdvanceToolButton);
    AdvancePage->show();
    // Each visit starts on the first tab. The buttons are set afterwards, so these calls have the
    // last word over AddButtonShown.
    AdvancePage->Form()->tabWidget->setCurrentIndex(0);
    CloseButton->show();
    AddHeaderButton->show();
}

void QPreferencesMainWindow::OnUpdateOptions()
{
    ShowPage(UpdatePage, UpdateToolButton);
    UpdatePage->show();
    CloseButton->show();
    AddHeaderButton->hide();
}

void QPreferencesMainWindow::ShowGeneralPage()
{
    OnGeneralOptions();
    // The add-header form is reset although another page is shown, so old entries do not wait
    // there.
    AdvancePage->ResetAddHeaderTab();
}

void QPreferencesMainWindow::ShowAddHeaderPage()
{
    OnAdvancedOptions();
    AdvancePage->ResetAddHeaderTab();
}

void QPreferencesMainWindow::ShowCloseAndAddButtons()
{
    CloseButton->show();
    AddHeaderButton->show();
}

void QPreferencesMainWindow::ShowCloseButtonOnly()
{
    AddHeaderButton->hide();
    CloseButton->show();
}

QString QPreferencesMainWindow::HelpPage() const
{
    if (AdvanceToolButton->isChecked()) return QStringLiteral("/help/Add_Header.htm");
    if (UpdateToolButton->isChecked()) return QStringLiteral("/help/Update.htm");
    // The General page is the fallback, so help opens even if no page button is checked.
    return QStringLiteral("/help/General.htm");
}

void QPreferencesMainWindow::OpenHelp() { OpenHelpPage(this, HelpPage()); }

void QPreferencesMainWindow::OnFinalSettingsClicked()
{
    GeneralPage->SaveGeneralSettings();
    // Both pages are saved whichever one is showing. The Advance page has nothing written here.
    UpdatePage->SaveUpdateSettings();
    close();
}

void QPreferencesMainWindow::OnAddNewHeaderClicked()
{
    // Saved before the add, because a success closes the window without passing through
    // OnFinalSettingsClicked. The settings are therefore kept even when the add fails.
    GeneralPage->SaveGeneralSettings();
    UpdatePage->SaveUpdateSettings();
    // The host clears the error code, runs the chosen form's add and shows the
    // outcome; a success first closes this window (HeaderAdded).
    AdvancePage->AddHeaderHost()->OnAddNewHeaderClicked();
}
