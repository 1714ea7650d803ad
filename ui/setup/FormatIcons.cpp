#include "ui/setup/FormatIcons.h"

#include <array>

namespace {

constexpr const char* kGeneric = "img_FileInfo.png";

// Built-in ids 0 to 109; user records (110 and up) take the generic picture.
constexpr std::array<const char*, 110> kScanSettingsIcons = {
    "nikon_logo.png", "nikon_logo.png", "Canon_logo.png",   "Canon_logo.png",  "Olympus_logo.png",  // 0-4
    "sony_logo.png",  "sony_logo.png",  "Kodak-Logo.png",   "Kodak-Logo.png",  "Kodak-Logo.png",    // 5-9
    "Kodak-Logo.png", "fuji_logo.png",  "Minolta_Logo.png", "pentax_logo.png", "Sigma.png",         // 10-14
    "ERF.png",        "Jpg.png",        "Tif.png",          "Tif.png",         "Bmp.png",           // 15-19
    "Gif.png",        "Png_Logo.png",   "WAV.png",          "mp3.png",         "mp3.png",           // 20-24
    "AIFF.png",       "RPS.png",        "MIDI.png",         "M4A.png",         "AU.png",            // 25-29
    "OGG.png",        "WMA.png",        "avi.png",          "WMV.png",         "mp4.png",           // 30-34
    "mp4.png",        "3gp.png",        "mov.png",          kGeneric,          kGeneric,            // 35-39
    kGeneric,         kGeneric,         kGeneric,           kGeneric,          kGeneric,            // 40-44
    kGeneric,         kGeneric,         "mpeg.png",         "mpeg.png",        "DNG.png",           // 45-49
    "DNG.png",        "RAW.png",        "mamiya.png",       "PSD.png",         "PSD.png",           // 50-54
    "INDD.png",       "mamiya.png",     "sony_logo.png",    "DV.png",          "RM.png",            // 55-59
    "3g2.png",        "divx.png",       "mp3.png",          "mp3.png",         "ra-89.png",         // 60-64
    "mamiya.png",     "psp.png",        "mkv.png",          "mts.png",         "pct-73.png",        // 65-69
    "divx.png",       "ogm-1365.png",   "moi.png",          "vob.png",         "img_acd.png",       // 70-74
    "img_ajp.png",    "img_amr.png",    "img_at3.png",      "img_caff.png",    "img_djvu.png",      // 75-79
    "img_dss.png",    "img_f4v.png",    "img_iff.png",      "MQV_File.png",    "PGM.png",           // 80-84
    "PGM.png",        "img_svi.png",    "img_svi.png",      "tga.png",         "tga.png",           // 85-89
    "vid.png",        "vid.png",        "img_tod.png",      "img_tod.png",     "img_M4Ricon.png",   // 90-94
    "hdmov.png",      "nra.png",        "nra.png",          "snd.png",         "snd.png",           // 95-99
    "mamiya.png",     "PGM.png",        "mp3.png",          "snd.png",         "AIFF.png",          // 100-104
    "mp3.png",        "mp3.png",        "img_MXF.png",      "img_Eps.png",     "img_Eps.png",       // 105-109
};

}  // namespace

QString FormatIconFile(uint8_t formatId, FormatIconTable table)
{
    const char* name = formatId < kScanSettingsIcons.size() ? kScanSettingsIcons[formatId] : kGeneric;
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
