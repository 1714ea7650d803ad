#pragma once
// What the update tests share: a local HTTP server whose answers each case
// chooses, a private environment (settings, temporary folder, product
// property list), an Ed25519 key made with openssl, zips written with
// libarchive, and copies of the staged tree with a digest to compare them.

#include "app/shared/AppPaths.h"
#include "app/shared/GlobalApp.h"
#include "app/shared/SettingsStores.h"
#include "prefs/UpdateVersion.h"
#include "tests/TestProcess.h"
#include "tests/app/AppTestUtil.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <utility>

struct HttpAnswer {
    int Status = 200;
    QByteArray Reason = "OK";
    QByteArray Body;
    QList<std::pair<QByteArray, QByteArray>> Headers;
    bool SendLength = true;
    bool Hold = false;     // never answers
    QByteArray BasicAuth;  // "user:password" that the request must carry, else 401

    HttpAnswer With(const QByteArray& name, const QByteArray& value) const
    {
        HttpAnswer a = *this;
        a.Headers.append({name, value});
        return a;
    }
    HttpAnswer NeedingCredentials(const QByteArray& userAndPassword) const
    {
        HttpAnswer a = *this;
        a.BasicAuth = userAndPassword;
        return a;
    }
};

inline HttpAnswer Status(int status, const QByteArray& reason, const QByteArray& body = {})
{
    HttpAnswer a;
    a.Status = status;
    a.Reason = reason;
    a.Body = body;
    return a;
}
inline HttpAnswer Ok(const QByteArray& body) { return Status(200, "OK", body); }
// A server that takes the request and never answers.
inline HttpAnswer Held()
{
    HttpAnswer a;
    a.Hold = true;
    return a;
}

// HTTP/1.1 on 127.0.0.1 at a free port, one request per connection, in the
// test's own thread (the test spins the event loop while it waits).
class TestHttpServer : public QObject {
public:
    TestHttpServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) Accept(socket);
        });
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    void Answer(const QByteArray& path, HttpAnswer answer) { answers_[path] = std::move(answer); }

    QList<QByteArray> Paths;           // each request's path, in order
    QList<QByteArray> Authorizations;  // and its Authorization header

private:
    void Accept(QTcpSocket* socket)
    {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            const QByteArray path = lines.value(0).trimmed().split(' ').value(1);
            QByteArray authorization;
            for (const QByteArray& line : lines.mid(1))
                if (line.toLower().startsWith("authorization:")) authorization = line.mid(14).trimmed();
            Paths << path;
            Authorizations << authorization;
            Respond(socket, path, authorization);
        });
    }

    void Respond(QTcpSocket* socket, const QByteArray& path, const QByteArray& authorization)
    {
        HttpAnswer a = answers_.count(path) ? answers_[path] : Status(404, "Not Found", "no such file");
        if (a.Hold) return;
        if (!a.BasicAuth.isEmpty() && authorization != "Basic " + a.BasicAuth.toBase64())
            a = Status(401, "Unauthorized").With("WWW-Authenticate", "Basic realm=\"updates\"");
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.Status) + " " + a.Reason + "\r\n";
        for (const auto& [name, value] : a.Headers) out += name + ": " + value + "\r\n";
        if (a.SendLength) out += "Content-Length: " + QByteArray::number(a.Body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n" + a.Body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QByteArray, HttpAnswer> answers_;
};

// An Ed25519 key pair made once per test run with openssl.
struct SigningKey {
    QString PrivatePem;
    QString PublicBase64;  // base64 of the DER public key, as "UpdatePublicKey" holds it
};

inline QString KeyFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

inline SigningKey MakeSigningKey(const char* name)
{
    SigningKey key;
    key.PrivatePem = KeyFolder() + "/" + name + ".pem";
    const QString der = KeyFolder() + "/" + name + ".der";
    EXPECT_EQ(Exec("openssl", {"genpkey", "-algorithm", "ed25519", "-out", key.PrivatePem}).Status, 0);
    EXPECT_EQ(Exec("openssl", {"pkey", "-in", key.PrivatePem, "-pubout", "-outform", "DER", "-out", der}).Status, 0);
    key.PublicBase64 = QString::fromLatin1(ReadAll(der).toBase64());
    return key;
}

inline const SigningKey& ReleaseKey()
{
    static const SigningKey key = MakeSigningKey("release");
    return key;
}

inline const SigningKey& StrangerKey()
{
    static const SigningKey key = MakeSigningKey("stranger");
    return key;
}

// The detached signature that openssl makes over the whole file.
inline QByteArray Sign(const QByteArray& data, const SigningKey& key = ReleaseKey())
{
    const QString in = KeyFolder() + "/signed.bin";
    const QString out = KeyFolder() + "/signed.sig";
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    EXPECT_EQ(Exec("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", key.PrivatePem, "-in", in, "-out", out}).Status,
              0);
    return ReadAll(out);
}

struct ZipItem {
    QByteArray Name;
    char Kind = 'f';  // 'f' file, 'd' folder, 'l' symbolic link to Data, 'h' hard link to Data
    QByteArray Data;
    int Mode = 0644;
};

inline QByteArray MakeZip(const QList<ZipItem>& items)
{
    QByteArray out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open2(
        a, &out, nullptr,
        [](archive*, void* client, const void* buffer, size_t size) -> la_ssize_t {
            static_cast<QByteArray*>(client)->append(static_cast<const char*>(buffer), qsizetype(size));
            return la_ssize_t(size);
        },
        nullptr, nullptr);
    for (const ZipItem& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.Name.constData());
        archive_entry_set_perm(e, mode_t(item.Mode));
        switch (item.Kind) {
        case 'd': archive_entry_set_filetype(e, AE_IFDIR); break;
        case 'l':
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, item.Data.constData());
            break;
        case 'h':
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, item.Data.constData());
            break;
        default: archive_entry_set_filetype(e, AE_IFREG); archive_entry_set_size(e, item.Data.size());
        }
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << item.Name.constData() << archive_error_string(a);
        if (item.Kind == 'f') archive_write_data(a, item.Data.constData(), size_t(item.Data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

inline const QByteArray kNewProgram = "#!/bin/sh\necho 7.0.1.0\n";

// The new version's tree under the archive's top folder, laid out like the
// staged tree (some folders only implied by their files).
inline QList<ZipItem> NewTreeItems()
{
    return {
        {"KestrinVorlanePhotoRecovery.app/", 'd', {}, 0755},
        {"KestrinVorlanePhotoRecovery.app/Resources/", 'd', {}, 0755},
        {"KestrinVorlanePhotoRecovery.app/Resources/Eula.txt", 'f', "The new agreement.\n"},
        {"KestrinVorlanePhotoRecovery.app/Resources/KestrinVorlanePhotoRecovery.plist", 'f', "[General]\n"},
        {"KestrinVorlanePhotoRecovery.app/Resources/KestrinVorlane.app/Contents/MacOS/KestrinVorlane", 'f', kNewProgram,
         0755},
        {"KestrinVorlanePhotoRecovery.app/Resources/KestrinVorlane.app/Contents/Resources/HeaderFile.cfg", 'f',
         "headers"},
    };
}

inline const char* const kStagedExecutable = "Resources/KestrinVorlane.app/Contents/MacOS/KestrinVorlane";

// A copy of this build's staged tree at <folder>/stage; returns the copy's root.
inline QString CopyStagedTree(const QString& folder)
{
    const QString root = folder + "/stage";
    const ProcessResult r = Exec("cp", {"-a", qEnvironmentVariable("KV_BINARY_DIR") + "/stage", root});
    EXPECT_EQ(r.Status, 0) << r.Err.constData();
    return root;
}

// Path, kind, mode and content of everything under root.
using Digest = std::map<QString, QByteArray>;
inline Digest TreeDigest(const QString& root)
{
    Digest digest;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        lstat(QFile::encodeName(path).constData(), &st);
        QByteArray entry = QByteArray::number(st.st_mode, 8) + ":";
        if (S_ISREG(st.st_mode)) entry += QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex();
        else if (S_ISLNK(st.st_mode)) entry += QFile::symLinkTarget(path).toUtf8();
        digest[QDir(root).relativeFilePath(path)] = entry;
    }
    return digest;
}

// The paths whose entries differ between two digests, so a failure names them.
inline QStringList DigestChanges(const Digest& before, const Digest& after)
{
    QStringList changed;
    for (const auto& [path, entry] : before) {
        const auto it = after.find(path);
        if (it == after.end()) changed << "gone: " + path;
        else if (it->second != entry) changed << "changed: " + path;
    }
    for (const auto& [path, entry] : after)
        if (!before.count(path)) changed << "new: " + path;
    return changed;
}

inline void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

inline int ModeOf(const QString& path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

// Settings, temporary folder and product property list of the test's own,
// with "UpdateLink" at the server's /updates/ folder and the release key.
class UpdateEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("settings"));
        GlobalApp::TempPath = dir_.filePath("tmp");
        ASSERT_TRUE(QDir().mkpath(GlobalApp::TempPath));
        chmod(QFile::encodeName(GlobalApp::TempPath).constData(), 0700);
        UpdateVersionFilePath = GlobalApp::TempPath + "/Kestrin/KestrinVorlanePhotoRecovery.txt";
        GlobalApp::ProductPlistPath = dir_.filePath("KestrinVorlanePhotoRecovery.plist");
        SetProduct(server_.Base() + "updates/", ReleaseKey().PublicBase64);
        ASSERT_TRUE(WriteVersionInfoIfAbsent());
        g_updateOffered = false;
        g_pendingUpdateInfo = {};
        GlobalApp::UpdateCheckByUser = false;
    }
    void TearDown() override
    {
        GlobalApp::UpdateCheckByUser = false;
        GlobalApp::TempPath.clear();
        UpdateVersionFilePath.clear();
    }

    void SetProduct(const QString& link, const QString& key)
    {
        QSettings plist(GlobalApp::ProductPlistPath, QSettings::IniFormat);
        plist.setValue("UpdateLink", link);
        plist.setValue("UpdatePublicKey", key);
    }
    QString Temp(const char* name) const { return GlobalApp::TempPath + "/" + name; }
    // The files the update left in the temporary folder, at any depth.
    QStringList LeftFiles() const
    {
        QStringList files;
        QDirIterator it(GlobalApp::TempPath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << QDir(GlobalApp::TempPath).relativeFilePath(it.next());
        return files;
    }

    QTemporaryDir dir_;
    TestHttpServer server_;
};
