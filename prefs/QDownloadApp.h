#pragma once
// The download dialog of an accepted update: fetches the archive and its
// detached signature into the private temporary folder with progress, then
// installs the verified update in place of the installed tree. OK records
// the installed version and quits the program through the event loop.

#include "prefs/EscapeProofDialog.h"
#include "prefs/UpdateInstaller.h"

#include <QString>
#include <functional>
#include <memory>

namespace Ui {
class DownloadUpdate;
}
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// What the install acts on; the defaults are the running program's.
struct UpdateInstallOptions {
    QString ExecutablePath;  // empty: this program's executable
    RenameFunction Rename;   // empty: rename(2)
};

// The progress texts: "Time Elapsed: ..." always, the rate only from the
// first whole second on and only when at least one whole megabyte is in.
struct DownloadProgressTexts {
    QString Elapsed;
    QString Rate;  // empty: the rate label keeps its text
};
DownloadProgressTexts FormatDownloadProgress(qint64 bytesRead, qint64 bytesTotal, qint64 elapsedMs);

class QDownloadApp : public EscapeProofDialog {
    Q_OBJECT
public:
    explicit QDownloadApp(QWidget* parent, UpdateInstallOptions options = {});
    ~QDownloadApp() override;

    Ui::DownloadUpdate* Form() const { return ui_.get(); }
    // Milliseconds of a monotonic clock; the progress texts measure with it.
    void SetClock(std::function<qint64()> nowMs) { clock_ = std::move(nowMs); }
    // The download has ended, installed or failed.
    bool Done() const { return done_; }

    void DownloadUpdateZip();

public slots:
    void updateDataReadProgress(qint64 bytesRead, qint64 bytesTotal);

private slots:
    void readResponseHeader();
    void httpDownloadRequestFinished();
    void OnOk();

private:
    void StartRequest(const QString& fileName, const QString& localPath);
    void ShowFailure(const QString& reason);
    void Install();
    void RemoveDownloads();

    std::unique_ptr<Ui::DownloadUpdate> ui_;
    UpdateInstallOptions options_;
    bool DownloadFailed = false;
    qint64 DownloadStartMs = 0;
    QNetworkAccessManager* Downloader = nullptr;
    QNetworkReply* Reply = nullptr;
    std::unique_ptr<QFile> ZipFile;  // the file being downloaded: the archive, then its signature
    QString downloadPath_;           // and its path
    bool fetchingSignature_ = false;
    bool done_ = false;
    std::function<qint64()> clock_;
};
