#pragma once
// Installing a downloaded update in place of the installed tree.
//
// The installed tree is the staged tree that the build makes: its root holds
// Resources/<name>.app/Contents/MacOS/<executable>. The archive holds one top
// folder, kUpdateTopFolder, laid out like that root. The install checks the
// root, verifies the archive's Ed25519 signature, checks every entry, unpacks
// into "<root>.new", and swaps the trees by rename with a way back.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

inline constexpr const char* kUpdateTopFolder = "KestrinVorlanePhotoRecovery.app";

enum class InstallOutcome {
    Installed,
    NotInstallable,  // the executable is not in the staged layout
    NotWritable,     // the root or its folder cannot be written
    PackageOwned,    // a Debian package owns the root or the executable
    NotVerified,     // no key, no or a bad signature
    UnsafeArchive,   // not a zip, or an entry that is refused
    UnpackFailed,    // writing the new tree failed
    SwapFailed,      // a rename failed; the old tree is back in place
    SwapUndone,      // a rename failed and the old tree could not be put back
};

struct InstallResult {
    InstallOutcome Outcome = InstallOutcome::NotInstallable;
    QString Detail;  // what failed, for the log and the dialog
};

// rename(2) in the shape of the swap's fault seam: 0 on success, -1 with errno.
using RenameFunction = std::function<int(const QString& from, const QString& to)>;

struct InstallRequest {
    QString ArchivePath;
    QString SignaturePath;
    // "UpdatePublicKey" of the product property list: one line of base64 of
    // the DER public key. The release process that signs the archives sets
    // it; while it is empty no update can be installed.
    QString PublicKeyBase64;
    QString ExecutablePath;  // the running program
    RenameFunction Rename;   // empty: rename(2)
};

// Four folders up from the executable's folder, when that folder is
// <root>/Resources/<name>.app/Contents/MacOS; empty otherwise, and for "/".
QString InstallRootFor(const QString& executablePath);

// True when data carries a valid Ed25519 signature by the key. The key is
// base64 of a DER SubjectPublicKeyInfo; anything else fails.
bool VerifyEd25519(QByteArrayView data, QByteArrayView signature, const QString& publicKeyBase64);

// Empty when every entry of the zip is a folder or a plain file under the
// top folder with a relative path and no ".."; otherwise why not.
QString CheckUpdateEntries(QByteArrayView zip);

// Writes the tree under the top folder into destination, which must not
// exist. Returns an empty text, or what failed (the partial tree is left for
// the caller to remove).
QString UnpackUpdateTree(QByteArrayView zip, const QString& destination);

// True when `dpkg -S` names a package for the path.
bool IsOwnedByPackage(const QString& path);

// Renames root to old and fresh to root; on a failure puts root back.
InstallResult SwapTrees(const QString& root, const QString& fresh, const QString& old, const RenameFunction& rename);

// Every step above in order. The archive and signature files are left for
// the caller to delete.
InstallResult InstallUpdate(const InstallRequest& request);
