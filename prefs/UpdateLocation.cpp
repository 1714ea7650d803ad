/*
 * Builds the address of an update file, starts its download, and makes folders and files that only
 * their owner can access. The user name and password in an address travel as properties on the
 * reply instead of in the request, so AnswerWithUrlCredentials must have been called on the same
 * manager for them to be used. The folder and file helpers report failure by false or null and
 * refuse a link at the given path.
 */
#include "prefs/UpdateLocation.h"

#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"

#include <QAuthenticator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kUserProperty = "kvUpdateUser";
const char* const kPasswordProperty = "kvUpdatePassword";
const char* const kAnsweredProperty = "kvUpdateAnswered";

}  // namespace

QUrl UpdateFileUrl(const QString& fileName)
{
    QString link = ReadProductLink(QStringLiteral("UpdateLink")).trimmed();
    if (link.isEmpty()) return {};
    // Without the slash, a link ending in "updates" and a file a.zip would join as updatesa.zip.
    if (!link.endsWith(QLatin1Char('/'))) link += QLatin1Char('/');
    const QUrl url(link + fileName, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QNetworkReply* GetUpdateFile(QNetworkAccessManager& manager, const QUrl& url)
{
    QUrl bare = url;
    bare.setUserInfo(QString());
    QNetworkRequest request(bare);
    // A redirect is not followed: the reply finishes with the redirect status, and the caller
    // decides what to do.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    reply->setProperty(kUserProperty, url.userName());
    reply->setProperty(kPasswordProperty, url.password());
    return reply;
}

// abort emits finished before it returns, so it is queued to run after the current slot is done.
// If the reply is deleted first, the queued call is dropped.
void AbortSoon(QNetworkReply* reply) { QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection); }

void AnswerWithUrlCredentials(QNetworkAccessManager& manager)
{
    QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired, &manager,
                     [](QNetworkReply* reply, QAuthenticator* authenticator) {
                         const QString user = reply->property(kUserProperty).toString();
                         // Left unanswered, the request fails: no loop on a wrong password.
                         if (user.isEmpty() || reply->property(kAnsweredProperty).toBool()) return;
                         reply->setProperty(kAnsweredProperty, true);
                         authenticator->setUser(user);
                         authenticator->setPassword(reply->property(kPasswordProperty).toString());
                     });
}

bool EnsurePrivateFolder(const QString& path)
{
    if (path.isEmpty()) return false;
    const QByteArray name = QFile::encodeName(path);
    if (mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // An entry that already existed is accepted only as a real folder owned by the effective user;
    // lstat reports a link as a link. The next step brings the mode to exactly 0700.
    if (lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 07777) != S_IRWXU && chmod(name.constData(), S_IRWXU) != 0) return false;
    return true;
}

std::unique_ptr<QFile> CreatePrivateFile(const QString& path)
{
    // O_TRUNC empties a file left at this path, and O_NOFOLLOW makes open fail when the last part
    // of the path is a link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return nullptr;
    // A file left by an earlier run keeps its mode through O_CREAT.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

QString UpdateArchivePath() { return GlobalApp::TempPath + QLatin1Char('/') + QLatin1String(kUpdateArchiveFileName); }

QString UpdateSignaturePath()
{
    return GlobalApp::TempPath + QLatin1Char('/') + QLatin1String(kUpdateSignatureFileName);
}
