#pragma once
// What an update check offers: the comparison of the offered version with
// the program's own, and the record of the last offer that an install stores.

#include <QString>

enum class UpdateKind { None, Minor, Major };

// The offered version is the trimmed first line of the version text: four
// single digits at positions 0, 2, 4 and 6 (the separators play no part).
// An older weight, the own version itself, or no greater digit is no update;
// a greater first digit is a major update, any other greater digit a minor.
UpdateKind CompareWithOwnVersion(const QString& line);
// The first two of those tests: an older weight, or the own version.
bool IsOlderOrSameVersion(const QString& line);

// True when the recorded "VNo" is not empty and occurs in the line.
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
