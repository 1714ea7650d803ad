#pragma once
// The picture beside a file format in the format lists, chosen by the
// record's format id. The scan settings' format tables and the preferences'
// header list each keep their own table; they differ at the QuickTime
// variants (ids 37 to 46) and at M4R (id 94).

#include <QIcon>
#include <QString>
#include <cstdint>

enum class FormatIconTable {
    ScanSettings,  // the advanced settings' format tables
    HeaderList,    // the preferences' header list
};

// The resource path, such as ":/images/Jpg.png"; any id has one.
QString FormatIconFile(uint8_t formatId, FormatIconTable table);
// An icon holding that one picture at 48 x 48.
QIcon FormatIconFor(uint8_t formatId, FormatIconTable table);
