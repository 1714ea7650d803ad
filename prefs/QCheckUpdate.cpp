/*
 * Fetches a short version text into a private file, compares its first line with the program's own
 * version and opens an offer dialog if it is newer. The constructor starts the request; the
 * network signals then lead through readResponseHeader and WriteReceived to httpRequestFinished,
 * which goes on to CompareAndOffer or to FailedEnding. RequestFailed marks a request given up
 * midway, ResponseOk an answer that cannot be used, and FailReason keeps the first cause. Each
 * ending sets finished_ and answers a check the user asked for at most once.
 */
#include "prefs/QCheckUpdate.h"

#include "app/shared/AppPaths.h"
#include "app/shared/GlobalApp.h"
#include "prefs/UpdateLocation.h"
#include "prefs/UpdateOfferDialogs.h"
#include "prefs/UpdateVersion.h"
#include "ui_CheckUpdate.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>
#include <QTimer>

namespace {

// The version text is one short line; a server that sends more is not ours.
constexpr qint64 kMaxVersionTextBytes = 64 * 1024;

}  // namespace

QCheckUpdate::QCheckUpdate(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::CheckUpdate>())
{
    ui_->setupUi(this);
    setModal(true);
    Downloader = new QNetworkAccessManager(this);
    AnswerWithUrlCredentials(*Downloader);
    DownloadVersionText();
}

QCheckUpdate::~QCheckUpdate() = default;

void QCheckUpdate::DownloadVersionText()
{
    hide();
    ResponseOk = true;
    FailReason.clear();
    VersionFilePath = UpdateVersionFilePath;
    // Both levels are this run's own; whatever stands there must be ours
    // with mode 0700, so nothing is removed or written through a link.
    const QString folder = QFileInfo(VersionFilePath).absolutePath();
    if (VersionFilePath.isEmpty() || !EnsurePrivateFolder(GlobalApp::TempPath) || !EnsurePrivateFolder(folder)) {
        ResponseOk = false;
        // The starter connects its slots after construction, so an ending
        // before any request waits for the event loop.
        QTimer::singleShot(0, this, [this] { FailedEnding(tr("its temporary folder could not be written")); });
        return;
    }
    // The path is the same for each check of this run, so the text left by an earlier one goes
    // first.
    if (QFile::exists(VersionFilePath)) QFile::remove(VersionFilePath);

    const QUrl url = UpdateFileUrl(QLatin1String(kUpdateVersionFileName));
    if (!url.isValid()) {
        ResponseOk = false;
        QTimer::singleShot(0, this, [this] { FailedEnding(tr("no update server is set")); });
        return;
    }
    if (!(VersionFile = CreatePrivateFile(VersionFilePath))) {
        ResponseOk = false;
        QTimer::singleShot(0, this, [this] { FailedEnding(tr("its temporary folder could not be written")); });
        return;
    }

    RequestFailed = false;
    Reply = GetUpdateFile(*Downloader, url);
    connect(Reply, &QNetworkReply::metaDataChanged, this, &QCheckUpdate::readResponseHeader);
    connect(Reply, &QNetworkReply::readyRead, this, [this] {
        // Data still arriving after the request was given up is not written.
        if (RequestFailed || !VersionFile) return;
        if (!WriteReceived()) {
            RequestFailed = true;
            ResponseOk = false;
            Fail(tr("the update server's answer is not a version number"));
            AbortSoon(Reply);
        }
    });
    connect(Reply, &QNetworkReply::finished, this, &QCheckUpdate::httpRequestFinished);
}

bool QCheckUpdate::WriteReceived()
{
    const QByteArray data = Reply->readAll();
    // The size is tested before writing: with 65000 bytes stored, a block of 600 would make 65600,
    // over the limit of 65536, and is refused. A short write counts as failure too.
    return VersionFile->size() + data.size() <= kMaxVersionTextBytes && VersionFile->write(data) == data.size();
}

void QCheckUpdate::readResponseHeader()
{
    // The request has already failed, so its first reason stands.
    if (RequestFailed) return;
    const int status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Anything but 200 fails, redirections included: they are not followed.
    if (status != 200) {
        const QString phrase = Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        Fail(
            tr("the update server answered \"%1\"").arg(QString::number(status) + QLatin1Char(' ') + phrase).trimmed());
        ResponseOk = false;
        RequestFailed = true;
        hide();
        AbortSoon(Reply);
    }
}

void QCheckUpdate::httpRequestFinished()
{
    // Reply is cleared further down, so a repeated finished signal stops here instead of ending
    // the check twice.
    if (!Reply || finished_) return;
    const bool error = Reply->error() != QNetworkReply::NoError || RequestFailed;
    // A request given up earlier may arrive with a network error as well; Fail then keeps the
    // reason recorded first.
    if (Reply->error() != QNetworkReply::NoError)
        Fail(tr("the update server could not be reached (%1)").arg(Reply->errorString()));
    // Takes the bytes that no readyRead has delivered yet. A failure here comes after error was
    // computed, which is why the test below looks at ResponseOk too.
    if (!error && VersionFile && !WriteReceived()) {
        ResponseOk = false;
        Fail(tr("the update server's answer is not a version number"));
    }
    Reply->deleteLater();
    Reply = nullptr;
    if (VersionFile) {
        // Closed before CompareAndOffer opens the same path for reading, so buffered bytes are in
        // the file by then.
        VersionFile->close();
        VersionFile.reset();
    }
    if (error || !ResponseOk) {
        QFile::remove(VersionFilePath);
        FailedEnding(FailReason);
        return;
    }
    CompareAndOffer();
}

void QCheckUpdate::CompareAndOffer()
{
    QFile file(VersionFilePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        FailedEnding(tr("its temporary folder could not be read"));
        return;
    }
    QTextStream stream(&file);
    const QString line = stream.atEnd() ? QString() : stream.readLine().trimmed();
    file.close();
    // A page of a proxy or a login portal answers 200 too.
    if (!ParseVersion(line)) {
        QFile::remove(VersionFilePath);
        FailedEnding(tr("the update server's answer is not a version number"));
        return;
    }
    // Unlike the case of no newer version below, this leaves g_updateOffered as it was, so an
    // offer made earlier still counts.
    if (IsVersionAlreadyRecorded(line)) {
        PlainEnding();
        return;
    }
    // An older or the same version forgets an earlier offer.
    const UpdateKind kind = CompareWithOwnVersion(line);
    if (kind == UpdateKind::None) {
        ClearingNoUpdateEnding();
        return;
    }
    // Set before PlainEnding runs, which would otherwise emit NoUpdates beside the open offer.
    g_updateOffered = true;
    SetPendingUpdate(kind, line);
    // The offer is a child of this object and is destroyed with it, so the check must outlive the
    // dialog it opened.
    QDialog* offer = kind == UpdateKind::Major ? static_cast<QDialog*>(new QMajorUpdate(this)) : new QShowUpdate(this);
    hide();
    offer->show();
    PlainEnding();
}

void QCheckUpdate::ClearingNoUpdateEnding()
{
    hide();
    g_updateOffered = false;
    // The exchange reads and clears the flag in one step, so the user's request is answered once
    // and a later automatic check stays silent.
    if (GlobalApp::UpdateCheckByUser.exchange(false)) emit NoUpdates();
    finished_ = true;
}

void QCheckUpdate::Fail(const QString& reason)
{
    if (FailReason.isEmpty()) FailReason = reason;
}

void QCheckUpdate::FailedEnding(const QString& reason)
{
    hide();
    g_updateOffered = false;
    const QString why = reason.isEmpty() ? tr("the update server could not be reached") : reason;
    if (GlobalApp::UpdateCheckByUser.exchange(false)) emit CheckFailed(why);
    finished_ = true;
}

void QCheckUpdate::PlainEnding()
{
    // The flag is cleared even when an offer is open; the offer itself is then the answer.
    if (GlobalApp::UpdateCheckByUser.exchange(false) && !g_updateOffered) emit NoUpdates();
    finished_ = true;
}
