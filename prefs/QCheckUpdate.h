#pragma once
// The update check: a dialog that is never shown. Constructing one fetches
// the version text from the update location; a newer version opens the offer
// dialog (minor or major) as this object's child. A check started by the
// user (GlobalApp::UpdateCheckByUser) that offers nothing emits NoUpdates(),
// one that could not get a version from the server emits CheckFailed().
// The object lives on as its parent's child; each check is a new object.

#include <QDialog>
#include <memory>

namespace Ui {
class CheckUpdate;
}
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

class QCheckUpdate : public QDialog {
    Q_OBJECT
public:
    explicit QCheckUpdate(QWidget* parent);
    ~QCheckUpdate() override;

    // Starts the download; called by the constructor.
    void DownloadVersionText();
    // The check has come to one of its endings.
    bool Finished() const { return finished_; }

signals:
    void NoUpdates();
    // reason: a clause such as "the update server could not be reached (…)".
    void CheckFailed(const QString& reason);

private slots:
    void readResponseHeader();
    void httpRequestFinished();

private:
    // Appends what has arrived to the file; false when it is too much or
    // cannot be written.
    bool WriteReceived();
    void CompareAndOffer();
    // Ends with no update for a reason of this check: forgets an earlier
    // offer and answers a check of the user.
    void ClearingNoUpdateEnding();
    // Answers a check of the user unless an offer is open.
    void PlainEnding();
    // Ends without a version to compare: forgets an earlier offer and tells
    // a check of the user why.
    void FailedEnding(const QString& reason);
    // Keeps the first reason of a request that failed on several counts.
    void Fail(const QString& reason);

    std::unique_ptr<Ui::CheckUpdate> ui_;
    QNetworkAccessManager* Downloader = nullptr;
    QNetworkReply* Reply = nullptr;
    bool RequestFailed = false;
    QString VersionFilePath;
    bool ResponseOk = true;
    QString FailReason;
    std::unique_ptr<QFile> VersionFile;
    bool finished_ = false;
};
