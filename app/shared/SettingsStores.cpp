/*
 * Opens the program's INI stores, each call returning a new QSettings that the caller owns. The
 * user stores differ only in organisation and application name, which QSettings turns into a
 * folder and a file name. WriteVersionInfoIfAbsent() uses the existence of the version store's
 * file as its mark of a first start.
 */
#include "app/shared/SettingsStores.h"

#include "app/shared/GlobalApp.h"

#include <QFileInfo>

namespace {

std::unique_ptr<QSettings> OpenUserStore(const char* organisation, const char* application)
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(organisation),
                                       QString::fromLatin1(application));
}

}  // namespace

// The lower-case "kestrin" matters: where file names are case-sensitive this is another folder
// than the "Kestrin" of the stores below, and changing it would lose sight of saved preferences.
std::unique_ptr<QSettings> OpenPreferencesStore() { return OpenUserStore("kestrin", "KVRXPreferences"); }

std::unique_ptr<QSettings> OpenInfoStore() { return OpenUserStore("Kestrin", "KestrinVorlanePhotoRecoveryInfo"); }

std::unique_ptr<QSettings> OpenGeometryStore() { return OpenUserStore("Kestrin", "KestrinVorlaneGeometrySettings"); }

std::unique_ptr<QSettings> OpenVersionInfoStore() { return OpenUserStore("apple", "KestrinVorlanePhotoRecovery.db"); }

std::unique_ptr<QSettings> OpenProductPlist()
{
    return std::make_unique<QSettings>(GlobalApp::ProductPlistPath, QSettings::IniFormat);
}

QString ReadProductLink(const QString& key) { return OpenProductPlist()->value(key).toString(); }

bool WriteVersionInfoIfAbsent()
{
    // Opening a store creates no file by itself, so the existence test below still sees the state
    // before this run.
    auto store = OpenVersionInfoStore();
    // The test looks at the very file that is written, so a run that is not
    // root does not rewrite the keys at every start.
    if (QFileInfo::exists(store->fileName())) return false;
    const QString kind = QObject::tr("Major");
    const QString version = QString::fromLatin1(kProgramVersion);
    const QString title;
    if (!kind.isEmpty() && !version.isEmpty()) {
        store->setValue(QStringLiteral("VInfoType"), kind);
        store->setValue(QStringLiteral("VNo"), version);
    }
    if (!title.isEmpty()) store->setValue(QStringLiteral("VUpdate"), title);
    // Writes now rather than at destruction, so that status() covers the write to disk. False thus
    // means either that the file was there or that writing failed.
    store->sync();
    return store->status() == QSettings::NoError;
}
