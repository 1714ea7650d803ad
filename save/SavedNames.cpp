#include "save/SavedNames.h"

#include "store/FoundFileInfo.h"

QString SavedName(const FoundFileInfo& f)
{
    qsizetype n = f.Name.indexOf(QChar(0));
    if (n < 0) n = f.Name.size();
    return f.Name.left(std::min<qsizetype>(n, 255));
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
    return name;
}

QString NumberedName(const QString& name, uint64_t number)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot + 1) : name;
    return base + QString::number(number) + QLatin1Char('.') + ext;
}

bool IsFolderMetadataName(const QString& name)
{
    return name.contains(QLatin1String(".DS_Store"));
}
