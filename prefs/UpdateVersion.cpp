#include "prefs/UpdateVersion.h"

#include "app/shared/SettingsStores.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

namespace {

int Digit(const QString& s, int i)
{
    if (i >= s.size()) return 0;
    const QChar c = s.at(i);
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : 0;
}

int Weight(const QString& s)
{
    return 1000 * Digit(s, 0) + 100 * Digit(s, 2) + 10 * Digit(s, 4) + Digit(s, 6);
}

QString Tr(const char* text)
{
    return QCoreApplication::translate("QCheckUpdate", text);
}

} // namespace

bool IsOlderOrSameVersion(const QString& line)
{
    const QString own = QString::fromLatin1(kProgramVersion);
    return Weight(own) > Weight(line) || line.compare(own, Qt::CaseInsensitive) == 0;
}

UpdateKind CompareWithOwnVersion(const QString& line)
{
    const QString own = QString::fromLatin1(kProgramVersion);
    if (IsOlderOrSameVersion(line)) return UpdateKind::None;
    if (Digit(line, 0) > Digit(own, 0)) return UpdateKind::Major;
    // A smaller digit earlier does not stop the later ones: the weight test
    // has ruled out older versions already.
    for (int i : {2, 4, 6})
        if (Digit(line, i) > Digit(own, i)) return UpdateKind::Minor;
    return UpdateKind::None;
}

bool IsVersionAlreadyRecorded(const QString& line)
{
    const QString recorded = OpenVersionInfoStore()->value(QStringLiteral("VNo")).toString();
    return !recorded.isEmpty() && line.contains(recorded, Qt::CaseSensitive);
}

void SetPendingField(char (&field)[32], const QString& text)
{
    std::memset(field, 0, sizeof field);
    // A longer first line is cut, so the field stays terminated.
    const QByteArray bytes = text.toLatin1().left(int(sizeof field) - 1);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

QString PendingField(const char (&field)[32])
{
    return QString::fromLatin1(field, int(strnlen(field, sizeof field)));
}

void SetPendingUpdate(UpdateKind kind, const QString& line)
{
    const bool major = kind == UpdateKind::Major;
    SetPendingField(g_pendingUpdateInfo.InfoType, major ? Tr("Major") : Tr("Minor"));
    SetPendingField(g_pendingUpdateInfo.VersionNo, line);
    SetPendingField(g_pendingUpdateInfo.UpdateLabel, major ? Tr("Major Update") : Tr("Minor Update"));
}

bool StoreUpdateInfo()
{
    QFile::remove(OpenVersionInfoStore()->fileName());
    auto store = OpenVersionInfoStore();
    store->clear();
    store->setValue(QStringLiteral("VInfoType"), PendingField(g_pendingUpdateInfo.InfoType));
    store->setValue(QStringLiteral("VNo"), PendingField(g_pendingUpdateInfo.VersionNo));
    store->setValue(QStringLiteral("VUpdate"), PendingField(g_pendingUpdateInfo.UpdateLabel));
    store->sync();
    return store->status() == QSettings::NoError;
}
