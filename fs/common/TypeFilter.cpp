#include "fs/common/TypeFilter.h"

#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"

#include <QByteArray>
#include <QHash>
#include <cstring>
#include <vector>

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

// A record's label as it is compared: folded, upper-cased, Latin-1.
QByteArray ComparedLabel(const HeaderRecord& r)
{
    // A label that fills its field without a NUL ends at the field's end.
    char label[sizeof r.TypeLabel + 1] = {};
    std::memcpy(label, r.TypeLabel, sizeof r.TypeLabel);
    return UpToNul(QString::fromLatin1(FoldLabel(label)).toUpper().toLatin1());
}

// The active records by compared label, each bucket in list order. Folding a
// label allocates; a scan asks once per found file, so the labels are folded
// once per list (a rebuilt list has a new generation) and each thread keeps
// its own index, which needs no lock. Enabled flags change without a new
// generation, so they are read at every match.
struct LabelIndex {
    bool Built = false;
    uint64_t Generation = 0;
    const HeaderRecord* Head = nullptr;
    QHash<QByteArray, std::vector<const HeaderRecord*>> ByLabel;
};

const LabelIndex& CurrentLabelIndex(const HeaderRecord* head)
{
    thread_local LabelIndex index;
    const uint64_t generation = HeaderListsGeneration();
    if (!index.Built || index.Generation != generation || index.Head != head) {
        index.ByLabel.clear();
        for (const HeaderRecord* r = head; r; r = r->Next) index.ByLabel[ComparedLabel(*r)].push_back(r);
        index.Built = true;
        index.Generation = generation;
        index.Head = head;
    }
    return index;
}

// The first enabled record whose compared label is key.
const HeaderRecord* FindEnabled(const HeaderRecord* head, const QByteArray& key)
{
    const LabelIndex& index = CurrentLabelIndex(head);
    const auto it = index.ByLabel.constFind(key);
    if (it == index.ByLabel.cend()) return nullptr;
    for (const HeaderRecord* r : *it)
        if (r->IsEnabled) return r;
    return nullptr;
}

// ext upper-cased and folded in place, as the comparison takes it.
void FoldInPlace(QString& ext)
{
    // A zero unit ends the extension, as it ends the comparison.
    const qsizetype z = ext.indexOf(QChar(0));
    ext = FoldExtension((z < 0 ? ext : ext.left(z)).toUpper());
}

const HeaderRecord* MatchFolded(const HeaderRecord* head, const QString& folded)
{
    return FindEnabled(head, UpToNul(folded.toLatin1()));
}

// The same answer as folding a copy of ext, without allocating for the
// plain ASCII extensions that nearly every name has.
const HeaderRecord* MatchExtensionView(const HeaderRecord* head, QStringView ext)
{
    const qsizetype z = ext.indexOf(QChar(0));
    if (z >= 0) ext = ext.left(z);
    // No compared label is longer than its field upper-cased (a sharp s
    // becomes two letters); a longer ASCII extension cannot match.
    constexpr qsizetype kMaxKey = 2 * qsizetype(sizeof HeaderRecord::TypeLabel);
    char key[kMaxKey];
    bool ascii = ext.size() <= kMaxKey;
    for (qsizetype i = 0; ascii && i < ext.size(); ++i) {
        const char16_t c = ext[i].unicode();
        if (c >= 0x80) ascii = false;
        else key[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c);
    }
    if (!ascii) {
        bool allAscii = true;
        for (QChar c : ext) allAscii = allAscii && c.unicode() < 0x80;
        if (allAscii) return nullptr;  // too long for any label
        QString folded = ext.toString();
        FoldInPlace(folded);
        return MatchFolded(head, folded);
    }
    qsizetype n = ext.size();
    static const char* const kFolds[][2] = {
        {"JPG", "JPEG"}, {"MPG", "MPEG"}, {"AIF", "AIFF"}, {"MID", "MIDI"}, {"TIF", "TIFF"}};
    for (const auto& f : kFolds)
        if (n == 3 && std::memcmp(key, f[0], 3) == 0) {
            std::memcpy(key, f[1], 4);
            n = 4;
            break;
        }
    return FindEnabled(head, QByteArray::fromRawData(key, n));
}

}  // namespace

size_t TerminatedNameLength(const char16_t* name)
{
    if (!name) return 0;
    for (size_t i = 0; i < 255; ++i)
        if (name[i] == 0) return i + 1;
    return 255;
}

bool IsWantedExtension(const HeaderRecord* head, QString& ext)
{
    FoldInPlace(ext);
    return MatchFolded(head, ext) != nullptr;
}

QStringView TypedName(QStringView name)
{
    const qsizetype zero = name.indexOf(QChar(0));
    if (zero >= 0) name = name.left(zero);
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' ')) name.chop(1);
    return name;
}

const HeaderRecord* MatchedHeaderRecord(const HeaderRecord* head, const QString& name)
{
    const QStringView typed = TypedName(name);
    const qsizetype dot = typed.lastIndexOf(u'.');
    if (dot < 0) return nullptr;
    return MatchExtensionView(head, typed.mid(dot + 1));
}

bool IsWantedFileName(const HeaderRecord* head, const char16_t* name)
{
    const size_t n = TerminatedNameLength(name);
    if (n == 0) return false;
    const QStringView s = TypedName(QStringView(name, qsizetype(n)));
    const qsizetype dot = s.lastIndexOf(u'.');
    if (dot < 0) return false;
    return MatchExtensionView(head, s.mid(dot + 1)) != nullptr;
}
