#include "save/SavedNames.h"

#include "store/FoundFileInfo.h"

#include <QStringList>

namespace {

constexpr qsizetype kMaxNameBytes = 255;

// An extension worth keeping: short, after a dot that is not the first character.
qsizetype ExtensionAt(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && name.size() - dot <= 32 ? dot : -1;
}

// base cut (never inside a surrogate pair) so that base and tail fit 255 bytes of UTF-8.
QString Fit(QString base, const QString& tail)
{
    // tail is a short extension and a number: it always leaves room.
    const qsizetype room = kMaxNameBytes - tail.toUtf8().size();
    while (!base.isEmpty() && base.toUtf8().size() > room) base.chop(1);
    if (!base.isEmpty() && base.back().isHighSurrogate()) base.chop(1);
    return base + tail;
}

}  // namespace

QString BoundedName(const QString& name)
{
    if (name.toUtf8().size() <= kMaxNameBytes) return name;
    const qsizetype dot = ExtensionAt(name);
    return dot < 0 ? Fit(name, QString()) : Fit(name.left(dot), name.mid(dot));
}

QString SavedName(const FoundFileInfo& f)
{
    const QString name = f.Name;
    qsizetype n = name.indexOf(QChar(0));
    if (n < 0) n = name.size();
    return BoundedName(name.left(n));
}

QString FileSystemSavedName(const FoundFileInfo& f)
{
    QString name = SavedName(f);
    if (name.startsWith(QLatin1Char('.'))) name[0] = u'-';
    return name;
}

QString CarvedSavedName(const FoundFileInfo& f)
{
    QString name = SavedName(f);
    name.remove(QLatin1Char(':')).remove(QLatin1Char(',')).remove(QLatin1Char('?')).remove(QLatin1Char('@'));
    // Hidden names are the part files' (an HFS entry may begin with ".").
    if (name.startsWith(QLatin1Char('.'))) name[0] = u'-';
    return name;
}

QString NumberedName(const QString& name, uint64_t number)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot + 1) : name;
    // The number and the extension stay; a long base gives way to them.
    const QString tail = QString::number(number) + QLatin1Char('.') + ext;
    if ((base + tail).toUtf8().size() <= kMaxNameBytes) return base + tail;
    if (ExtensionAt(name) < 0) return Fit(base, QString::number(number));
    return Fit(base, tail);
}

bool IsFolderMetadataName(const QString& name) { return name.contains(QLatin1String(".DS_Store")); }

QString DestinationName(const QString& name, DestinationFs fs)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(name.at(++i));
        } else if (c.isSurrogate()) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else if (fs != DestinationFs::Other && QStringView(u"\\:*?\"<>|").contains(c)) {
            out.append(u'-');
        } else {
            out.append(c);
        }
    }
    if (fs == DestinationFs::Other) return out;
    while (!out.isEmpty() && (out.back() == u'.' || out.back() == u' ')) out.chop(1);
    if (out.isEmpty()) return QStringLiteral("_");
    // The device names of DOS and Windows (CON, AUX, COM1 ...), with or
    // without an extension, name no file there: they get a "_".
    const qsizetype dot = out.indexOf(u'.');
    const QString base = (dot < 0 ? out : out.left(dot)).toUpper();
    static const QStringList kDevices{"CON", "PRN", "AUX", "NUL"};
    const bool numbered = base.size() == 4 &&
                          (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
                          base[3] >= u'1' && base[3] <= u'9';
    if (kDevices.contains(base) || numbered) out.insert(dot < 0 ? out.size() : dot, u'_');
    return out;
}

QString AsciiName(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) c = u'_';
    return out;
}
