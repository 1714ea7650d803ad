// The preferences window: its pages and sizes, the General options, the
// update schedule and Update page, the Add Header command, and the way every
// window reaches it.
#include "UpdateTestUtil.h"
#include "tests/ClickThrough.h"
#include "app/MainWindow.h"
#include "carving/headers/HeaderFile.h"
#include "prefs/AdvancePreference.h"
#include "prefs/GeneralPreference.h"
#include "prefs/QCheckUpdate.h"
#include "prefs/QPreferencesMainWindow.h"
#include "prefs/UpdatePreference.h"
#include "tests/setup/AdvanceTestUtil.h"
#include "ui/results/ScanResults.h"
#include "ui/setup/AdvanceSettingsDlg.h"
#include "ui/setup/headers/AddHeaderAdvancedWdgt.h"
#include "ui/setup/headers/AddHeaderHostWdgt.h"
#include "ui/setup/headers/ManuallyAddHeaderWdgt.h"
#include "ui_AdvancedAddHeader.h"
#include "ui_AdvancePreferenceWdgt.h"
#include "ui_AdvanceSettingsDialog.h"
#include "ui_GeneralSettingsWdgt.h"
#include "ui_UpdateSettingsWdgt.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <random>

namespace {

const QByteArray kVersionPath = "/updates/KestrinVorlanePhotoRecovery.txt";

// A private settings folder, product property list and header file; the
// window is made after SetUp has set them.
class Preferences : public UpdateEnvironment {
protected:
    // The base goes first because dir_ and server_, used below, belong to it. The header file must
    // be on disk before GlobalApp::HeaderFilePath points to it and LoadHeaderFile() runs.
    void SetUp() override
    {
        UpdateEnvironment::SetUp();
        headerFile_ = dir_.filePath("HeaderFile.cfg");
        ASSERT_TRUE(advtest::WriteHeaderFile(headerFile_, advtest::DefaultRecords()));
        savedHeaders_ = GlobalApp::HeaderFilePath;
        GlobalApp::HeaderFilePath = headerFile_;
        LoadHeaderFile();
        // Pinned so that saved anchors can be foretold: Weekly stores the weekday, 5 for this
        // Friday, and Monthly stores the day of the month, 12.
        today_ = QDate(2027, 3, 12);  // a Friday
        // The hook reads today_ at each call, so a test changes the day by assigning the member.
        // It captures this, so it must not outlive the fixture; TearDown replaces it.
        UpdateScheduleToday = [this] { return today_; };
        server_.Answer(kVersionPath, Ok("7.0.0.1\n"));
    }
    void TearDown() override
    {
        // The window goes first, while the header lists and settings it was made with still stand.
        // The base, which SetUp started first, is taken down last.
        window_.reset();
        // This replacement captures nothing, so the global hook no longer points into the fixture
        // once the fixture is destroyed.
        UpdateScheduleToday = [] { return QDate::currentDate(); };
        GlobalApp::HeaderFilePath = savedHeaders_;
        FreeHeaderLists();
        UpdateEnvironment::TearDown();
    }
    // Makes the window at the first call and returns the same one until window_ is reset. Making
    // it already writes default settings, so a test that needs other stored values or another
    // header file prepares them before calling this. Both box runners are replaced, so message
    // boxes of these pages are recorded and answered instead of waiting for a user.
    QPreferencesMainWindow* Window()
    {
        if (!window_) {
            window_ = std::make_unique<QPreferencesMainWindow>();
            window_->AdvancePage->SetBoxRunner(boxes_.Runner());
            window_->UpdatePage->RunBox = boxes_.Runner();
        }
        return window_.get();
    }
    // Opens the store anew for each read, so the value comes from the settings and not from a
    // page. A missing key and an empty value both come back as an empty string.
    QString Pref(const char* key) { return OpenPreferencesStore()->value(QLatin1String(key)).toString(); }
    // Returns the variant unconverted, so that a test can look at both the stored text and its
    // reading as a boolean.
    QVariant Info(const char* key) { return OpenInfoStore()->value(QLatin1String(key)); }
    // Count of checks started under parent by the schedule on day.
    bool ScheduledOn(const QDate& day, QWidget* parent)
    {
        // The day has to be set before the call, because the schedule asks the hook for it. The
        // result is true when the stored interval and anchor make a check due that day.
        today_ = day;
        return ScheduledUpdateCheck(parent);
    }

    // savedHeaders_ holds the global path found at SetUp, to be put back in TearDown.
    QString headerFile_, savedHeaders_;
    // The day that the UpdateScheduleToday hook reports.
    QDate today_;
    std::unique_ptr<QPreferencesMainWindow> window_;
    // Its runner is installed in the window's pages. Members are destroyed in reverse order, which
    // would end the recorder before the window, but TearDown has already reset window_ by then.
    advtest::BoxRecorder boxes_;
};

}  // namespace

// Walks through the pages by their tool buttons and checks the size, help page and command buttons
// that belong to each. Add Header is offered on the first tab of the Advance page and nowhere
// else; Close stays visible on both tabs.
TEST_F(Preferences, PagesSizesAndButtons)
{
    QPreferencesMainWindow* w = Window();
    w->ShowGeneralPage();
    // isVisible() is false for the children of a hidden window, so the window must be shown before
    // the buttons and pages are checked.
    w->show();
    EXPECT_EQ(w->size(), QSize(462, 380));
    EXPECT_TRUE(w->GeneralToolButton->isChecked());
    EXPECT_TRUE(w->CloseButton->isVisible());
    EXPECT_FALSE(w->AddHeaderButton->isVisible());
    EXPECT_TRUE(w->GeneralPage->isVisible());
    EXPECT_EQ(w->HelpPage(), QStringLiteral("/help/General.htm"));
    // While it is shown, an application modal window blocks input to the program's other windows.
    EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);

    w->AdvanceToolButton->click();
    EXPECT_EQ(w->size(), QSize(473, 405));
    EXPECT_TRUE(w->AddHeaderButton->isVisible());
    EXPECT_EQ(w->AdvancePage->Form()->tabWidget->currentIndex(), 0);
    EXPECT_EQ(w->HelpPage(), QStringLiteral("/help/Add_Header.htm"));
    w->AdvancePage->Form()->tabWidget->setCurrentIndex(1);
    // The second tab lists existing headers and has nothing to add, so the button goes away;
    // turning back to tab 0 must bring it back.
    EXPECT_FALSE(w->AddHeaderButton->isVisible());
    EXPECT_TRUE(w->CloseButton->isVisible());
    // The help page follows the page, not the tab, so both tabs lead to the same text.
    EXPECT_EQ(w->HelpPage(), QStringLiteral("/help/Add_Header.htm"));
    w->AdvancePage->Form()->tabWidget->setCurrentIndex(0);
    EXPECT_TRUE(w->AddHeaderButton->isVisible());

    w->UpdateToolButton->click();
    EXPECT_EQ(w->size(), QSize(462, 250));
    EXPECT_FALSE(w->AddHeaderButton->isVisible());
    EXPECT_EQ(w->HelpPage(), QStringLiteral("/help/Update.htm"));

    // Jumps straight from Update to the add form. The size, the checked tool button and the chosen
    // radio button must all follow, as they would after a click on the tool button.
    w->ShowAddHeaderPage();
    EXPECT_EQ(w->size(), QSize(473, 405));
    EXPECT_TRUE(w->AdvanceToolButton->isChecked());
    EXPECT_TRUE(w->AdvancePage->DonotKnowRadioButton()->isChecked());
    EXPECT_TRUE(w->AdvancePage->AdvancedAddWidget()->isVisible());
    // The radio choice decides which of the two forms is visible; they are not shown together.
    EXPECT_FALSE(w->AdvancePage->ManualAddWidget()->isVisible());
}

// Each page takes the user's clicks: a click at a control's centre, sent to
// the shown window, reaches that control and changes it.
TEST_F(Preferences, EveryPageAnswersClicks)
{
    QPreferencesMainWindow* w = Window();
    w->ShowGeneralPage();
    w->show();
    // The clicks go through the window at real positions, so the window has to be on screen and
    // laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    QCheckBox* thumbs = w->GeneralPage->Form()->ThumbPreviewCheckBox;
    // Comparing with the state before the click keeps the check independent of the option's
    // default.
    const bool thumbsBefore = thumbs->isChecked();
    kvtest::ClickThroughWindow(thumbs);
    EXPECT_NE(thumbs->isChecked(), thumbsBefore) << "General page check box";

    kvtest::ClickThroughWindow(w->AdvanceToolButton);
    ASSERT_TRUE(w->AdvancePage->isVisible());
    QRadioButton* manual = w->AdvancePage->KnowRadioButton();
    // Clicking a radio button that is already on changes nothing, so it has to start off for the
    // click to prove anything.
    ASSERT_FALSE(manual->isChecked());
    kvtest::ClickThroughWindow(manual);
    EXPECT_TRUE(manual->isChecked()) << "Add Header radio button";
    QTabWidget* tabs = w->AdvancePage->Form()->tabWidget;
    QTabBar* bar = tabs->tabBar();
    // The tab bar is one widget holding several tabs. A click at its own centre could land on
    // either tab or on neither, so the centre of the second tab's rectangle is given.
    kvtest::ClickThroughWindow(bar, bar->tabRect(1).center());
    EXPECT_EQ(tabs->currentIndex(), 1) << "Edit Header tab";

    kvtest::ClickThroughWindow(w->UpdateToolButton);
    ASSERT_TRUE(w->UpdatePage->isVisible());
    QCheckBox* check = w->UpdatePage->Form()->CheckForUpdateCheckBox;
    const bool checkBefore = check->isChecked();
    kvtest::ClickThroughWindow(check);
    EXPECT_NE(check->isChecked(), checkBefore) << "Update page check box";
    // The tool bar and the status bar still answer with a page shown.
    kvtest::ClickThroughWindow(w->GeneralToolButton);
    EXPECT_TRUE(w->GeneralPage->isVisible());
    // Close also saves the pages, which here reaches just the private settings of this test.
    kvtest::ClickThroughWindow(w->CloseButton);
    EXPECT_FALSE(w->isVisible());
}

// Opened from a window, the preferences sit centred on it.
TEST_F(Preferences, OpensCentredOnItsOpener)
{
    QWidget opener;
    opener.setGeometry(300, 200, 900, 600);
    opener.show();
    // The opener is not passed to the preferences. It is made the active window, and the test
    // waits for that, before the preferences are created and shown.
    opener.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&opener));
    QPreferencesMainWindow* w = Window();
    w->ShowGeneralPage();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Both centres are taken with the window frames. The tolerance is the sum of both offsets: 2
    // pixels across and 2 down pass, 3 and 2 do not. Whole-pixel centres of odd and even sizes can
    // differ by a pixel even when the placing is right.
    EXPECT_LE((w->frameGeometry().center() - opener.frameGeometry().center()).manhattanLength(), 4);
    w->close();
}

TEST_F(Preferences, GeneralOptions)
{
    // Making the window is enough to fill an empty store; it has not been shown and nothing was
    // saved by a button.
    QPreferencesMainWindow* w = Window();
    // An empty store gets the three options as "true".
    for (const char* key : {"ShowThumbPreview", "ShowPreviewDuringScanning", "CovertThumbPreview"})
        EXPECT_EQ(Info(key).toString(), QStringLiteral("true")) << key;
    // The window is hidden, not destroyed, when it closes, so this pointer stays valid through all
    // the openings below.
    Ui::GeneralSettingsWdgt* f = w->GeneralPage->Form();
    for (QCheckBox* b : {f->ThumbPreviewCheckBox, f->ThumbConvertCheckBox, f->ScannningPreviewCheckBox})
        EXPECT_TRUE(b->isChecked());

    // Going to Update and back drops what was not saved.
    w->ShowGeneralPage();
    w->show();
    // Changes just the check box. The store still holds "true", and the page reads that again when
    // its tool button is clicked.
    f->ScannningPreviewCheckBox->setChecked(false);
    w->UpdateToolButton->click();
    w->GeneralToolButton->click();
    EXPECT_TRUE(f->ScannningPreviewCheckBox->isChecked());

    // Closing by the title bar saves nothing.
    f->ThumbPreviewCheckBox->setChecked(false);
    w->close();
    EXPECT_EQ(Info("ShowThumbPreview").toString(), QStringLiteral("true"));

    // Close saves booleans.
    w->ShowGeneralPage();
    w->show();
    // ShowGeneralPage() has reloaded the box as checked, so it has to be cleared again before
    // Close can save the change.
    f->ThumbPreviewCheckBox->setChecked(false);
    w->CloseButton->click();
    EXPECT_FALSE(w->isVisible());
    const QVariant stored = Info("ShowThumbPreview");
    EXPECT_EQ(stored.toString(), QStringLiteral("false"));
    // QVariant reads the text "false" as false, although other non-empty text counts as true. A
    // reader may therefore use either form of the stored value.
    EXPECT_FALSE(stored.toBool());
    // Close saves the whole page, so an option nobody touched keeps its value of true.
    EXPECT_TRUE(Info("CovertThumbPreview").toBool());
    w->ShowGeneralPage();
    EXPECT_FALSE(f->ThumbPreviewCheckBox->isChecked());
}

// The default anchor is the weekday of the first start. With today_ on a Friday that is "5", which
// matches the same day, so the weekly check is due at once instead of a week later.
TEST_F(Preferences, FirstStartWritesTheDefaultsAndChecksAtThatStart)
{
    QPreferencesMainWindow* w = Window();
    EXPECT_EQ(Pref("UpdateInterval"), QStringLiteral("Weekly"));
    EXPECT_EQ(Pref("CheckForUpdate"), QStringLiteral("true"));
    EXPECT_EQ(Pref("LastUpdateCheck"), QStringLiteral("5"));
    Ui::UpdateSettingsWdgt* f = w->UpdatePage->Form();
    EXPECT_TRUE(f->CheckForUpdateCheckBox->isChecked());
    EXPECT_EQ(f->comboBoxUpdates->currentText(), QStringLiteral("Weekly"));

    // The page is the parent here, so the started check can be found among its children.
    ASSERT_TRUE(ScheduledUpdateCheck(w->UpdatePage));
    const QList<QCheckUpdate*> checks = w->UpdatePage->findChildren<QCheckUpdate*>();
    ASSERT_EQ(checks.size(), 1);
    // The fetch runs through the event loop; qWaitFor keeps the loop turning and gives up after
    // ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return checks.first()->Finished(); }, 10000));
    EXPECT_FALSE(checks.first()->isVisible());
    EXPECT_TRUE(boxes_.Take().isEmpty()) << "a scheduled check that finds nothing says nothing";
}

TEST_F(Preferences, ScheduleDays)
{
    QWidget parent;
    // Gives this test a settings folder of its own. setPath() affects QSettings objects made
    // afterwards, which is enough because each helper opens the store anew.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("schedule"));
    // Writes an interval and its anchor. The store object ends with the lambda, which writes the
    // values out before the schedule opens the store itself.
    auto store = [](const char* interval, const char* anchor) {
        auto s = OpenPreferencesStore();
        s->setValue("UpdateInterval", QLatin1String(interval));
        s->setValue("LastUpdateCheck", QLatin1String(anchor));
    };
    // Weekly with anchor 3: Wednesdays only (2027-03-08 is a Monday).
    store("Weekly", "3");
    // The loop runs from Monday 8 to Sunday 14 March. At d = 2 the day is 10 March, whose
    // dayOfWeek() is 3, so true is expected there and false on the other six days.
    for (int d = 0; d < 7; ++d) {
        const QDate day = QDate(2027, 3, 8).addDays(d);
        EXPECT_EQ(ScheduledOn(day, &parent), day.dayOfWeek() == 3) << day.toString().toStdString();
    }
    // Monthly with anchor 31: never in a month of 30 days.
    store("Monthly", "31");
    // The anchor is compared with the day number as it is. April ends at 30, so 31 is not moved to
    // the last day and the month passes without a check.
    for (int d = 1; d <= 30; ++d) EXPECT_FALSE(ScheduledOn(QDate(2027, 4, d), &parent)) << d;
    EXPECT_TRUE(ScheduledOn(QDate(2027, 5, 31), &parent));
    // Anchor 29: February of leap years only.
    store("Monthly", "29");
    for (int d = 1; d <= 28; ++d) EXPECT_FALSE(ScheduledOn(QDate(2027, 2, d), &parent)) << d;
    // 2028 is a leap year, so 29 February exists and matches; the 28 days of February 2027 above
    // had no such day.
    EXPECT_TRUE(ScheduledOn(QDate(2028, 2, 29), &parent));
    // Daily: every start.
    store("Daily", "Daily");
    for (int d = 1; d <= 3; ++d) EXPECT_TRUE(ScheduledOn(QDate(2027, 6, d), &parent));
    // Off, or a text that is no interval: never.
    store("", "5");
    // 12 March is a Friday and the anchor is 5, so with "Weekly" this day would be due. The
    // refusal comes from the empty interval alone.
    EXPECT_FALSE(ScheduledOn(QDate(2027, 3, 12), &parent));
    // The interval names are compared with their case, so the lower-case form is not taken for
    // "Weekly".
    store("weekly", "5");
    EXPECT_FALSE(ScheduledOn(QDate(2027, 3, 12), &parent));
}

TEST_F(Preferences, SavingTheUpdatePage)
{
    QPreferencesMainWindow* w = Window();
    Ui::UpdateSettingsWdgt* f = w->UpdatePage->Form();
    auto s = OpenPreferencesStore();
    // A Tuesday anchor, unlike any value expected below, so that finding 5 later proves that Close
    // wrote it.
    s->setValue("LastUpdateCheck", "2");
    // Destroying the store object writes its pending change out before the window works with the
    // same settings.
    s.reset();
    // "Weekly" saved on a Friday anchors on 5.
    w->ShowGeneralPage();
    w->show();
    w->UpdateToolButton->click();
    f->comboBoxUpdates->setCurrentText(QStringLiteral("Weekly"));
    // Close works out the anchor anew from the chosen interval and the current day, replacing the
    // 2.
    w->CloseButton->click();
    EXPECT_EQ(Pref("LastUpdateCheck"), QStringLiteral("5"));
    // Monthly anchors on the day of the month, Daily on the text.
    f->comboBoxUpdates->setCurrentText(QStringLiteral("Monthly"));
    // The window is hidden by now, but click() still triggers the button, and the page keeps the
    // choice just made.
    w->CloseButton->click();
    EXPECT_EQ(Pref("LastUpdateCheck"), QStringLiteral("12"));
    f->comboBoxUpdates->setCurrentText(QStringLiteral("Daily"));
    w->CloseButton->click();
    EXPECT_EQ(Pref("LastUpdateCheck"), QStringLiteral("Daily"));

    // Unchecking disables the interval at once; only Close stores it.
    f->CheckForUpdateCheckBox->setChecked(false);
    // The combo box follows the check box directly, without waiting for the setting to be saved.
    EXPECT_FALSE(f->comboBoxUpdates->isEnabled());
    EXPECT_EQ(Pref("CheckForUpdate"), QStringLiteral("true"));
    w->close();
    EXPECT_EQ(Pref("CheckForUpdate"), QStringLiteral("true"));
    // The title-bar close neither saved nor reloaded the page, so the box is still clear and this
    // button stores that state.
    w->CloseButton->click();
    // Off is stored as an empty interval together with "false". The anchor is left alone, which is
    // why it still reads "Daily" below.
    EXPECT_EQ(Pref("UpdateInterval"), QString());
    EXPECT_EQ(Pref("CheckForUpdate"), QStringLiteral("false"));
    EXPECT_EQ(Pref("LastUpdateCheck"), QStringLiteral("Daily"));
    EXPECT_FALSE(ScheduledUpdateCheck(w->UpdatePage));

    // The next start shows it off and writes no defaults again.
    window_.reset();
    // With window_ reset, this makes a second window from the stored settings, as a new start of
    // the program would.
    QPreferencesMainWindow* again = Window();
    EXPECT_FALSE(again->UpdatePage->Form()->CheckForUpdateCheckBox->isChecked());
    EXPECT_FALSE(again->UpdatePage->Form()->comboBoxUpdates->isEnabled());
    // An empty interval has to count as "switched off" and not as a store without settings;
    // otherwise "Weekly" would stand here again and the user's choice would be lost.
    EXPECT_EQ(Pref("UpdateInterval"), QString());
}

TEST_F(Preferences, CheckNowWithNothingNewSaysSo)
{
    QPreferencesMainWindow* w = Window();
    w->UpdatePage->Form()->CheckForUpdateCheckBox->setChecked(false);  // a check on demand runs anyway
    w->UpdatePage->Form()->CheckUpdateButton->click();
    // The dialog exists as soon as the click returns, while its answer arrives later through the
    // event loop.
    ASSERT_NE(w->UpdatePage->ManualCheckDialog, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes_.Shown.isEmpty(); }, 10000));
    // The recorder puts both parts of a box in one string with " / " between them; this message
    // has an empty second part.
    EXPECT_EQ(boxes_.Take(), QStringList{QStringLiteral("\nYour Software has all latest updates installed. / ")});
}

// Both forms of Add Header show their texts whole in the window they get.
TEST_F(Preferences, AddHeaderTextsAreNotCut)
{
    QPreferencesMainWindow* w = Window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    kvtest::ClickThroughWindow(w->AdvanceToolButton);
    // Each choice brings up its own form, so both radio buttons are clicked in turn and the
    // matching form is measured.
    for (QRadioButton* choice : {w->AdvancePage->KnowRadioButton(), w->AdvancePage->DonotKnowRadioButton()}) {
        kvtest::ClickThroughWindow(choice);
        ASSERT_TRUE(choice->isChecked());
        QWidget* form = choice == w->AdvancePage->KnowRadioButton()
                            ? static_cast<QWidget*>(w->AdvancePage->ManualAddWidget())
                            : w->AdvancePage->AdvancedAddWidget();
        ASSERT_TRUE(form->isVisible());
        for (QWidget* c : form->findChildren<QWidget*>()) {
            // Hidden widgets may not have been laid out, so their geometry says nothing about cut
            // text.
            if (!c->isVisible()) continue;
            SCOPED_TRACE(c->objectName().toStdString());
            // Inside the window, and as wide and high as the text asks.
            EXPECT_TRUE(w->rect().contains(QRect(c->mapTo(w, QPoint(0, 0)), c->size())));
            if (auto* label = qobject_cast<QLabel*>(c)) {
                // A wrapped label may be narrow as long as it is high enough for its width, so its
                // height is compared; an unwrapped one needs the full width of its text.
                if (label->wordWrap()) EXPECT_LE(label->heightForWidth(label->width()), label->height());
                else EXPECT_LE(label->sizeHint().width(), label->width());
            }
        }
    }
}

// Every text of every page is shown whole: each label and button is as wide
// (and, wrapped, as high) as its text needs, and lies inside the widgets
// around it up to the window, so nothing is cut by an edge.
TEST_F(Preferences, EveryPageShowsItsTextsWhole)
{
    QPreferencesMainWindow* w = Window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    AdvancePreference* advance = w->AdvancePage;
    QTabWidget* tabs = advance->Form()->tabWidget;
    // Each entry pairs a name for failure messages with the clicks that open that state. The add
    // form appears twice because its radio choice swaps the form.
    const std::pair<const char*, std::function<void()>> pages[] = {
        {"General", [&] { w->GeneralToolButton->click(); }},
        {"Add Header, from samples",
         [&] {
             w->AdvanceToolButton->click();
             advance->DonotKnowRadioButton()->click();
         }},
        {"Add Header, by signature",
         [&] {
             w->AdvanceToolButton->click();
             advance->KnowRadioButton()->click();
         }},
        {"Edit Header",
         [&] {
             w->AdvanceToolButton->click();
             tabs->setCurrentIndex(1);
         }},
        {"Update", [&] { w->UpdateToolButton->click(); }},
    };
    for (const auto& [name, open] : pages) {
        SCOPED_TRACE(name);
        open();
        // The window settles on the size the page asks for.
        QCoreApplication::processEvents();
        if (QString(name).startsWith("Add Header")) {
            ASSERT_TRUE(advance->AddHeaderHost()->isVisible());
        }
        // The window holds the page whole, as large as the page asks for.
        QWidget* page = w->GeneralPage->isVisible()  ? static_cast<QWidget*>(w->GeneralPage)
                        : w->UpdatePage->isVisible() ? static_cast<QWidget*>(w->UpdatePage)
                                                     : advance;
        // The page spans the full width of the window and is at least as large as its layout's
        // minimum, so nothing has to be squeezed.
        EXPECT_EQ(page->width(), w->width());
        EXPECT_GE(page->width(), page->minimumSizeHint().width());
        EXPECT_GE(page->height(), page->minimumSizeHint().height());
        // Counts the texts measured, so that a page on which the filters below skipped everything
        // fails instead of passing unchecked.
        int checked = 0;
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!c->isVisible()) continue;
            auto* label = qobject_cast<QLabel*>(c);
            auto* button = qobject_cast<QAbstractButton*>(c);
            // Labels without text, such as those showing a picture, and buttons without text are
            // left out, as are all other kinds of widget.
            if (!(label && !label->text().isEmpty()) && !(button && !button->text().isEmpty())) continue;
            const QString text = label ? label->text() : button->text();
            SCOPED_TRACE(c->objectName().toStdString() + ": " + text.left(60).toStdString());
            ++checked;
            // Plain text is measured line by line, since a label breaks at '\n' even without word
            // wrap. Rich text is excluded because its markup would be counted as if it were shown.
            if (label && label->textFormat() != Qt::RichText && !Qt::mightBeRichText(text) && !label->wordWrap()) {
                const QFontMetrics fm(label->font());
                for (const QString& line : text.split(QLatin1Char('\n')))
                    EXPECT_LE(fm.horizontalAdvance(line), label->contentsRect().width());
            }
            if (label && label->wordWrap()) EXPECT_LE(label->heightForWidth(label->width()), label->height());
            else EXPECT_LE(c->sizeHint().width(), c->width());
            // Inside each widget that holds it, up to the window.
            for (QWidget* inner = c; inner != w; inner = inner->parentWidget()) {
                QWidget* outer = inner->parentWidget();
                const QRect here(c->mapTo(outer, QPoint(0, 0)), c->size());
                EXPECT_TRUE(outer->rect().contains(here)) << "cut by " << outer->objectName().toStdString();
            }
        }
        EXPECT_GT(checked, 2);
        // The user may make the window larger, and the page follows; it
        // never becomes smaller than the page asks for.
        const QSize opened = w->size();
        // General opens at 462 x 380, for example, so here it has to become 582 x 460, with the
        // page at that same size.
        w->resize(opened + QSize(120, 80));
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->size() == opened + QSize(120, 80); }, 10000))
            << page->width() << "x" << page->height();
        // Far below what any page needs, so the window has to stop at its opening size. This also
        // undoes the enlargement before the next page is opened.
        w->resize(100, 100);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->size() == opened; }, 10000));
        EXPECT_EQ(w->size(), opened);
    }
}

// With no server to answer, a check on demand says it could not check
// rather than that the program is up to date.
TEST_F(Preferences, CheckNowThatReachesNoServerSaysSo)
{
    // Port 0 lets the system pick a free port. Once the probe is closed nothing listens there, so
    // the connection is refused quickly instead of running into the time limit.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    // Must come before the check starts. The key stays a valid one, so the unreachable server is
    // the sole difference from the normal set-up.
    SetProduct(QStringLiteral("http://127.0.0.1:%1/updates/").arg(port), ReleaseKey().PublicBase64);
    QPreferencesMainWindow* w = Window();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    kvtest::ClickThroughWindow(w->UpdateToolButton);
    ASSERT_TRUE(w->UpdatePage->isVisible());
    kvtest::ClickThroughWindow(w->UpdatePage->Form()->CheckUpdateButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.Shown.isEmpty(); }, 10000));
    const QStringList shown = boxes_.Take();
    ASSERT_EQ(shown.size(), 1);
    // Just the start is compared, since the text in the brackets describes the network error and
    // can differ between systems.
    EXPECT_TRUE(shown.first().startsWith("\nCould not check for updates: the update server could not be reached ("))
        << shown.first().toStdString();
    EXPECT_FALSE(shown.first().contains("latest updates"));
}

namespace {

// Sample files for the sample-file form: count random files of 4 KiB, all
// holding one magic at 4.
QStringList MakeSamples(const QTemporaryDir& dir, int count, const QString& ext)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(99);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        QByteArray b(4096, '\0');
        // Random filling makes it very unlikely that all files agree at any other offset, which
        // leaves the magic as the pattern they share.
        for (auto& c : b) c = char(rng());
        // Replaces bytes 4 to 9 with six others, so the file stays at 4096 bytes.
        b.replace(4, 6, QByteArray("KVMAGC"));
        const QString p = dir.filePath(QStringLiteral("sample%1.%2").arg(i).arg(ext));
        QFile f(p);
        if (f.open(QIODevice::WriteOnly)) f.write(b);
        paths << p;
    }
    return paths;
}

}  // namespace

TEST_F(Preferences, AddHeaderOutcomes)
{
    QPreferencesMainWindow* w = Window();
    AddHeaderAdvancedWdgt* samples = w->AdvancePage->AdvancedAddWidget();
    // Compared at the end: the two refused cases must not write anything, and the accepted one
    // must add exactly one record.
    const qint64 before = QFileInfo(headerFile_).size();
    struct Case {
        const char* What;
        const char* Size;
        const char* Ext;
        QStringList Shown;
        bool Added;
    };
    const Case cases[] = {
        {"zero size",
         "0",
         "kvq",
         {"Failed to add new header. / New header can't be processed due to zero average size of file."},
         false},
        {"too large",
         "2049",
         "kvq",
         {"Failed to add new header. / For adding a new header, put average file size between 1 KB and 2048 MB."},
         false},
        {"added",
         "8",
         "kvq",
         {"New Header Added Successfully. / New header will be listed in the file format group under scan settings."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        w->ShowAddHeaderPage();
        w->show();
        samples->AddPickedFiles(MakeSamples(dir_, 10, QLatin1String(c.Ext)));
        samples->Form()->lineEdit->setText(QLatin1String(c.Size));
        // The second unit is chosen for 2049 so that it passes the limit of 2048 MB; as 2049 KB it
        // would be within the range. The 8 and the 0 use the first unit.
        samples->Form()->comboBox->setCurrentIndex(c.Size == QByteArray("2049") ? 1 : 0);
        w->AddHeaderButton->click();
        EXPECT_EQ(boxes_.Take(), c.Shown);
        // A refusal leaves the window open so that the entry can be corrected; a success closes
        // it.
        EXPECT_EQ(w->isVisible(), !c.Added);
    }
    EXPECT_EQ(QFileInfo(headerFile_).size(), before + qint64(kHeaderRecordSize));
    // The new format is on the Edit Header tab when it is next shown.
    w->ShowAddHeaderPage();
    w->AdvancePage->Form()->tabWidget->setCurrentIndex(1);
    // The table holds the added format alone; the default records are in the same file but are not
    // listed here.
    EXPECT_EQ(w->AdvancePage->Form()->tableWidget->rowCount(), 1);

    // A manual entry the form refuses shows only the form's own message.
    w->ShowAddHeaderPage();
    w->show();
    w->AdvancePage->KnowRadioButton()->click();
    EXPECT_TRUE(w->AdvancePage->ManualAddWidget()->isVisible());
    // Nothing has been typed into the manual form, so the form itself turns the entry down. The
    // window must not add its general failure message on top and has to stay open.
    w->AddHeaderButton->click();
    const QStringList shown = boxes_.Take();
    EXPECT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
    EXPECT_FALSE(shown.join("").contains("Failed to add new header."));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Preferences, DeclinedDuplicateShowsNothingMore)
{
    QPreferencesMainWindow* w = Window();
    w->ShowAddHeaderPage();
    w->show();
    AddHeaderAdvancedWdgt* samples = w->AdvancePage->AdvancedAddWidget();
    samples->AddPickedFiles(MakeSamples(dir_, 10, QStringLiteral("nef")));  // NEF is listed already
    samples->Form()->lineEdit->setText(QStringLiteral("5"));
    w->AddHeaderButton->click();  // the recorder answers the question with Cancel
    // The value left behind when the user declines. The question already counts as the answer, so
    // the window shows no failure box after it.
    EXPECT_EQ(GlobalApp::HeaderDialogError.load(), 2);
    const QStringList shown = boxes_.Take();
    EXPECT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
    EXPECT_TRUE(w->isVisible());
}

// From the program: the home window's Preferences, every task window's hook,
// and the scan settings' add-header link all open the one window.
TEST_F(Preferences, ReachableFromTheProgram)
{
    // The home window makes its own preferences window, so the fixture's Window() is not used and
    // its box recorder is not connected here.
    MainWindow home;
    QPreferencesMainWindow* w = home.PreferencesWin;
    ASSERT_NE(w, nullptr);
    // The global pointer and the member must name the same object, because the other ways in below
    // are checked through w.
    EXPECT_EQ(GlobalApp::PreferencesWindow, w);
    home.PreferencesAction->trigger();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->GeneralToolButton->isChecked());
    w->close();

    ASSERT_TRUE(ScanResults::ShowPreferences);
    ScanResults::ShowPreferences();
    EXPECT_TRUE(w->isVisible());
    w->close();
    ASSERT_NE(GlobalApp::ShowPreferencesWindow, nullptr);
    // Set just around the one call, then cleared, so that the next call shows the hook opens the
    // window again once no worker runs.
    GlobalApp::WorkerRunning = true;
    GlobalApp::ShowPreferencesWindow();
    GlobalApp::WorkerRunning = false;
    EXPECT_FALSE(w->isVisible()) << "no settings change under a running worker";
    GlobalApp::ShowPreferencesWindow();
    EXPECT_TRUE(w->isVisible());
    w->close();

    GlobalApp::DriveRangeEnd = 8000;
    GlobalApp::AdvanceSettings->OpenWithBothPages(0);
    // This link has to land on the add form itself: the Advance page, its first tab and that
    // page's size, whatever page was shown last.
    GlobalApp::AdvanceSettings->Form()->AddFileTypeButton->click();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->AdvanceToolButton->isChecked());
    EXPECT_EQ(w->AdvancePage->Form()->tabWidget->currentIndex(), 0);
    EXPECT_EQ(w->size(), QSize(473, 405));
    w->close();
}

// The General page and the header list as the documentation shows them
// (KV_SCREENSHOT_DIR set).
TEST_F(Preferences, Screenshots)
{
    const QString shots = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (shots.isEmpty()) GTEST_SKIP() << "KV_SCREENSHOT_DIR is not set";
    std::vector<HeaderRecord> records = advtest::DefaultRecords();
    // Three user formats with consecutive ids and one group each, so that the list in the picture
    // has rows of different kinds.
    records.push_back(advtest::UserRecord("Studio Session Audio", "SSA", kFirstUserFormatId, kRecordGroupAudio, 2048));
    records.push_back(
        advtest::UserRecord("Drone Flight Video", "DFV", kFirstUserFormatId + 1, kRecordGroupVideo, 51200));
    records.push_back(
        advtest::UserRecord("Scanner Raw Picture", "SRP", kFirstUserFormatId + 2, kRecordGroupPhoto, 850));
    // Replaces the file SetUp wrote, before the window and its pages are made.
    ASSERT_TRUE(advtest::WriteHeaderFile(headerFile_, records));
    QPreferencesMainWindow* w = Window();
    w->ShowGeneralPage();
    // Cleared for the picture alone; Close is not pressed, so the setting is not saved.
    w->GeneralPage->Form()->ThumbConvertCheckBox->setChecked(false);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Leaves time for painting to finish before the window is grabbed.
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(shots + "/preferences.png"));
    w->AdvanceToolButton->click();
    w->AdvancePage->Form()->tabWidget->setCurrentIndex(1);
    QTableWidget* table = w->AdvancePage->Form()->tableWidget;
    // An item view takes mouse events on its viewport, and visualRect() gives coordinates there.
    // The click selects the second row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 0)).center());
    QTest::qWait(200);
    EXPECT_TRUE(w->grab().save(shots + "/headers.png"));
}
