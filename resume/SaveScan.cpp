/*
 * Builds the proposed name of a scan file and keeps a ring of ten remembered paths in a QSettings
 * array, steered by a save counter that runs on past ten.
 */
#include "resume/SaveScan.h"

namespace savescan {

QString ProposedScanFileName(const QDateTime& when)
{
    QString name = QStringLiteral("Kestrin Vorlane Voroz Adorirez Scan") + QStringLiteral(" (") +
                   when.date().toString() + QStringLiteral(" ") + when.time().toString() + QStringLiteral(")");
    return name.replace(QLatin1Char(':'), QLatin1Char('-'));
}

void RememberScanFile(QSettings& s, const QString& path)
{
    const QString key = QStringLiteral("SaveScanInformation");
    const int count = s.value(QStringLiteral("SaveScanInformationCount"), 0).toInt();
    const int size = s.value(QStringLiteral("SaveScanInformation/size"), 0).toInt();
    s.beginWriteArray(key);
    if (size > 9) {
        // With ten entries stored the counter picks the oldest: at the eleventh save count is 10,
        // so index 0 is overwritten.
        s.setArrayIndex(count % 10);
        s.setValue(key, path);
        s.setArrayIndex(9);  // keeps the array's size at ten
    } else {
        s.setArrayIndex(size);
        s.setValue(key, path);
    }
    s.endArray();
    s.setValue(QStringLiteral("SaveScanInformationCount"), count + 1);
}

}  // namespace savescan
