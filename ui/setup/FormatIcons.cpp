#include "ui/setup/FormatIcons.h"

#include "carving/headers/BuiltInFormats.h"

#include <iterator>

namespace {

constexpr const char* kGeneric = "img_FileInfo.png";

// One picture per built-in id ("" takes the generic one); user records take
// the generic picture.
constexpr const char* kScanSettingsIcons[] = {
#define KV_FORMAT(id, description, label, group, offset, signature, parser, arg, variant, general, icon) icon,
#include "carving/headers/BuiltInFormats.inc"
#undef KV_FORMAT
};

}  // namespace

QString FormatIconFile(uint8_t formatId, FormatIconTable table)
{
    static_assert(std::size(kScanSettingsIcons) == kBuiltInFormatCount);
    const char* name = formatId < std::size(kScanSettingsIcons) ? kScanSettingsIcons[formatId] : "";
    if (!*name) name = kGeneric;
    if (table == FormatIconTable::HeaderList) {
        // The header list shows the movie picture on the last QuickTime
        // variant rather than on the first.
        if (formatId >= 37 && formatId <= 45) name = kGeneric;
        if (formatId == 46) name = "mov.png";
        if (formatId == 94) name = "img_m4r.png";
    }
    return QStringLiteral(":/images/") + QLatin1String(name);
}

QIcon FormatIconFor(uint8_t formatId, FormatIconTable table)
{
    QIcon icon;
    icon.addFile(FormatIconFile(formatId, table), QSize(48, 48), QIcon::Normal, QIcon::Off);
    return icon;
}
