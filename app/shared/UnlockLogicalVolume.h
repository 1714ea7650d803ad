#pragma once
// Unlocking an encrypted volume so that its opened device can be scanned or
// imaged. LUKS volumes are opened with cryptsetup; the pass phrase goes to
// the tool on its standard input and never into its argument list, a log or
// a message. CoreStorage volumes cannot be opened on this system.

#include <QByteArray>
#include <QString>

enum class UnlockOutcome {
    Dismissed,        // the dialog was closed without a button
    Cancelled,        // Cancel was pressed
    Failed,           // empty or wrong pass phrase, tool missing or failing
    Unlocked,         // the tool opened the volume and its mapping exists
    AlreadyUnlocked,  // the volume was open already
};

enum class EncryptionScheme { Luks, CoreStorage };

struct LockedVolume {
    EncryptionScheme Scheme = EncryptionScheme::Luks;
    QString Identifier;  // DriveRecord::LogicalVolumeId (the LUKS UUID)
    QString DevicePath;  // the encrypted partition, e.g. /dev/sdb2
};

// Where the tool and its results are looked for; tests point them elsewhere.
struct LuksOpenSetup {
    QString Tool;  // empty: "cryptsetup" on PATH
    QString MapperDir = QStringLiteral("/dev/mapper");
    QString SysBlockDir = QStringLiteral("/sys/class/block");
    int TimeoutMs = 120000;
};

enum class LuksOpenMode {
    Open,            // open and create the mapping
    TestPassPhrase,  // only check the pass phrase
};

struct LuksOpenResult {
    UnlockOutcome Outcome = UnlockOutcome::Failed;
    QString Message;  // the text shown to the user
};

inline constexpr const char* kUnlockedText = "\nLogical Volume successfully unlocked.";
inline constexpr const char* kWrongPassPhraseText =
    "\nThe password entered might be wrong. Logical Volume failed to unlock.";
inline constexpr const char* kAlreadyUnlockedText = "\nLogical Volume already unlocked.";
inline constexpr const char* kToolMissingText =
    "\nThe disk tool (cryptsetup) could not be started. Logical Volume failed to unlock.";
inline constexpr const char* kUnlockFailedText = "\nThe disk tool could not unlock the Logical Volume.";
inline constexpr const char* kCannotUnlockText =
    "\nThis volume is a CoreStorage volume, which cannot be unlocked on this system.";

// The mapping name for a volume: "kv-" and the identifier's letters, digits,
// '-' and '_' (anything else dropped), at most 100 characters.
QString LuksMapperName(const QString& identifier);

// Runs cryptsetup open (or its pass-phrase test) on devicePath and says what
// came of it: Unlocked when the tool ended with 0 (and, when opening, the
// mapping exists), Failed with the wrong-pass-phrase text on exit status 2,
// AlreadyUnlocked when the tool refused because the device is mapped already,
// Failed otherwise. An empty pass phrase starts nothing. passPhrase is
// overwritten with zeros before the function returns.
LuksOpenResult OpenLuksVolume(const QString& devicePath, const QString& mapperName, QByteArray& passPhrase,
                              LuksOpenMode mode, const LuksOpenSetup& setup = {});

// Asks for the pass phrase, unlocks and shows the result (GUI thread).
UnlockOutcome UnlockLogicalVolume(const LockedVolume& volume, const LuksOpenSetup& setup = {});
