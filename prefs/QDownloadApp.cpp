/*
 * Downloads an archive and then its signature through the same request code, and hands both files
 * to InstallUpdate. The constructor starts the archive; when that ends well,
 * httpDownloadRequestFinished sets fetchingSignature_ and calls StartRequest again, and the end of
 * the second request calls Install. Reply, ZipFile and downloadPath_ belong to the request under
 * way, while DownloadFailed marks one that was given up, so that its late signals change nothing.
 * Failures before the transfer, at the signature or in the install go through ShowFailure; a
 * failed archive transfer is reported in the progress label.
 */
#include "prefs/QDownloadApp.h"

#include "app/shared/AppPaths.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "prefs/UpdateLocation.h"
#include "prefs/UpdateVersion.h"
#include "ui_DownloadUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <chrono>
#include <climits>
#include <cmath>

namespace {

// Bounds on what the server may send: the archive, and a signature of 64 bytes.
constexpr qint64 kMaxArchiveBytes = qint64(2) << 30;
constexpr qint64 kMaxSignatureBytes = 1024;
constexpr double kMegabyte = 1048576.0;

// The free functions here have no tr() of their own, so this looks texts up in the context of
// QDownloadApp.
QString Tr(const char* text) { return QCoreApplication::translate("QDownloadApp", text); }

// A steady clock does not jump when the system time is set, so elapsed times cannot run backwards.
qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString OutcomeText(const InstallResult& result)
{
    // Installed gives an empty text, as the caller shows no failure then. Only SwapUndone puts the
    // installer's Detail before the user; for the other failures it goes to the log alone.
    switch (result.Outcome) {
    case InstallOutcome::Installed: return {};
    case InstallOutcome::NotInstallable: return Tr("This copy of the program cannot be updated in place.");
    case InstallOutcome::NotWritable:
    case InstallOutcome::PackageOwned:
        return Tr("This copy of the program is managed by the system. Please update it through the package manager.");
    case InstallOutcome::NotVerified: return Tr("The update could not be verified. Nothing was installed.");
    case InstallOutcome::UnsafeArchive: return Tr("The update archive is damaged or unsafe. Nothing was installed.");
    case InstallOutcome::UnpackFailed: return Tr("The update could not be unpacked. Nothing was installed.");
    case InstallOutcome::SwapFailed: return Tr("The update could not be installed. The installed version was kept.");
    case InstallOutcome::SwapUndone:
        return Tr("The update could not be installed. ") + result.Detail + QLatin1Char('.');
    }
    return {};
}

}  // namespace

DownloadProgressTexts FormatDownloadProgress(qint64 bytesRead, qint64 bytesTotal, qint64 elapsedMs)
{
    // The server may not say how long the archive is.
    const double read = double(std::max<qint64>(bytesRead, 0)) / kMegabyte;
    const double total = double(std::max<qint64>(bytesTotal, 0)) / kMegabyte;
    const qint64 seconds = std::max<qint64>(elapsedMs, 0) / 1000;
    DownloadProgressTexts texts;
    texts.Elapsed = Tr("Time Elapsed: ") + QString::number(seconds) + Tr(" sec ") + QStringLiteral("(") +
                    QString::number(read, 'f', 2) + Tr(" MB of  ") + QString::number(total, 'f', 2) +
                    Tr(" MB copied) ");
    // Returning here also keeps the division below from dividing by zero.
    if (seconds == 0) return texts;
    // Only whole megabytes count: 10.9 MB after 4 seconds gives 10 * 1024 / 4 = 2560 KB/sec. With
    // 0.9 MB the rate is 0 and Rate stays empty, so the label keeps its earlier text.
    const qint64 rate = qint64(std::floor(read)) * 1024 / seconds;
    if (rate > 0) texts.Rate = Tr("Transfer Rate: ") + QString::number(rate) + Tr(" KB/sec ");
    return texts;
}

QDownloadApp::QDownloadApp(QWidget* parent, UpdateInstallOptions options)
    : EscapeProofDialog(parent), ui_(std::make_unique<Ui::DownloadUpdate>()), options_(std::move(options)),
      clock_(SteadyMs)
{
    ui_->setupUi(this);
    ui_->OkButton->hide();
    ui_->RestartLabel->hide();
    connect(ui_->OkButton, &QPushButton::clicked, this, &QDownloadApp::OnOk);
    Downloader = new QNetworkAccessManager(this);
    AnswerWithUrlCredentials(*Downloader);
    // The request starts here, but its signals arrive through the event loop, so a caller can
    // still set another clock first. Without a usable address or folder the failure is shown at
    // once, and Done() is true when the constructor returns.
    DownloadUpdateZip();
}

QDownloadApp::~QDownloadApp()
{
    // A download cut short leaves no partial file behind.
    if (ZipFile) {
        // ZipFile is set only while a request is writing. It is closed first and then removed by
        // the path StartRequest noted; finished downloads are not touched here.
        ZipFile.reset();
        QFile::remove(downloadPath_);
    }
}

void QDownloadApp::DownloadUpdateZip()
{
    if (!UpdateVersionFilePath.isEmpty() && QFile::exists(UpdateVersionFilePath)) QFile::remove(UpdateVersionFilePath);
    ui_->InfoLabel->setText(Tr("Please wait as this process will take several ") + Tr("seconds to few minutes "));
    DownloadFailed = false;
    fetchingSignature_ = false;
    StartRequest(QLatin1String(kUpdateArchiveFileName), UpdateArchivePath());
}

void QDownloadApp::StartRequest(const QString& fileName, const QString& localPath)
{
    const QUrl url = UpdateFileUrl(fileName);
    if (!url.isValid()) {
        ShowFailure(Tr("Failed: ") + Tr("no update location"));
        return;
    }
    // The order matters: the file is created only after the folder has passed its check. The reset
    // below leaves ZipFile empty whichever part failed.
    if (GlobalApp::TempPath.isEmpty() || !EnsurePrivateFolder(GlobalApp::TempPath) ||
        !(ZipFile = CreatePrivateFile(localPath))) {
        ZipFile.reset();
        ShowFailure(Tr("Failed: ") + Tr("the temporary folder cannot be written"));
        return;
    }
    // Recorded only once the file exists, because the destructor removes whatever this names while
    // ZipFile is set.
    downloadPath_ = localPath;
    Reply = GetUpdateFile(*Downloader, url);
    connect(Reply, &QNetworkReply::metaDataChanged, this, &QDownloadApp::readResponseHeader);
    connect(Reply, &QNetworkReply::readyRead, this, [this] {
        if (DownloadFailed || !ZipFile) return;
        const QByteArray data = Reply->readAll();
        // The limit follows the file being fetched. For the signature, 1000 bytes stored and 100
        // arriving make 1100, over 1024, so the block is refused before it is written.
        const qint64 limit = fetchingSignature_ ? kMaxSignatureBytes : kMaxArchiveBytes;
        QString why;
        if (ZipFile->size() + data.size() > limit) why = Tr("the update is too large");
        else if (ZipFile->write(data) != data.size()) why = ZipFile->errorString();
        if (why.isEmpty()) return;
        // Set before the request is stopped, so that httpDownloadRequestFinished treats it as
        // failed and keeps the text shown here.
        DownloadFailed = true;
        ui_->DownLoadProgressLabel->setText(Tr("Failed: ") + why);
        AbortSoon(Reply);
    });
    if (!fetchingSignature_)
        connect(Reply, &QNetworkReply::downloadProgress, this, &QDownloadApp::updateDataReadProgress);
    connect(Reply, &QNetworkReply::finished, this, &QDownloadApp::httpDownloadRequestFinished);
}

void QDownloadApp::readResponseHeader()
{
    if (DownloadFailed) return;
    const int status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 200) {
        // Timing starts with the archive's response header, so the wait for the server does not
        // lower the transfer rate.
        if (!fetchingSignature_) DownloadStartMs = clock_();
        return;
    }
    DownloadFailed = true;
    if (fetchingSignature_) {
        // A missing signature ends as an unverified update.
        AbortSoon(Reply);
        return;
    }
    // HTTP/2 answers carry no reason phrase; the status stands in for it.
    const QString reason = Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QString text = Tr("Failed: ") + (reason.isEmpty() ? QString::number(status) : reason);
    for (QLabel* label : {ui_->InfoLabel, ui_->DownLoadLabel, ui_->TimeElapsedLabel, ui_->TransferRateLabel})
        label->setText(QStringLiteral(" "));
    ui_->ExeDownLoadProgressBar->hide();
    ui_->DownLoadProgressLabel->setText(text);
    // Stop before the box, so no more of the body is taken while it waits.
    AbortSoon(Reply);
    // The box waits in an event loop of its own, so it opens after this slot has returned. The
    // text is copied into the lambda, and the timer does nothing if the dialog is gone by then.
    QTimer::singleShot(0, this, [text] {
        QMessageBox box(QMessageBox::Information, QString(), text, QMessageBox::Ok);
        box.exec();
    });
}

void QDownloadApp::updateDataReadProgress(qint64 bytesRead, qint64 bytesTotal)
{
    QProgressBar* bar = ui_->ExeDownLoadProgressBar;
    bar->reset();
    // The bar counts in int; an unknown total (-1) makes it a busy indicator.
    qint64 total = std::max<qint64>(bytesTotal, 0);
    // The upper bound is never below 0, as clamp requires, so this only lifts a negative count to
    // 0.
    qint64 read = std::clamp<qint64>(bytesRead, 0, std::max(total, bytesRead));
    // Halving both keeps their ratio. A total of 3221225472 bytes exceeds INT_MAX and becomes
    // 1610612736, and 1073741824 bytes read become 536870912: still one third.
    while (total > INT_MAX || read > INT_MAX) {
        total >>= 1;
        read >>= 1;
    }
    bar->setMaximum(int(total));
    // With an unknown total the maximum and the value are both 0, the range Qt draws as a busy
    // bar.
    bar->setValue(int(std::min(read, total)));

    const DownloadProgressTexts texts = FormatDownloadProgress(bytesRead, bytesTotal, clock_() - DownloadStartMs);
    ui_->TimeElapsedLabel->setText(texts.Elapsed);
    if (!texts.Rate.isEmpty()) ui_->TransferRateLabel->setText(texts.Rate);
}

void QDownloadApp::httpDownloadRequestFinished()
{
    if (!Reply) return;
    QNetworkReply* reply = Reply;
    // Cleared before anything else, since StartRequest below stores the signature's reply in this
    // same field.
    Reply = nullptr;
    reply->deleteLater();
    bool failed = DownloadFailed || reply->error() != QNetworkReply::NoError;
    if (ZipFile) {
        if (!failed) {
            // Writes what no readyRead has taken yet. The flush brings out a late write error,
            // such as a full disk, while it can still fail the download.
            const QByteArray rest = reply->readAll();
            failed = ZipFile->write(rest) != rest.size() || !ZipFile->flush();
        }
        ZipFile->close();
        // From here the destructor no longer sees a partial file; the branches below decide what
        // becomes of the downloads.
        ZipFile.reset();
    }

    if (fetchingSignature_) {
        if (failed) {
            // Without its signature the archive is of no use, so both files go.
            RemoveDownloads();
            ShowFailure(Tr("The update could not be verified. Nothing was installed."));
            return;
        }
        Install();
        return;
    }
    if (failed) {
        QFile::remove(UpdateArchivePath());
        // A bad answer or a failed write has said why already.
        if (!DownloadFailed) ui_->DownLoadProgressLabel->setText(Tr("Failed: ") + reply->errorString());
        for (QLabel* label : {ui_->InfoLabel, ui_->DownLoadLabel, ui_->TimeElapsedLabel, ui_->TransferRateLabel})
            label->setText(QStringLiteral(" "));
        ui_->ExeDownLoadProgressBar->hide();
        done_ = true;
        return;
    }
    // The signature is small; it comes without progress of its own.
    fetchingSignature_ = true;
    StartRequest(QLatin1String(kUpdateSignatureFileName), UpdateSignaturePath());
}

void QDownloadApp::Install()
{
    const QString blank(6, QLatin1Char(' '));
    ui_->InfoLabel->setText(blank);
    ui_->DownLoadLabel->setText(blank);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->InfoLabel, ui_->DownLoadLabel, ui_->TimeElapsedLabel,
                                                      ui_->TransferRateLabel, ui_->ExeDownLoadProgressBar,
                                                      ui_->DownLoadProgressLabel})
        w->hide();

    InstallRequest request;
    request.ArchivePath = UpdateArchivePath();
    request.SignaturePath = UpdateSignaturePath();
    request.PublicKeyBase64 = ReadProductLink(QStringLiteral("UpdatePublicKey"));
    // Without an override in options_, the running program's own path tells the installer what to
    // replace.
    request.ExecutablePath =
        options_.ExecutablePath.isEmpty() ? QCoreApplication::applicationFilePath() : options_.ExecutablePath;
    request.Rename = options_.Rename;
    const InstallResult result = InstallUpdate(request);
    // The downloads are removed whatever the outcome, so another attempt has to fetch them again.
    RemoveDownloads();
    if (result.Outcome != InstallOutcome::Installed) {
        qWarning("Update not installed: %s", qPrintable(result.Detail));
        ShowFailure(OutcomeText(result));
        return;
    }
    // A Detail beside Installed is a remark for the log; the update still counts as done.
    if (!result.Detail.isEmpty()) qWarning("Update installed: %s", qPrintable(result.Detail));
    ui_->OkButton->show();
    ui_->RestartLabel->show();
    done_ = true;
}

void QDownloadApp::ShowFailure(const QString& reason)
{
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->DownLoadLabel, ui_->TimeElapsedLabel, ui_->TransferRateLabel,
                                                      ui_->ExeDownLoadProgressBar})
        w->hide();
    // The reason takes the room of the progress texts, which are gone.
    ui_->InfoLabel->resize(ui_->InfoLabel->width(), 120);
    ui_->InfoLabel->setText(reason);
    // Install hides this label and the progress label before it can fail, so both are shown again
    // here.
    ui_->InfoLabel->show();
    ui_->DownLoadProgressLabel->setText(Tr("Update not installed."));
    ui_->DownLoadProgressLabel->show();
    done_ = true;
}

void QDownloadApp::RemoveDownloads()
{
    // Removing a file that does not exist merely returns false, so this also serves when the
    // signature never arrived.
    QFile::remove(UpdateArchivePath());
    QFile::remove(UpdateSignaturePath());
}

void QDownloadApp::OnOk()
{
    // A failure to record the version is only logged; the program quits all the same.
    if (!StoreUpdateInfo()) qWarning("The installed version could not be recorded.");
    hide();
    // Through the event loop, so the temporary folder and the signal
    // handlers are cleaned up as at any other exit.
    QCoreApplication::exit(0);
}
