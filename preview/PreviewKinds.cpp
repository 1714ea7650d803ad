#include "preview/PreviewKinds.h"

#include "carving/headers/HeaderRecord.h"
#include "core/PhotoKinds.h"

#include <QByteArray>
#include <array>
#include <cstring>

namespace {

// The RAW group without K25 and DCR, whose files carry no preview to look for.
constexpr std::array<const char*, 17> kCameraRawTypes = {"NEF", "CRW", "CR2", "ORF", "SR2", "SRF", "RAF", "MRW", "PEF",
                                                         "ARW", "DNG", "ERF", "NRW", "MOS", "RAW", "X3F", "KDC"};
constexpr std::array<const char*, 7> kVideo = {".AVI", ".MP4", ".MOV", ".M4V", ".3GP", ".M4B", ".DV"};
constexpr std::array<const char*, 8> kAudio = {".AIFF", ".AIF", ".WAV", ".MP3", ".M4A", ".MIDI", ".MID", ".AU"};
constexpr std::array<const char*, 45> kNoPreview = {
    ".RPS", ".OGG", ".MEF",   ".WMV", ".WMA", ".MPEG", ".MPG", ".DIVX", ".OGM", ".MKV", ".3G2", ".VOB",
    ".MTS", ".PSP", ".DWG",   ".MOI", ".PCT", ".RA",   ".PSD", ".INDD", ".RM",  ".ACD", ".AJP", ".AMR",
    ".AT3", ".CAF", ".DJVU",  ".DSS", ".F4V", ".IFF",  ".MQV", ".PBM",  ".PGM", ".SVI", ".TGA", ".VID",
    ".TOD", ".M4R", ".HDMOV", ".NRA", ".SND", ".JP2",  ".MXF", ".EPS",  ".RMVB"};

template <size_t N>
bool ExtensionIn(const QString& extension, const std::array<const char*, N>& table)
{
    const QByteArray ext = extension.toUpper().toLocal8Bit();
    for (const char* entry : table)
        if (ext == entry) return true;
    return false;
}

// The text after the last dot; false when there is none.
bool LastExtension(const QString& name, QString& out)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    out = name.mid(dot + 1);
    return true;
}

// Whether the name's last extension, with its dot, is one of table's.
template <size_t N>
bool LastExtensionIn(const QString& name, const std::array<const char*, N>& table)
{
    QString ext;
    return LastExtension(name.trimmed(), ext) && ExtensionIn(QLatin1Char('.') + ext, table);
}

}  // namespace

bool IsPreviewableImage(const QString& name)
{
    QString ext;
    return LastExtension(name, ext) && IsPhotoFormatExtension(ext.toUpper());
}

bool IsPreviewableExtension(QString extension) { return IsPhotoFormatExtension(extension.toUpper()); }

bool IsCameraRawFile(const QString& name)
{
    QString ext;
    return LastExtension(name, ext) && ExtensionIn(ext, kCameraRawTypes);
}

PreviewKind ClassifyPreviewName(QString& name, const HeaderRecord* records)
{
    // Only the last extension tells the kind: MOVIE.MOV.jpg is a picture.
    if (LastExtensionIn(name, kVideo)) return PreviewKind::Video;
    if (LastExtensionIn(name, kAudio)) return PreviewKind::Audio;
    if (LastExtensionIn(name, kNoPreview)) return PreviewKind::NoPreview;
    // A record of a fixed size stands for a format the parsers cannot show.
    int walked = 0;
    for (const HeaderRecord* r = records; r && walked < 100000; r = r->Next, ++walked) {
        if (r->ExactSize != 0) continue;
        name = name.trimmed();
        QString ext;
        if (!LastExtension(name, ext)) return PreviewKind::NoPreview;
        const QString label = QString::fromLatin1(r->TypeLabel, qsizetype(strnlen(r->TypeLabel, sizeof r->TypeLabel)));
        if (ext.compare(label, Qt::CaseInsensitive) == 0) return PreviewKind::NoPreview;
    }
    return PreviewKind::Image;
}
