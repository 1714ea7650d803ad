/*
 * Reads the system's name and version from os-release text. ReadOsRelease() picks the file and
 * hands its bytes to ParseOsRelease(), which goes line by line and passes each value through
 * Unquote().
 */
#include "app/shared/OsRelease.h"

#include <QFile>
#include <QList>

namespace {

// The value part of a line, unquoted as a shell would for the simple forms
// that os-release allows.
QString Unquote(QByteArrayView value)
{
    value = value.trimmed();
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.sliced(1, value.size() - 2);
        QByteArray out;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // Only double quotes give the backslash a meaning: it is dropped and the next
            // character kept, so \$ becomes $. A backslash at the very end stays.
            if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
            out.append(value[i]);
        }
        return QString::fromUtf8(out);
    }
    return QString::fromUtf8(value.data(), value.size());
}

}  // namespace

OsRelease ParseOsRelease(QByteArrayView text)
{
    OsRelease release;
    QString versionId;
    const QList<QByteArray> lines = text.toByteArray().split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype equals = line.indexOf('=');
        // Skips lines with no "=" and lines with nothing before it.
        if (equals <= 0) continue;
        const QByteArray key = line.left(equals);
        const QString value = Unquote(QByteArrayView(line).sliced(equals + 1));
        if (key == "NAME") release.Name = value;
        else if (key == "VERSION") release.Version = value;
        else if (key == "VERSION_ID") versionId = value;
    }
    // Done after the loop so that VERSION wins whichever of the two lines comes first.
    if (release.Version.isEmpty()) release.Version = versionId;
    return release;
}

OsRelease ReadOsRelease()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        // The first file that opens decides, even if it holds neither key; the second is not
        // consulted then.
        QFile file(QString::fromLatin1(path));
        // The file is a few hundred bytes; a bound keeps an odd one harmless.
        if (file.open(QIODevice::ReadOnly)) return ParseOsRelease(file.read(64 * 1024));
    }
    return {};
}
