/*
 * Decides whether an offered version line is an update and of which kind, and keeps the offer for
 * the version store. Lines are parsed into four numbers, so comparisons go by value and not by
 * text. SetPendingUpdate fills the global record, and StoreUpdateInfo later writes whatever that
 * record then holds, so it must be filled first.
 */
#include "prefs/UpdateVersion.h"

#include "app/shared/SettingsStores.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("QCheckUpdate", text); }

}  // namespace

std::optional<VersionFields> ParseVersion(const QString& line)
{
    const QString text = line.trimmed();
    // False beyond the end of the text, so looking one character ahead needs no check of its own.
    const auto digit = [&text](int i) {
        return i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    };
    VersionFields fields{};
    int at = 0;
    // "7-0-1-0" gives 7, 0, 1, 0. "7.0 beta" stops at the space and gives 7, 0, 0, 0.
    for (size_t field = 0; field < fields.size(); ++field) {
        if (field > 0) {
            // One separator, then a digit; anything else ends the version.
            if (at >= text.size() || text.at(at).isSpace() || !digit(at + 1)) break;
            ++at;
        }
        quint64 value = 0;
        const int first = at;
        while (digit(at)) {
            value = value * 10 + quint64(text.at(at).unicode() - '0');
            // Tested after each digit, so value is at most 32 bits wide before the next
            // multiplication and cannot wrap its 64 bits.
            if (value > 0xFFFFFFFFu) return std::nullopt;
            ++at;
        }
        // Only the first field can fail here; a later one is entered only when a digit follows its
        // separator.
        if (at == first) return std::nullopt;
        fields[field] = quint32(value);
    }
    return fields;
}

UpdateKind CompareWithOwnVersion(const QString& line)
{
    const std::optional<VersionFields> offered = ParseVersion(line);
    // Dereferenced without a test: kProgramVersion has to start with a digit.
    const VersionFields own = *ParseVersion(QString::fromLatin1(kProgramVersion));
    if (!offered || *offered <= own) return UpdateKind::None;
    return (*offered)[0] > own[0] ? UpdateKind::Major : UpdateKind::Minor;
}

bool IsVersionAlreadyRecorded(const QString& line)
{
    const QString recorded = OpenVersionInfoStore()->value(QStringLiteral("VNo")).toString();
    if (recorded.isEmpty()) return false;
    // "17.0.0.1" holds "7.0.0.1" as text but is another version.
    const std::optional<VersionFields> a = ParseVersion(line);
    const std::optional<VersionFields> b = ParseVersion(recorded);
    return a && b ? *a == *b : line.trimmed() == recorded.trimmed();
}

void SetPendingField(char (&field)[32], const QString& text)
{
    std::memset(field, 0, sizeof field);
    // A longer first line is cut, so the field stays terminated.
    const QByteArray bytes = text.toLatin1().left(int(sizeof field) - 1);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

QString PendingField(const char (&field)[32]) { return QString::fromLatin1(field, int(strnlen(field, sizeof field))); }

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
    // Writes now, so that the status below includes a failure to write the file.
    store->sync();
    return store->status() == QSettings::NoError;
}
