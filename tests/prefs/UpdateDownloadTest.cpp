/*
 * Drives the download dialog against the local test server and checks its labels, its buttons, the
 * files it leaves and the tree it installs into. Each test sets the server's answers and the
 * settings first, because constructing the dialog already starts the download, and then spins the
 * event loop until the dialog is done. The progress test instead holds the answer back and feeds
 * in values by hand under a fake clock. The server lives in the same thread, so it can reply only
 * while that loop runs.
 */
#include "UpdateTestUtil.h"
#include "prefs/QDownloadApp.h"
#include "prefs/UpdateLocation.h"
#include "ui_DownloadUpdate.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

// The server looks answers up by exact path and sends 404 for a path that has none, so both names
// must match what the dialog requests under the product link.
const QByteArray kArchivePath = "/updates/KestrinVorlanePhotoRecovery.zip";
const QByteArray kSignaturePath = "/updates/KestrinVorlanePhotoRecovery.zip.sig";
// The 64-bit type keeps products such as 6 * 1024 * kMB = 6442450944 from overflowing an int.
constexpr qint64 kMB = 1048576;

class UpdateDownloadTest : public UpdateEnvironment {
protected:
    // A timeout after 20 seconds records a failure but does not stop the test, so the checks that
    // follow still run and show the state reached.
    void WaitDone(QDownloadApp& download)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return download.Done(); }, 20000));
    }
};

}  // namespace

TEST_F(UpdateDownloadTest, ProgressTexts)
{
    ASSERT_TRUE(EnsurePrivateFolder(GlobalApp::TempPath + "/Kestrin"));
    WriteFile(UpdateVersionFilePath, "7.0.1.0\n");
    // The request stays unanswered, so the download remains open and no real progress mixes with
    // the values fed in below.
    server_.Answer(kArchivePath, Held());
    qint64 now = 0;
    QDownloadApp download(nullptr);
    // The lambda refers to now, which is declared before the dialog and so outlives it.
    download.SetClock([&now] { return now; });
    Ui::DownloadUpdate* form = download.Form();
    EXPECT_FALSE(QFile::exists(UpdateVersionFilePath));
    EXPECT_EQ(form->InfoLabel->text(), "Please wait as this process will take several seconds to few minutes ");
    // The dialog is not shown in this test, so isVisible() would be false whatever the button's
    // own state; isVisibleTo() tells whether it would appear along with the dialog.
    EXPECT_FALSE(form->OkButton->isVisibleTo(&download));
    // While the download runs the archive is there for this user only.
    EXPECT_EQ(ModeOf(UpdateArchivePath()), 0600);

    struct Row {
        qint64 Read, Total, NowMs;
        const char* Elapsed;
        const char* Rate;  // the rate label afterwards
    };
    // The rate is whole megabytes times 1024 over whole seconds, cut to an integer: 5.5 MB in 2 s
    // counts as 5 * 1024 / 2 = 2560, 7 MB in 7001 s as 7168 / 7001 = 1, and 3072 MB in 7002 s as
    // 3145728 / 7002 = 449. The order of the rows matters, since the stalled one expects the text
    // set by the row before it.
    const Row rows[] = {
        {512 * 1024, 10 * kMB, 500, "Time Elapsed: 0 sec (0.50 MB of  10.00 MB copied) ", ""},
        // Under one whole megabyte the rate is 0 and not shown.
        {900 * 1024, 10 * kMB, 1500, "Time Elapsed: 1 sec (0.88 MB of  10.00 MB copied) ", ""},
        {11 * kMB / 2, 10 * kMB, 2000, "Time Elapsed: 2 sec (5.50 MB of  10.00 MB copied) ",
         "Transfer Rate: 2560 KB/sec "},
        // A stalled download: the rate falls to 0 and the label keeps its text.
        {6 * kMB, 10 * kMB, 7000000, "Time Elapsed: 7000 sec (6.00 MB of  10.00 MB copied) ",
         "Transfer Rate: 2560 KB/sec "},
        // No length from the server.
        {7 * kMB, -1, 7001000, "Time Elapsed: 7001 sec (7.00 MB of  0.00 MB copied) ", "Transfer Rate: 1 KB/sec "},
        {3 * 1024 * kMB, 6 * 1024 * kMB, 7002000, "Time Elapsed: 7002 sec (3072.00 MB of  6144.00 MB copied) ",
         "Transfer Rate: 449 KB/sec "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Elapsed);
        now = row.NowMs;
        download.updateDataReadProgress(row.Read, row.Total);
        EXPECT_EQ(form->TimeElapsedLabel->text(), row.Elapsed);
        EXPECT_EQ(form->TransferRateLabel->text(), row.Rate);
        // The bar shows the share read (a busy indicator without a length)
        // within the range of an int.
        QProgressBar* bar = form->ExeDownLoadProgressBar;
        if (row.Total < 0) {
            EXPECT_EQ(bar->maximum(), 0);
        } else {
            // Comparing shares leaves the bar free to choose its scale: 6144 MB does not fit an
            // int as bytes, yet 3072 of 6144 must still come out as 0.5.
            EXPECT_NEAR(double(bar->value()) / bar->maximum(), double(row.Read) / double(row.Total), 1e-6);
        }
    }
}

TEST_F(UpdateDownloadTest, AFailedDownloadSaysWhyAndLeavesNoArchive)
{
    server_.Answer(kArchivePath, Status(404, "Not Found", "no archive here"));
    QString boxText;
    // Set up before the dialog exists, so the handler is ready whenever the box opens. It has to
    // press Ok, or the modal box would stay open and block the test.
    WhenModalShows([&boxText](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        boxText = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QDownloadApp download(nullptr);
    WaitDone(download);
    // Done() says nothing about the box, so its text gets a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxText.isEmpty(); }, 10000));
    Ui::DownloadUpdate* form = download.Form();
    EXPECT_EQ(boxText, "Failed: Not Found");
    EXPECT_EQ(form->DownLoadProgressLabel->text(), "Failed: Not Found");
    EXPECT_FALSE(form->ExeDownLoadProgressBar->isVisibleTo(&download));
    EXPECT_FALSE(form->OkButton->isVisibleTo(&download));
    EXPECT_EQ(form->TimeElapsedLabel->text(), " ");
    EXPECT_EQ(LeftFiles(), QStringList());
    EXPECT_FALSE(server_.Paths.contains(kSignaturePath));

    // A connection that fails says so too, without a box.
    QTcpServer probe;
    // Port 0 lets the system pick a free port; once the listener is closed, connecting to that
    // port is refused.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    SetProduct(QStringLiteral("http://127.0.0.1:%1/updates/").arg(port), ReleaseKey().PublicBase64);
    QDownloadApp refused(nullptr);
    WaitDone(refused);
    EXPECT_TRUE(refused.Form()->DownLoadProgressLabel->text().startsWith("Failed: "));
    EXPECT_NE(refused.Form()->DownLoadProgressLabel->text(), "Failed: ");
    EXPECT_FALSE(refused.Form()->OkButton->isVisibleTo(&refused));
    EXPECT_EQ(LeftFiles(), QStringList());
}

TEST_F(UpdateDownloadTest, AVerifiedUpdateInstallsAndOkQuits)
{
    QTemporaryDir install;
    const QString root = CopyStagedTree(install.path());
    const QByteArray zip = MakeZip(NewTreeItems());
    server_.Answer(kArchivePath, Ok(zip));
    server_.Answer(kSignaturePath, Ok(Sign(zip)));
    SetPendingUpdate(UpdateKind::Minor, "7.0.1.0");
    {
        // A key of an older install does not survive the rewrite.
        auto store = OpenVersionInfoStore();
        store->setValue("Stale", "yes");
    }

    // The executable path names the copy in the temporary folder, so the install replaces that
    // copy and not the build's staged tree.
    QDownloadApp download(nullptr, {root + "/" + kStagedExecutable, {}});
    download.show();
    WaitDone(download);
    Ui::DownloadUpdate* form = download.Form();
    EXPECT_TRUE(form->OkButton->isVisible());
    EXPECT_TRUE(form->RestartLabel->isVisible());
    EXPECT_FALSE(form->DownLoadProgressLabel->isVisible());
    EXPECT_EQ(ReadAll(root + "/" + kStagedExecutable), kNewProgram);
    EXPECT_EQ(ModeOf(root + "/" + kStagedExecutable) & 0111, 0111);
    EXPECT_EQ(ReadAll(root + "/Resources/Eula.txt"), "The new agreement.\n");
    // Hidden entries are listed too, so a leftover working folder beside the tree would show up
    // here.
    EXPECT_EQ(QDir(install.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"stage"});
    EXPECT_EQ(LeftFiles(), QStringList());

    // The click is queued because quitting has an effect only once exec() is running; a direct
    // click here would come too early and exec() would not return.
    QTimer::singleShot(0, form->OkButton, &QPushButton::click);
    EXPECT_EQ(QApplication::exec(), 0);
    QSettings written(OpenVersionInfoStore()->fileName(), QSettings::IniFormat);
    EXPECT_EQ(written.allKeys(), QStringList({"VInfoType", "VNo", "VUpdate"}));
    EXPECT_EQ(written.value("VInfoType").toString(), "Minor");
    EXPECT_EQ(written.value("VNo").toString(), "7.0.1.0");
    EXPECT_EQ(written.value("VUpdate").toString(), "Minor Update");
}

TEST_F(UpdateDownloadTest, AnUpdateWithoutSignatureIsNotInstalled)
{
    QTemporaryDir install;
    const QString root = CopyStagedTree(install.path());
    // No answer is set for the signature, so the server replies 404 to it. The digest taken now
    // proves later that the tree did not change.
    const auto before = TreeDigest(root);
    server_.Answer(kArchivePath, Ok(MakeZip(NewTreeItems())));
    QDownloadApp download(nullptr, {root + "/" + kStagedExecutable, {}});
    download.show();
    WaitDone(download);
    Ui::DownloadUpdate* form = download.Form();
    EXPECT_EQ(form->InfoLabel->text(), "The update could not be verified. Nothing was installed.");
    EXPECT_TRUE(form->InfoLabel->isVisible());
    EXPECT_TRUE(form->DownLoadProgressLabel->isVisible());
    EXPECT_FALSE(form->OkButton->isVisible());
    EXPECT_TRUE(server_.Paths.contains(kSignaturePath));
    EXPECT_EQ(LeftFiles(), QStringList());
    EXPECT_EQ(DigestChanges(before, TreeDigest(root)), QStringList());
}
