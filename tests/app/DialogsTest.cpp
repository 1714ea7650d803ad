/*
 * Drives the About box, the link openers and the FileMask window, and checks what the user would
 * see or what would be launched. Link tests put fake xdg-open and runuser scripts on PATH through
 * LinkEnvironment, trigger a link, then read the arguments the scripts recorded. The GlobalApp
 * paths are shared by the tests and not put back, so a test that depends on one sets it before
 * building a dialog or opening a link.
 */
#include "AppTestUtil.h"
#include "FakeTools.h"
#include "app/shared/AboutDlg.h"
#include "app/shared/FileMask.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/LinkActions.h"
#include "app/shared/LinkOpener.h"
#include "app/shared/OsRelease.h"
#include "ui_AboutDialog.h"
#include "ui_MaskDlg.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QMovie>
#include <QRegion>
#include <QSettings>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs a test with the fake link tools first on PATH and the given invoking
// user, and puts the environment back afterwards.
class LinkEnvironment {
public:
    // Saves the old values before changing them. PKEXEC_UID is cleared so that SUDO_USER alone
    // names the invoking user; a null sudoUser means there is none.
    explicit LinkEnvironment(const char* sudoUser)
        : path_(qgetenv("PATH")), sudo_(qgetenv("SUDO_USER")), pkexec_(qgetenv("PKEXEC_UID"))
    {
        qputenv("PATH", tools_.Path().toLocal8Bit());
        qunsetenv("PKEXEC_UID");
        if (sudoUser) qputenv("SUDO_USER", sudoUser);
        else qunsetenv("SUDO_USER");
    }
    ~LinkEnvironment()
    {
        qputenv("PATH", path_);
        Restore("SUDO_USER", sudo_);
        Restore("PKEXEC_UID", pkexec_);
    }
    const FakeTools& Tools() const { return tools_; }

private:
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Writing the null back would leave the variable set but empty, so it is unset
    // instead.
    static void Restore(const char* name, const QByteArray& value)
    {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    FakeTools tools_;
    QByteArray path_, sudo_, pkexec_;
};

// The file is in INI format despite its extension. QSettings writes it out when plist is destroyed
// on return, so the caller can use the path at once, for as long as dir lives. An empty
// supportLink leaves the key out.
QString WritePlist(const QTemporaryDir& dir, const QString& supportLink)
{
    const QString path = dir.filePath("KestrinVorlanePhotoRecovery.plist");
    QSettings plist(path, QSettings::IniFormat);
    plist.setValue("SupportName", "Help & Support");
    if (!supportLink.isEmpty()) plist.setValue("SupportLink", supportLink);
    return path;
}

}  // namespace

TEST(DialogsTest, AboutShowsVersionSystemAndSupportLink)
{
    QTemporaryDir dir;
    GlobalApp::ProductPlistPath = WritePlist(dir, "https://www.example.com/support/?a=1&b=2");
    AboutDlg about;
    Ui::AboutDialog* ui = about.Form();
    EXPECT_TRUE(ui->label_17->text().contains("7.0.0.1"));
    EXPECT_EQ(about.windowTitle(), "Kestrin Vorlane Voroz Adorirez");
    // Read from the running machine, so the test holds on whichever distribution it runs.
    const OsRelease system = ReadOsRelease();
    EXPECT_EQ(ui->OSLabel->text(), system.Name);
    EXPECT_EQ(ui->VersionLabel->text(), system.Version);
    EXPECT_FALSE(ui->LabelPixmap->pixmap().isNull());

    EXPECT_FALSE(ui->SupportLabel->isHidden());
    EXPECT_FALSE(ui->SupportLabel->openExternalLinks());  // never a browser started by the label as root
    // The ampersands must be escaped in both the address and the name, because the label holds
    // HTML.
    EXPECT_EQ(ui->SupportLabel->text(),
              "<a href=\"https://www.example.com/support/?a=1&amp;b=2\">Help &amp; Support</a>");
}

TEST(DialogsTest, AboutWithoutSupportLinkHidesTheLabel)
{
    QTemporaryDir dir;
    GlobalApp::ProductPlistPath = WritePlist(dir, "");
    AboutDlg about;
    EXPECT_TRUE(about.Form()->SupportLabel->isHidden());
    // A property list that does not exist must act like one without the link.
    GlobalApp::ProductPlistPath = dir.filePath("missing.plist");
    AboutDlg withoutPlist;
    EXPECT_TRUE(withoutPlist.Form()->SupportLabel->isHidden());
}

TEST(DialogsTest, AboutOpensLicenceAndLinkAsTheInvokingUser)
{
    LinkEnvironment env("nobody");
    QTemporaryDir dir;
    GlobalApp::ProductPlistPath = WritePlist(dir, "https://www.example.com/support/");
    GlobalApp::ResourcesPath = "/opt/Kestrin Vorlane/Resources";
    {
        AboutDlg about;
        about.Form()->LicenseButton->click();
        // Record waits up to 5 s for the script to write its file. The space in the path must
        // arrive as %20.
        EXPECT_EQ(env.Tools().Record("xdg-open.args"),
                  QStringList({"file:///opt/Kestrin%20Vorlane/Resources/Eula.pdf"}));
        // The switch to another user is expected only when running as root. The fake runuser then
        // runs the command after "--", so xdg-open is recorded either way.
        if (geteuid() == 0) {
            EXPECT_EQ(env.Tools().Record("runuser.args").value(1), "nobody");
        }
    }
    // A second set of tools gives an empty record; in the first, Record would return the licence's
    // arguments at once. It is destroyed before env, so the environment unwinds in the right
    // order.
    LinkEnvironment again("nobody");
    AboutDlg about;
    emit about.Form()->SupportLabel->linkActivated("https://www.example.com/support/");
    EXPECT_EQ(again.Tools().Record("xdg-open.args"), QStringList({"https://www.example.com/support/"}));
}

TEST(DialogsTest, WithoutInvokingUserTheLinkIsShownNotOpened)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root refuses to start a browser";
    LinkEnvironment env(nullptr);
    QString shown;
    // Set up before the link is opened, because the modal box blocks that call until the handler
    // closes it.
    WhenModalShows([&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) shown = box->text();
        w->close();
    });
    GlobalApp::ProductPlistPath = StagedResources() + "/KestrinVorlanePhotoRecovery.plist";
    GlobalApp::ResourcesPath = StagedResources();
    EXPECT_FALSE(OpenProductLink(nullptr, "KBLink"));
    EXPECT_TRUE(shown.contains(HelpPageUrl("/help/Div_Ezodu_Redudedi.htm"))) << shown.toStdString();
    // The 300 ms give a stray launch time to leave a record. After that wait, one look is enough
    // for xdg-open.
    EXPECT_TRUE(env.Tools().Record("runuser.args", 300).isEmpty());
    EXPECT_TRUE(env.Tools().Record("xdg-open.args", 0).isEmpty());
}

TEST(DialogsTest, HelpAndMailGoOutUnchanged)
{
    GlobalApp::ResourcesPath = "/opt/Kestrin Vorlane/Resources";
    GlobalApp::ProductPlistPath = StagedResources() + "/KestrinVorlanePhotoRecovery.plist";
    {
        LinkEnvironment env("nobody");
        EXPECT_TRUE(OpenHelpPage(nullptr, kHelpTopicsPage));
        EXPECT_EQ(env.Tools().Record("xdg-open.args"),
                  QStringList({"file:///opt/Kestrin%20Vorlane/Resources/help/Div_Ezodu_Redudedi.htm"}));
    }
    // This build has no support address or site: mail and support open the
    // shipped support page.
    const QStringList support{"file:///opt/Kestrin%20Vorlane/Resources/help/Support.htm"};
    {
        LinkEnvironment env("nobody");
        EXPECT_TRUE(OpenEmailSupport(nullptr));
        EXPECT_EQ(env.Tools().Record("xdg-open.args"), support);
    }
    // Both keys expect the same page, so a shared record would let the second pass on the first
    // one's launch.
    for (const char* key : {"SubmitEnquiryLink", "ViewSupportLink"}) {
        LinkEnvironment env("nobody");
        EXPECT_TRUE(OpenProductLink(nullptr, key));
        EXPECT_EQ(env.Tools().Record("xdg-open.args"), support) << key;
    }
}

// A link as the property list may write it: an address stands as it is, a
// path is a page under Resources that cannot climb out of it.
TEST(DialogsTest, ProductLinksAndShippedPages)
{
    GlobalApp::ResourcesPath = "/opt/kv/Resources";
    // Blanks around a path are trimmed. An empty link, or a path that leaves Resources, falls back
    // to the support page: "help/../../x.htm" climbs one level above it.
    const std::pair<const char*, const char*> rows[] = {
        {"https://www.example.com/support/?a=1&b=2", "https://www.example.com/support/?a=1&b=2"},
        {"mailto:help@example.org", "mailto:help@example.org"},
        {"help/Support.htm", "file:///opt/kv/Resources/help/Support.htm"},
        {" help/Update.htm ", "file:///opt/kv/Resources/help/Update.htm"},
        {"", "file:///opt/kv/Resources/help/Support.htm"},
        {"../../etc/passwd", "file:///opt/kv/Resources/help/Support.htm"},
        {"help/../../x.htm", "file:///opt/kv/Resources/help/Support.htm"},
    };
    for (const auto& [link, url] : rows) EXPECT_EQ(ProductLinkUrl(link), url) << link;
    // Every page the links name is shipped.
    for (const char* page : {"/help/Support.htm", "/help/Div_Ezodu_Redudedi.htm"})
        EXPECT_TRUE(QFile::exists(StagedResources() + page)) << page;
}

TEST(DialogsTest, FileMaskForm)
{
    FileMask mask;
    EXPECT_EQ(mask.windowFlags() & Qt::WindowType_Mask, Qt::SplashScreen);
    EXPECT_EQ(mask.size(), QSize(360, 160));
    // 0.99 of 255 is stored as 252, which reads back as about 0.988.
    EXPECT_NEAR(mask.windowOpacity(), 0.99, 0.005);  // kept in 8 bits
    EXPECT_FALSE(mask.ProgressBar()->isTextVisible());
    EXPECT_EQ(mask.ProgressBar()->value(), 24);
    EXPECT_EQ(mask.SearchLabel(), mask.Form()->SearchLabel);
}

TEST(DialogsTest, FileMaskAnimation)
{
    FileMask mask;
    mask.SearchLabel()->setText("Filtering");
    mask.Form()->OkButton->setEnabled(false);
    // There is no movie yet, but the call must still clear the text and enable the button.
    mask.StopAnimation();  // before any start
    EXPECT_TRUE(mask.SearchLabel()->text().isEmpty());
    EXPECT_TRUE(mask.Form()->OkButton->isEnabled());
    EXPECT_EQ(mask.Movie(), nullptr);

    mask.StartAnimation();
    // QPointer turns null when its object is deleted. No events run before the check, so the
    // second start must delete the old movie directly; deleteLater would fail here.
    QPointer<QMovie> first = mask.Movie();
    mask.StartAnimation();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(mask.findChildren<QMovie*>().size(), 1);
    EXPECT_EQ(mask.Form()->MovieLabel->movie(), mask.Movie());
    EXPECT_TRUE(mask.Movie()->isValid());
    EXPECT_EQ(mask.Movie()->state(), QMovie::Running);
    EXPECT_FALSE(mask.Form()->OkButton->isEnabled());

    // Stopping detaches the movie from the label but keeps the object, so Movie() is still valid
    // afterwards.
    mask.StopAnimation();
    EXPECT_EQ(mask.Movie()->state(), QMovie::NotRunning);
    EXPECT_EQ(mask.Form()->MovieLabel->movie(), nullptr);
    EXPECT_TRUE(mask.Form()->OkButton->isEnabled());
}

TEST(DialogsTest, FileMaskDragsWithTheLeftButtonOnly)
{
    FileMask mask;
    mask.show();
    mask.move(100, 100);
    QApplication::processEvents();
    const QPoint start = mask.pos();
    // Moves are given in global coordinates, which stay fixed while the window itself moves. A
    // move event has no button of its own; the held buttons tell whether it is a drag.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(mask.mapFromGlobal(global)), QPointF(global), button, held, Qt::NoModifier);
        QApplication::sendEvent(&mask, &event);
    };
    send(QEvent::MouseButtonPress, start + QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, start + QPoint(60, 40), Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(mask.pos(), start);

    send(QEvent::MouseButtonPress, start + QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(60, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(mask.pos(), start + QPoint(50, 30));
    mask.hide();
}

TEST(DialogsTest, FileMaskMaskCoversTheWindow)
{
    FileMask mask;
    mask.show();
    QApplication::processEvents();
    const QRegion region = mask.mask();
    const int w = mask.width(), h = mask.height();
    // The bounding rectangle alone would not notice clipped corners, since a rounded region can
    // have the same one.
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_TRUE(region.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, w, h));
    mask.hide();
}
