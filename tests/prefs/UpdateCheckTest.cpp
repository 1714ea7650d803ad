/*
 * Runs update checks against a local test server and follows a newer version from the fetched text
 * to the offer dialog and the start of the download. RunCheck() starts one check under a new
 * parent, waits for it and collects its signals; Offer() then looks for a dialog under that same
 * parent, so it has to be called before the next run replaces it. The offer does not receive its
 * text from the check directly but reads it from the file at UpdateVersionFilePath. What was
 * already offered is kept in globals that outlast a single check, so a test with several runs
 * either clears them or relies on them.
 */
#include "UpdateTestUtil.h"
#include "prefs/QCheckUpdate.h"
#include "prefs/QDownloadApp.h"
#include "prefs/UpdateLocation.h"
#include "prefs/UpdateOfferDialogs.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <unistd.h>

namespace {

const QByteArray kVersionPath = "/updates/KestrinVorlanePhotoRecovery.txt";

class UpdateCheckTest : public UpdateEnvironment {
protected:
    // Runs one check under a parent of its own, connecting its signals after
    // construction as the starters do; returns the count of NoUpdates() and
    // keeps the reasons of CheckFailed() in failures_.
    int RunCheck(bool byUser)
    {
        // Replacing the parent destroys the check and the dialogs of the run before, so Offer()
        // cannot find an old one.
        parent_ = std::make_unique<QWidget>();
        // Set before the check is made. The check uses the flag up, as the expectation below
        // confirms, so it has to be set again for each run.
        GlobalApp::UpdateCheckByUser = byUser;
        auto* check = new QCheckUpdate(parent_.get());
        // Connecting after construction still catches every signal, because the result arrives
        // later, once the event loop runs.
        QSignalSpy noUpdates(check, &QCheckUpdate::NoUpdates);
        QSignalSpy failed(check, &QCheckUpdate::CheckFailed);
        EXPECT_TRUE(QTest::qWaitFor([check] { return check->Finished(); }, 10000));
        EXPECT_FALSE(check->isVisible());
        EXPECT_FALSE(GlobalApp::UpdateCheckByUser);
        // Holds the reasons of the latest run, not of the whole test.
        failures_.clear();
        for (const QList<QVariant>& args : failed) failures_ << args.at(0).toString();
        return int(noUpdates.count());
    }
    // Gives the dialog if there is exactly one of its type and it is visible. A null result
    // therefore means none, more than one, or a hidden one.
    template <class Dialog>
    Dialog* Offer() const
    {
        const QList<Dialog*> all = parent_->findChildren<Dialog*>();
        return all.size() == 1 && all.first()->isVisible() ? all.first() : nullptr;
    }
    // Splits the text so that contains() compares whole lines, spaces included, and not parts of
    // them.
    QStringList Details(QUpdateOffer* offer) const { return offer->Details()->toPlainText().split('\n'); }

    // Owns the check and the dialogs of the latest run.
    std::unique_ptr<QWidget> parent_;
    QStringList failures_;
};

// A port on which nothing listens.
quint16 ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

TEST_F(UpdateCheckTest, OffersOnlyANewerVersion)
{
    struct Row {
        QByteArray Text;
        UpdateKind Kind;
        const char* Offered;  // the version number recorded for the install
        // Separates two results that both offer nothing: a readable version that is not newer
        // reports NoUpdates(), while a text that is no version reports CheckFailed().
        bool NoVersion = false;
    };
    const Row rows[] = {
        {"7.0.0.1\n", UpdateKind::None, ""},
        {" 7.0.0.1 \r\n", UpdateKind::None, ""},
        {"6.9.9.9", UpdateKind::None, ""},
        {"7.0.0.1-beta", UpdateKind::None, ""},
        {"7.0.0", UpdateKind::None, ""},
        {"", UpdateKind::None, "", true},
        {"<html><body>Sign in to the network</body></html>", UpdateKind::None, "", true},
        {"99999999999.0.0.0", UpdateKind::None, "", true},
        {"7.0.1.0\nnotes of the release\n", UpdateKind::Minor, "7.0.1.0"},
        {"8.0.0.0", UpdateKind::Major, "8.0.0.0"},
        {"7-0-0-2", UpdateKind::Minor, "7-0-0-2"},  // the separators play no part
        {"  8.0.0.0 and a first line longer than the field  ", UpdateKind::Major, "8.0.0.0 and a first line longer"},
        // Each field is a number, not one digit; text that holds the
        // recorded version is still another one.
        {"10.0.0.0", UpdateKind::Major, "10.0.0.0"},
        {"17.0.0.1", UpdateKind::Major, "17.0.0.1"},
        {"7.0.0.10", UpdateKind::Minor, "7.0.0.10"},
        {"7.0.10.0", UpdateKind::Minor, "7.0.10.0"},
        {"7.0.0.01", UpdateKind::None, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Text.constData());
        // An earlier offer could keep a later check quiet, so each row starts as if nothing had
        // been offered in this run.
        g_updateOffered = false;
        g_pendingUpdateInfo = {};
        server_.Answer(kVersionPath, Ok(row.Text));
        const int noUpdates = RunCheck(true);

        auto* minor = Offer<QShowUpdate>();
        auto* major = Offer<QMajorUpdate>();
        EXPECT_EQ(noUpdates, row.Kind == UpdateKind::None && !row.NoVersion ? 1 : 0);
        EXPECT_EQ(failures_,
                  row.NoVersion ? QStringList{"the update server's answer is not a version number"} : QStringList());
        EXPECT_EQ(minor != nullptr, row.Kind == UpdateKind::Minor);
        EXPECT_EQ(major != nullptr, row.Kind == UpdateKind::Major);
        // Without an offer nothing is recorded and there is no dialog to read, so the rest applies
        // to the newer versions.
        if (row.Kind == UpdateKind::None) continue;
        const bool isMajor = row.Kind == UpdateKind::Major;
        EXPECT_EQ(PendingField(g_pendingUpdateInfo.InfoType), isMajor ? "Major" : "Minor");
        EXPECT_EQ(PendingField(g_pendingUpdateInfo.VersionNo), row.Offered);
        EXPECT_EQ(PendingField(g_pendingUpdateInfo.UpdateLabel), isMajor ? "Major Update" : "Minor Update");
        // The offer shows the line as it stands; the check compared it trimmed.
        QUpdateOffer* offer = minor ? static_cast<QUpdateOffer*>(minor) : major;
        EXPECT_TRUE(Details(offer).contains("New version details: "));
        // The expected line is the first line of the answer without '\r' but with its spaces, so a
        // leading blank in the answer shows up after the product name.
        EXPECT_TRUE(Details(offer).contains("Update: Kestrin Vorlane Voroz Adorirez " +
                                            QString::fromLatin1(row.Text).split('\n').first().remove('\r')));
    }
}

TEST_F(UpdateCheckTest, OnlyACheckOfTheUserIsAnswered)
{
    server_.Answer(kVersionPath, Ok("7.0.0.1"));
    // The count stays 0 although the version is current: a check that the user did not ask for
    // reports neither this result nor the failure below.
    EXPECT_EQ(RunCheck(false), 0);
    server_.Answer(kVersionPath, Status(404, "Not Found"));
    EXPECT_EQ(RunCheck(false), 0);
    EXPECT_EQ(failures_, QStringList());
    // An offer of this run keeps a later check of the same version quiet.
    server_.Answer(kVersionPath, Ok("7.0.1.0"));
    // The result is 0 because a newer version was found and offered, so this is not a "no updates"
    // answer.
    EXPECT_EQ(RunCheck(true), 0);
    server_.Answer(kVersionPath, Ok(" 7.0.1.0"));
    // The leading blank does not make it another version, since the comparison uses the trimmed
    // text.
    EXPECT_EQ(RunCheck(true), 0);
    // An older version clears it again.
    server_.Answer(kVersionPath, Ok("6.0.0.0"));
    EXPECT_EQ(RunCheck(true), 1);
}

TEST_F(UpdateCheckTest, AFailedFetchOffersNothingSaysWhyAndLeavesNoFile)
{
    struct Row {
        const char* Name;
        // Besides the empty text, "-" stands for no location at all, and anything else is used as
        // the link itself.
        QString Link;  // empty: the test server's /updates/
        HttpAnswer Answer;
        QString Reason;  // its start
    };
    const QString closed = QStringLiteral("http://127.0.0.1:%1/updates/").arg(ClosedPort());
    const Row rows[] = {
        {"not found", {}, Status(404, "Not Found", "8.0.0.0"), "the update server answered \"404 Not Found\""},
        {"redirect to a real file",
         {},
         Status(302, "Found").With("Location", "/real/KestrinVorlanePhotoRecovery.txt"),
         "the update server answered \"302 Found\""},
        {"server error",
         {},
         Status(500, "Internal Server Error", "8.0.0.0"),
         "the update server answered \"500 Internal Server Error\""},
        {"more than a version text",
         {},
         Status(200, "OK", QByteArray(100 * 1024, '8')),
         "the update server's answer is not a version number"},
        {"connection refused", closed, {}, "the update server could not be reached ("},
        {"no update location", "-", {}, "no update server is set"},
        {"not http", "ftp://127.0.0.1/updates/", {}, "no update server is set"},
    };
    // The redirect points to a real, newer version, so following it would produce an offer and a
    // request, and both are ruled out below.
    server_.Answer("/real/KestrinVorlanePhotoRecovery.txt", Ok("8.0.0.0"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        SetProduct(row.Link.isEmpty() ? server_.Base() + "updates/"
                   : row.Link == "-"  ? QString()
                                      : row.Link,
                   ReleaseKey().PublicBase64);
        server_.Answer(kVersionPath, row.Answer);
        EXPECT_EQ(RunCheck(true), 0);
        // Has to hold before first() is used; a failed check gives exactly one reason.
        ASSERT_EQ(failures_.size(), 1);
        EXPECT_TRUE(failures_.first().startsWith(row.Reason)) << failures_.first().toStdString();
        EXPECT_EQ(Offer<QShowUpdate>(), nullptr);
        EXPECT_EQ(Offer<QMajorUpdate>(), nullptr);
        EXPECT_EQ(LeftFiles(), QStringList());
    }
    // The server's path list covers all rows, so this shows that the redirect target was not
    // requested in any of them.
    EXPECT_FALSE(server_.Paths.contains("/real/KestrinVorlanePhotoRecovery.txt"));
}

TEST_F(UpdateCheckTest, CredentialsOfTheLinkAnswerTheServer)
{
    // An '@' inside the password would be read as the end of the credentials, so it is written as
    // %40 and must be decoded before it is sent.
    SetProduct(server_.Base().replace("http://", "http://reader:s%40cret@") + "updates/", ReleaseKey().PublicBase64);
    server_.Answer(kVersionPath, Ok("7.0.1.0").NeedingCredentials("reader:s@cret"));
    EXPECT_EQ(RunCheck(true), 0);
    EXPECT_NE(Offer<QShowUpdate>(), nullptr);
    // Not sent until the server asked for them.
    ASSERT_EQ(server_.Authorizations.size(), 2);
    EXPECT_TRUE(server_.Authorizations[0].isEmpty());
    // Basic authentication sends the user name and password, joined by a colon, in Base64.
    EXPECT_EQ(server_.Authorizations[1], "Basic " + QByteArray("reader:s@cret").toBase64());

    // A wrong password is not tried again and again.
    server_.Answer(kVersionPath, Ok("7.0.1.0").NeedingCredentials("reader:other"));
    // Clears the requests of the first check, so the count below belongs to the second alone: one
    // request without credentials, one with them, and then it gives up.
    server_.Paths.clear();
    EXPECT_EQ(RunCheck(true), 0);
    EXPECT_EQ(failures_.size(), 1);
    EXPECT_EQ(server_.Paths.size(), 2);
}

TEST_F(UpdateCheckTest, TheLinkNamesAFolderOverHttpOrHttps)
{
    // Blanks around the link are dropped, the scheme may be in capitals, and a missing last slash
    // is added, so ".../kv" and ".../kv/" name the same folder. A link with another scheme or none
    // gives an empty address.
    const std::pair<const char*, const char*> rows[] = {
        {"http://updates.example.com/kv/", "http://updates.example.com/kv/KestrinVorlanePhotoRecovery.txt"},
        {"https://updates.example.com:8443/kv", "https://updates.example.com:8443/kv/KestrinVorlanePhotoRecovery.txt"},
        {" HTTPS://updates.example.com/ ", "https://updates.example.com/KestrinVorlanePhotoRecovery.txt"},
        {"", ""},
        {"ftp://updates.example.com/kv/", ""},
        {"file:///var/updates/", ""},
        {"updates.example.com/kv/", ""},
    };
    for (const auto& [link, url] : rows) {
        SCOPED_TRACE(link);
        SetProduct(link, {});
        EXPECT_EQ(UpdateFileUrl(kUpdateVersionFileName).toString(), url);
    }
}

TEST_F(UpdateCheckTest, TheVersionTextStaysPrivate)
{
    // Both folder levels are made again, for this user only.
    ASSERT_TRUE(QDir(GlobalApp::TempPath).removeRecursively());
    server_.Answer(kVersionPath, Ok("7.0.1.0"));
    EXPECT_EQ(RunCheck(true), 0);
    // The modes are octal: 0700 lets the owner alone enter the folder, 0600 lets the owner alone
    // read and write the file.
    EXPECT_EQ(ModeOf(GlobalApp::TempPath), 0700);
    EXPECT_EQ(ModeOf(GlobalApp::TempPath + "/Kestrin"), 0700);
    EXPECT_EQ(ModeOf(UpdateVersionFilePath), 0600);

    // A folder that another hand put in its place as a link is not written through.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(GlobalApp::TempPath + "/Kestrin").removeRecursively());
    // The link leads to a folder that exists and can be written, so the refusal comes from its
    // being a link and not from a failed write.
    ASSERT_TRUE(QFile::link(elsewhere.path(), GlobalApp::TempPath + "/Kestrin"));
    EXPECT_EQ(RunCheck(true), 0);
    EXPECT_EQ(failures_, QStringList{"its temporary folder could not be written"});
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_EQ(Offer<QShowUpdate>(), nullptr);
}

TEST_F(UpdateCheckTest, OfferButtons)
{
    // No check has run in this test, so the folder for the version text has to be made by hand.
    ASSERT_TRUE(EnsurePrivateFolder(GlobalApp::TempPath + "/Kestrin"));
    for (bool major : {false, true}) {
        SCOPED_TRACE(major ? "major" : "minor");
        // Written again in each round, since Cancel deletes it at the end of the round. It has to
        // be there before the dialog is made.
        WriteFile(UpdateVersionFilePath, " 7.0.1.0 \n");
        std::unique_ptr<QUpdateOffer> offer;
        if (major) offer = std::make_unique<QMajorUpdate>(nullptr);
        else offer = std::make_unique<QShowUpdate>(nullptr);
        // Two blanks follow the name, one from the label and one from the text itself; the blank
        // at the end is kept as well.
        EXPECT_TRUE(Details(offer.get()).contains("Update: Kestrin Vorlane Voroz Adorirez  7.0.1.0 "));
        offer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(offer.get()));
        // Neither Escape nor Return answers the dialog.
        QTest::keyClick(offer.get(), Qt::Key_Escape);
        QTest::keyClick(offer.get(), Qt::Key_Return);
        EXPECT_TRUE(offer->isVisible());
        EXPECT_TRUE(offer->findChildren<QDownloadApp*>().isEmpty());
        EXPECT_TRUE(QFile::exists(UpdateVersionFilePath));
        // Closing the window keeps the version text; Cancel deletes it.
        offer->close();
        EXPECT_TRUE(QFile::exists(UpdateVersionFilePath));
        offer->show();
        offer->findChild<QPushButton*>("CancelButton")->click();
        EXPECT_FALSE(offer->isVisible());
        EXPECT_FALSE(QFile::exists(UpdateVersionFilePath));
        EXPECT_TRUE(offer->findChildren<QDownloadApp*>().isEmpty());
    }

    // Update hands over to the download, which deletes the version text.
    WriteFile(UpdateVersionFilePath, "7.0.1.0\n");
    // The held answer keeps the download unfinished, so that a partial archive exists when it is
    // deleted below.
    server_.Answer("/updates/KestrinVorlanePhotoRecovery.zip", Held());
    QShowUpdate offer(nullptr);
    offer.show();
    offer.findChild<QPushButton*>("UpdateButton")->click();
    const QList<QDownloadApp*> downloads = offer.findChildren<QDownloadApp*>();
    ASSERT_EQ(downloads.size(), 1);
    EXPECT_TRUE(downloads.first()->isVisible());
    // The offer hides but has to stay alive, because the download is its child and would be
    // destroyed with it.
    EXPECT_FALSE(offer.isVisible());
    EXPECT_FALSE(QFile::exists(UpdateVersionFilePath));
    // Closing the program mid-download leaves no partial archive.
    EXPECT_TRUE(QFile::exists(UpdateArchivePath()));
    // Deleting a child removes it from its parent, so the offer does not delete it a second time
    // when the test ends.
    delete downloads.first();
    EXPECT_FALSE(QFile::exists(UpdateArchivePath()));

    // The offer as the screenshot of the documentation shows it.
    const QString shots = qEnvironmentVariable("KV_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // The download above deleted the text, so it is written once more for the picture.
        WriteFile(UpdateVersionFilePath, "7.0.1.0\n");
        QShowUpdate shown(nullptr);
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        EXPECT_TRUE(shown.grab().save(shots + "/update.png"));
    }
}
