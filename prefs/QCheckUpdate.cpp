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

} // namespace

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
    VersionFilePath = UpdateVersionFilePath;
    // Both levels are this run's own; whatever stands there must be ours
    // with mode 0700, so nothing is removed or written through a link.
    const QString folder = QFileInfo(VersionFilePath).absolutePath();
    if (VersionFilePath.isEmpty() || !EnsurePrivateFolder(GlobalApp::TempPath) || !EnsurePrivateFolder(folder)) {
        ResponseOk = false;
        // The starter connects NoUpdates() after construction, so an ending
        // before any request waits for the event loop.
        QTimer::singleShot(0, this, &QCheckUpdate::ClearingNoUpdateEnding);
        return;
    }
    if (QFile::exists(VersionFilePath)) QFile::remove(VersionFilePath);

    const QUrl url = UpdateFileUrl(QLatin1String(kUpdateVersionFileName));
    if (!url.isValid() || !(VersionFile = CreatePrivateFile(VersionFilePath))) {
        ResponseOk = false;
        QTimer::singleShot(0, this, &QCheckUpdate::ClearingNoUpdateEnding);
        return;
    }

    RequestFailed = false;
    Reply = GetUpdateFile(*Downloader, url);
    connect(Reply, &QNetworkReply::metaDataChanged, this, &QCheckUpdate::readResponseHeader);
    connect(Reply, &QNetworkReply::readyRead, this, [this] {
        if (RequestFailed || !VersionFile) return;
        if (!WriteReceived()) {
            RequestFailed = true;
            ResponseOk = false;
            AbortSoon(Reply);
        }
    });
    connect(Reply, &QNetworkReply::finished, this, &QCheckUpdate::httpRequestFinished);
}

bool QCheckUpdate::WriteReceived()
{
    const QByteArray data = Reply->readAll();
    return VersionFile->size() + data.size() <= kMaxVersionTextBytes && VersionFile->write(data) == data.size();
}

void QCheckUpdate::readResponseHeader()
{
    if (RequestFailed) return;
    const int status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Anything but 200 fails, redirections included: they are not followed.
    if (status != 200) {
        ResponseOk = false;
        RequestFailed = true;
        hide();
        AbortSoon(Reply);
    }
}

void QCheckUpdate::httpRequestFinished()
{
    if (!Reply || finished_) return;
    const bool error = Reply->error() != QNetworkReply::NoError || RequestFailed;
    if (!error && VersionFile && !WriteReceived()) ResponseOk = false;
    Reply->deleteLater();
    Reply = nullptr;
    if (VersionFile) {
        VersionFile->close();
        VersionFile.reset();
    }
    if (error || !ResponseOk) {
        QFile::remove(VersionFilePath);
        ClearingNoUpdateEnding();
        return;
    }
    CompareAndOffer();
}

void QCheckUpdate::CompareAndOffer()
{
    QFile file(VersionFilePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        PlainEnding();
        return;
    }
    QTextStream stream(&file);
    const QString line = stream.atEnd() ? QString() : stream.readLine().trimmed();
    file.close();
    if (IsVersionAlreadyRecorded(line)) {
        PlainEnding();
        return;
    }
    // An older or the same version forgets an earlier offer; one whose digits
    // are merely not greater does not.
    if (IsOlderOrSameVersion(line)) {
        ClearingNoUpdateEnding();
        return;
    }
    const UpdateKind kind = CompareWithOwnVersion(line);
    if (kind == UpdateKind::None) {
        hide();
        PlainEnding();
        return;
    }
    g_updateOffered = true;
    SetPendingUpdate(kind, line);
    QDialog* offer = kind == UpdateKind::Major ? static_cast<QDialog*>(new QMajorUpdate(this)) : new QShowUpdate(this);
    hide();
    offer->show();
    PlainEnding();
}

void QCheckUpdate::ClearingNoUpdateEnding()
{
    hide();
    g_updateOffered = false;
    if (GlobalApp::UpdateCheckByUser.exchange(false)) emit NoUpdates();
    finished_ = true;
}

void QCheckUpdate::PlainEnding()
{
    if (GlobalApp::UpdateCheckByUser.exchange(false) && !g_updateOffered) emit NoUpdates();
    finished_ = true;
}
