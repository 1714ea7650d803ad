#pragma once
// What an update check offers: the comparison of the offered version with
// the program's own, and the record of the last offer that an install stores.

#include <QString>
#include <array>
#include <optional>

enum class UpdateKind { None, Minor, Major };

// The four fields of a version, each a number: "10.0.0.0" is newer than
// "9.9.9.9", and "7.0.0.10" newer than "7.0.0.9".
using VersionFields = std::array<quint32, 4>;

// The version at the start of the trimmed first line: up to four decimal
// fields, each after one separator of any kind ("7.0.1.0", "7-0-1-0"); what
// follows the fourth field or a space is not read, missing fields are 0.
// Empty when the line does not start with a digit or a field overflows.
std::optional<VersionFields> ParseVersion(const QString& line);

// No update for a line that is no version, older or equal to the own one;
// a greater first field is a major update, a greater later one a minor.
UpdateKind CompareWithOwnVersion(const QString& line);

// True when the line names the same version as the recorded "VNo".
bool IsVersionAlreadyRecorded(const QString& line);

// Three zero-terminated 8-bit texts of 32 bytes: "Major"/"Minor", the
// offered version, "Major Update"/"Minor Update".
struct PendingUpdateInfo {
    char InfoType[32] = {};
    char VersionNo[32] = {};
    char UpdateLabel[32] = {};
};

// Filled by the check that opens an offer; stored after an install.
inline PendingUpdateInfo g_pendingUpdateInfo;
// Set when a check opens an offer; cleared when a check ends with no update
// for a reason of its own (an error, an older or equal version).
inline bool g_updateOffered = false;

// Zero-fills the field and copies in at most 31 Latin-1 characters of text.
void SetPendingField(char (&field)[32], const QString& text);
// The text of a field up to its first zero byte.
QString PendingField(const char (&field)[32]);
void SetPendingUpdate(UpdateKind kind, const QString& line);

// Replaces the version store with the three keys of g_pendingUpdateInfo:
// the store's file is removed first, so no key of an older install is left.
// Returns false when the store could not be written.
bool StoreUpdateInfo();
