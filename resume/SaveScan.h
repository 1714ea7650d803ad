#pragma once
// What Save Scan needs besides the file: the proposed name, the ring of
// remembered scan files in the info store, and the texts of its messages.

#include <QDateTime>
#include <QSettings>
#include <QString>

namespace savescan {

inline const QString kTitle = QStringLiteral("Kestrin Vorlane Voroz Adorirez");
inline const QString kCaption = QStringLiteral("Save Scan Information");
inline const QString kSavedText = QStringLiteral("\nScan information saved successfully!");

// "Kestrin Vorlane Voroz Adorirez Scan (<date> <time>)", every ":" made "-".
QString ProposedScanFileName(const QDateTime& when);

// Adds path to the ring "SaveScanInformation" (ten entries; past ten the
// entry counter mod 10 is replaced). Called only once the file is written.
void RememberScanFile(QSettings& infoStore, const QString& path);

}  // namespace savescan
