#include "fs/common/TypeFilter.h"

#include "app/GlobalApp.h"
#include "carving/headers/HeaderRecord.h"

#include <cstring>

namespace {

// Labels that name two spellings of one format, as the folding tables give them.
QByteArray FoldLabel(const char* label)
{
    static const char* const kPairs[][2] = {
        {"JPEG, JPG", "JPEG"}, {"MPEG, MPG", "MPEG"}, {"AIFF, AIF", "AIFF"},
        {"MIDI, MID", "MIDI"}, {"TIFF, TIF", "TIFF"},
    };
    for (const auto& p : kPairs)
        if (std::strcmp(label, p[0]) == 0) return QByteArray(p[1]);
    return QByteArray(label);
}

QString FoldExtension(const QString& upper)
{
    if (upper == u"JPEG" || upper == u"JPG") return QStringLiteral("JPEG");
    if (upper == u"MPEG" || upper == u"MPG") return QStringLiteral("MPEG");
    if (upper == u"AIFF" || upper == u"AIF") return QStringLiteral("AIFF");
    if (upper == u"MIDI" || upper == u"MID") return QStringLiteral("MIDI");
    if (upper == u"TIFF" || upper == u"TIF") return QStringLiteral("TIFF");
    return upper;
}

// Text up to the first NUL as Latin-1 bytes.
QByteArray UpToNul(const QByteArray& b)
{
    const qsizetype z = b.indexOf('\0');
    return z < 0 ? b : b.left(z);
}

const HeaderRecord* MatchExtension(QString& ext)
{
    // A zero unit ends the extension, as it ends the comparison.
    const qsizetype z = ext.indexOf(QChar(0));
    ext = FoldExtension((z < 0 ? ext : ext.left(z)).toUpper());
    const QByteArray want = UpToNul(ext.toLatin1());
    for (const HeaderRecord* r = GlobalApp::ActiveHeaderRecords; r; r = r->Next) {
        if (!r->IsEnabled) continue;
        // A label that fills its field without a NUL ends at the field's end.
        char label[sizeof r->TypeLabel + 1] = {};
        std::memcpy(label, r->TypeLabel, sizeof r->TypeLabel);
        const QByteArray folded = UpToNul(QString::fromLatin1(FoldLabel(label)).toUpper().toLatin1());
        if (folded == want) return r;
    }
    return nullptr;
}

} // namespace

size_t TerminatedNameLength(const char16_t* name)
{
    if (!name) return 0;
    for (size_t i = 0; i < 255; ++i)
        if (name[i] == 0) return i + 1;
    return 255;
}

bool IsWantedExtension(QString& ext) { return MatchExtension(ext) != nullptr; }

const HeaderRecord* MatchedHeaderRecord(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return nullptr;
    QString ext = name.mid(dot + 1);
    return MatchExtension(ext);
}

bool IsWantedFileName(const char16_t* name)
{
    const size_t n = TerminatedNameLength(name);
    if (n == 0) return false;
    QString s = QString::fromUtf16(name, qsizetype(n));
    const qsizetype dot = s.lastIndexOf(u'.');
    if (dot < 0) return false;
    QString ext = s.mid(dot + 1);
    return IsWantedExtension(ext);
}
