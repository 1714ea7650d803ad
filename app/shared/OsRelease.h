#pragma once
// The running system's name and version for the About box, from os-release.

#include <QByteArrayView>
#include <QString>

struct OsRelease {
    QString Name;     // NAME, e.g. "Debian GNU/Linux"
    QString Version;  // VERSION, else VERSION_ID, e.g. "12 (bookworm)"
};

// Parses os-release text: KEY=value lines, values optionally in single or
// double quotes with backslash escapes, "#" comments. Unknown keys are
// ignored; a missing key leaves its field empty.
OsRelease ParseOsRelease(QByteArrayView text);

// Reads /etc/os-release, else /usr/lib/os-release; empty fields when neither
// can be read.
OsRelease ReadOsRelease();
