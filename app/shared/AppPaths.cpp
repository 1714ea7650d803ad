/*
 * Finds the data folders by climbing from the executable's folder, publishes them in GlobalApp,
 * and makes and deletes the private folder of one run.
 */
#include "app/shared/AppPaths.h"

#include "app/shared/GlobalApp.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

DataPaths DeriveDataPaths(const QString& applicationDir)
{
    DataPaths paths;
    QDir outer(applicationDir);
    // From /opt/K/Resources/KestrinVorlane.app/Contents/MacOS the four steps reach Contents,
    // KestrinVorlane.app, Resources and /opt/K, so the result is /opt/K/Resources.
    for (int i = 0; i < 4; ++i) outer.cdUp();
    outer.cd(QStringLiteral("Resources"));
    paths.Resources = outer.absolutePath();
    paths.ProductPlist = paths.Resources + QStringLiteral("/KestrinVorlanePhotoRecovery.plist");

    QDir inner(applicationDir);
    inner.cdUp();
    inner.cd(QStringLiteral("Resources"));
    paths.HeaderFile = inner.absolutePath() + QStringLiteral("/HeaderFile.cfg");
    return paths;
}

void SetDataPaths(const DataPaths& paths)
{
    GlobalApp::ResourcesPath = paths.Resources;
    GlobalApp::ProductPlistPath = paths.ProductPlist;
    GlobalApp::HeaderFilePath = paths.HeaderFile;
}

PrivateTempDir::PrivateTempDir()
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/KestrinVorlane-XXXXXX"));
    // mkdtemp replaces the X's in place, so it needs a writable buffer, which afterwards holds the
    // real name.
    if (!mkdtemp(pattern.data())) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // mkdtemp already asks for 0700; say it again so an odd umask cannot
    // leave the folder unusable to its own user.
    if (chmod(pattern.constData(), S_IRWXU) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        // path_ is still empty here, so the destructor would leave the folder behind. The error
        // text is taken first because rmdir may change errno.
        rmdir(pattern.constData());
        return;
    }
    path_ = QFile::decodeName(pattern);
}

PrivateTempDir::~PrivateTempDir()
{
    // removeRecursively does not follow links out of the folder.
    if (!path_.isEmpty()) QDir(path_).removeRecursively();
}
