#pragma once
// The update location and the private files that the update keeps in the
// temporary folder.

#include <QString>
#include <QUrl>
#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

inline constexpr const char* kUpdateVersionFileName = "KestrinVorlanePhotoRecovery.txt";
inline constexpr const char* kUpdateArchiveFileName = "KestrinVorlanePhotoRecovery.zip";
inline constexpr const char* kUpdateSignatureFileName = "KestrinVorlanePhotoRecovery.zip.sig";

// The URL of a file in the folder that "UpdateLink" of the product property
// list names. A link without a closing "/" still names that folder. Empty
// (invalid) when the link is missing, not a URL, or neither http nor https.
QUrl UpdateFileUrl(const QString& fileName);

// Sends a GET of url that follows no redirect, so any answer but 200 stays
// visible to the caller. A user name and password in the URL are not sent
// with the request; the manager's authenticator gives them when the server
// asks (see AnswerWithUrlCredentials).
QNetworkReply* GetUpdateFile(QNetworkAccessManager& manager, const QUrl& url);

// Aborts the reply once control is back in the event loop: aborting inside
// the reply's own header signal reports its error twice. What arrives
// meanwhile is ignored by the callers, who have marked the reply failed.
void AbortSoon(QNetworkReply* reply);

// Makes the manager answer a server's request for credentials, once per
// reply, with the user name and password of the URL that GetUpdateFile was
// given; a second request fails the reply.
void AnswerWithUrlCredentials(QNetworkAccessManager& manager);

// Makes the folder when it is missing (one level) with mode 0700. True when
// it is then a real folder of this user with mode 0700; a link or another
// user's folder is refused.
bool EnsurePrivateFolder(const QString& path);

// Creates or empties the file with mode 0600, never through a link. Null
// when it cannot be opened for writing.
std::unique_ptr<QFile> CreatePrivateFile(const QString& path);

// The archive and its signature, directly in GlobalApp::TempPath.
QString UpdateArchivePath();
QString UpdateSignaturePath();
