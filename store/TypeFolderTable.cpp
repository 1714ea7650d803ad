// The fixed type-folder table of the file-list mode and the extension sets of
// the categories and predicates, as hash lookups built once.
#include "store/FoundItemStore.h"

#include "core/PhotoKinds.h"

#include <QCoreApplication>

namespace {

// Sorts file names into type folders and categories by extension. ExtensionOf cuts a name to its
// upper-case extension, and the lookups take that text with a hasDot flag, because a name ending
// in a dot has an empty extension while a name without one has none. The fixed tables are asked
// first and need no lock. Extensions they lack fall through to the store's own maps, guarded by
// mutex_: ids counted down on first sight, and categories set by SetHeaderTypeGroups.
// GetExtensionName turns a folder id back into its label.
struct TypeRow {
    // Upper case and without the dot, since the hash lookups are case-sensitive and get
    // ExtensionOf's result.
    const char* Extension;
    // Not read for the rows of kCategoryOnlyRows, which carry 0 here.
    int64_t Id;
    int64_t Category;  // 0: decided by the header records, else photo
};

// Where one id has two extensions, the first is the folder's name.
constexpr TypeRow kTypeRows[] = {
    // Photo
    {"NEF", 0x7FFFF5A8, PhotoCategoryId},
    {"CRW", 0x7FFFF5A9, PhotoCategoryId},
    {"CR2", 0x7FFFF5AA, PhotoCategoryId},
    {"ORF", 0x7FFFF5AB, PhotoCategoryId},
    {"SR2", 0x7FFFF5AC, PhotoCategoryId},
    {"K25", 0x7FFFF5AD, PhotoCategoryId},
    {"KDC", 0x7FFFF5AE, PhotoCategoryId},
    {"DCR", 0x7FFFF5AF, PhotoCategoryId},
    {"RAF", 0x7FFFF5B0, PhotoCategoryId},
    {"MRW", 0x7FFFF5B1, PhotoCategoryId},
    {"PEF", 0x7FFFF5B2, PhotoCategoryId},
    {"X3F", 0x7FFFF5B3, PhotoCategoryId},
    {"JPEG", 0x7FFFF5B4, PhotoCategoryId},
    {"JPG", 0x7FFFF5B4, PhotoCategoryId},
    {"TIFF", 0x7FFFF5B5, PhotoCategoryId},
    {"TIF", 0x7FFFF5B5, PhotoCategoryId},
    {"BMP", 0x7FFFF5B6, PhotoCategoryId},
    {"GIF", 0x7FFFF5B7, PhotoCategoryId},
    {"PNG", 0x7FFFF5B8, PhotoCategoryId},
    {"XCF", 0x7FFFF5B9, PhotoCategoryId},
    {"PAT", 0x7FFFF5BA, PhotoCategoryId},
    {"PSD", 0x7FFFF5BB, PhotoCategoryId},
    {"EPS", 0x7FFFF5BC, PhotoCategoryId},
    {"INDD", 0x7FFFF5BD, PhotoCategoryId},
    {"ARW", 0x7FFFF5BE, PhotoCategoryId},
    {"DNG", 0x7FFFF5BF, PhotoCategoryId},
    {"ERF", 0x7FFFF5C0, PhotoCategoryId},
    {"FH3", 0x7FFFF5C1, PhotoCategoryId},
    {"FH5", 0x7FFFF5C2, PhotoCategoryId},
    {"FH7", 0x7FFFF5C3, PhotoCategoryId},
    {"FH8", 0x7FFFF5C4, PhotoCategoryId},
    {"FH9", 0x7FFFF5C5, PhotoCategoryId},
    {"FH11", 0x7FFFF5C6, PhotoCategoryId},
    {"MCD", 0x7FFFF5C7, PhotoCategoryId},
    {"VWX", 0x7FFFF5C8, PhotoCategoryId},
    {"PSP", 0x7FFFF607, PhotoCategoryId},
    {"PCT", 0x7FFFF608, PhotoCategoryId},
    {"RAW", 0x7FFFF609, PhotoCategoryId},
    {"MOS", 0x7FFFF60A, PhotoCategoryId},
    {"SRF", 0x7FFFF60B, PhotoCategoryId},
    {"TGA", 0x7FFFF618, PhotoCategoryId},
    {"MEF", 0x7FFFF619, PhotoCategoryId},
    {"JP2", 0x7FFFF61A, PhotoCategoryId},
    {"PGM", 0x7FFFF61B, PhotoCategoryId},
    {"DJVU", 0x7FFFF61C, PhotoCategoryId},
    {"NRW", NrwTypeFolderId, PhotoCategoryId},
    // Audio
    {"WAV", 0x7FFFF5C9, AudioCategoryId},
    {"MP3", 0x7FFFF5CA, AudioCategoryId},
    {"AIFF", 0x7FFFF5CB, AudioCategoryId},
    {"AIF", 0x7FFFF5CB, AudioCategoryId},
    {"RPS", 0x7FFFF5CC, AudioCategoryId},
    {"MIDI", 0x7FFFF5CD, AudioCategoryId},
    {"MID", 0x7FFFF5CD, AudioCategoryId},
    {"M4A", 0x7FFFF5CE, AudioCategoryId},
    {"AU", 0x7FFFF5CF, AudioCategoryId},
    {"OGG", 0x7FFFF5D0, AudioCategoryId},
    {"WMA", 0x7FFFF5D1, AudioCategoryId},
    {"RFL", 0x7FFFF5D2, AudioCategoryId},
    {"RNS", 0x7FFFF5D3, AudioCategoryId},
    {"ACC", 0x7FFFF5D7, AudioCategoryId},
    {"RA", 0x7FFFF60C, AudioCategoryId},
    {"RM", 0x7FFFF60D, AudioCategoryId},
    {"NRA", 0x7FFFF61D, AudioCategoryId},
    {"SND", 0x7FFFF61E, AudioCategoryId},
    {"ACD", 0x7FFFF61F, AudioCategoryId},
    {"AT3", 0x7FFFF620, AudioCategoryId},
    {"AMR", 0x7FFFF621, AudioCategoryId},
    {"CAF", 0x7FFFF622, AudioCategoryId},
    {"DSS", 0x7FFFF623, AudioCategoryId},
    // Video
    {"3GP", 0x7FFFF5D5, VideoCategoryId},
    {"AVI", 0x7FFFF5D8, VideoCategoryId},
    {"MP4", 0x7FFFF5DA, VideoCategoryId},
    {"MOV", 0x7FFFF5DB, VideoCategoryId},
    {"MXF", 0x7FFFF5DC, VideoCategoryId},
    {"WMV", 0x7FFFF60E, VideoCategoryId},
    {"M4V", 0x7FFFF60F, VideoCategoryId},
    {"MKV", 0x7FFFF610, VideoCategoryId},
    {"MTS", 0x7FFFF611, VideoCategoryId},
    {"DIVX", 0x7FFFF612, VideoCategoryId},
    {"OGM", 0x7FFFF613, VideoCategoryId},
    {"MOI", 0x7FFFF614, VideoCategoryId},
    {"VOB", 0x7FFFF615, VideoCategoryId},
    {"MPEG", 0x7FFFF617, VideoCategoryId},
    {"MPG", 0x7FFFF617, VideoCategoryId},
    {"M4B", 0x7FFFF624, VideoCategoryId},
    {"SVI", 0x7FFFF625, VideoCategoryId},
    {"3G2", 0x7FFFF626, VideoCategoryId},
    {"DV", 0x7FFFF627, VideoCategoryId},
    {"AJP", 0x7FFFF628, VideoCategoryId},
    {"VID", 0x7FFFF629, VideoCategoryId},
    {"TOD", 0x7FFFF62A, VideoCategoryId},
    {"F4V", 0x7FFFF62B, VideoCategoryId},
    {"MQV", 0x7FFFF62C, VideoCategoryId},
    // No fixed category
    {"DOC", 0x7FFFF5DD, 0},
    {"PPT", 0x7FFFF5DE, 0},
    {"XLS", 0x7FFFF5DF, 0},
    {"CWK", 0x7FFFF5E0, 0},
    {"PDF", 0x7FFFF5E1, 0},
    {"QBB", 0x7FFFF5E2, 0},
    {"QXD", 0x7FFFF5E3, 0},
    {"QXP", 0x7FFFF5E4, 0},
    {"QBW", 0x7FFFF5E5, 0},
    {"PS", 0x7FFFF5E6, 0},
    {"RTF", 0x7FFFF5E8, 0},
    {"TXT", 0x7FFFF5E8, 0},
    {"ZIP", 0x7FFFF5E9, 0},
    {"SIT", 0x7FFFF5EA, 0},
    {"SITX", 0x7FFFF5EB, 0},
    {"BZ2", 0x7FFFF5EC, 0},
    {"RAR", 0x7FFFF5ED, 0},
    {"HQX", 0x7FFFF5EE, 0},
};

// Extensions with a category but no fixed type folder.
constexpr TypeRow kCategoryOnlyRows[] = {
    {"IFF", 0, PhotoCategoryId}, {"M4R", 0, AudioCategoryId}, {"HDMOV", 0, VideoCategoryId}};

// Lookups in both directions, keyed by upper-case extension or by id. They stay constant once
// GetTables has filled them, so threads can read them together without mutex_.
struct Tables {
    QHash<QString, int64_t> IdByExtension;
    QHash<QString, int64_t> CategoryByExtension;  // fixed categories only
    QHash<int64_t, QString> NameById;
};

const Tables& GetTables()
{
    // Initialisation of a local static runs once even when several threads arrive together, and
    // the returned reference stays valid while the program runs.
    static const Tables tables = [] {
        Tables t;
        for (const TypeRow& r : kTypeRows) {
            const QString ext = QString::fromLatin1(r.Extension);
            t.IdByExtension.insert(ext, r.Id);
            // A row with category 0 is left out, so PDF misses here and CategoryIdForExtension
            // goes on to the header records.
            if (r.Category) t.CategoryByExtension.insert(ext, r.Category);
            // The first row of an id wins: 0x7FFFF5B4 is named JPEG, and the JPG row after it adds
            // only its extension and category.
            if (!t.NameById.contains(r.Id)) t.NameById.insert(r.Id, ext);
        }
        // These go into the category lookup alone. IFF is therefore a photo by category, yet its
        // type folder gets a counted-down id like that of an unknown extension.
        for (const TypeRow& r : kCategoryOnlyRows)
            t.CategoryByExtension.insert(QString::fromLatin1(r.Extension), r.Category);
        return t;
    }();
    return tables;
}

}  // namespace

// Gives the text after the last dot in upper case: "a.tar.gz" gives "GZ", "name." an empty but
// non-null string, and "name" a null string with *hasDot false. hasDot may be null.
QString FoundItemStore::ExtensionOf(const QString& name, bool* hasDot)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (hasDot) *hasDot = dot >= 0;
    if (dot < 0) return QString();
    // Files of one folder mostly share their extension: the last one found
    // on this thread is kept, so the common case allocates nothing.
    const QStringView suffix = QStringView(name).mid(dot + 1);
    thread_local QString lastSuffix;
    thread_local QString lastUpper;
    // The null test matters on a thread's first call: an empty suffix equals the still null
    // lastSuffix, and without the test a null string would be returned for "name.".
    if (suffix != QStringView(lastSuffix) || lastUpper.isNull()) {
        // Copied, because suffix only views the caller's name and the cache outlives this call.
        lastSuffix = suffix.toString();
        lastUpper = lastSuffix.toUpper();
        if (lastUpper.isNull()) lastUpper = QLatin1String("");  // an empty extension is still one
    }
    return lastUpper;
}

// Returns 0 when the table has no row for the extension; no row in kTypeRows uses 0 as its id.
int64_t FoundItemStore::FixedTypeFolderId(const QString& upperExtension)
{
    return GetTables().IdByExtension.value(upperExtension, 0);
}

int64_t FoundItemStore::TypeFolderIdForFile(const QString& name)
{
    bool hasDot = false;
    const QString ext = ExtensionOf(name, &hasDot);
    return TypeFolderIdForExtension(ext, hasDot);
}

// Expects ext in upper case, as ExtensionOf gives it. An extension seen for the first time changes
// the store, so ids of unknown extensions depend on the order in which they are met.
int64_t FoundItemStore::TypeFolderIdForExtension(const QString& ext, bool hasDot)
{
    if (!hasDot) return NoExtensionFolderId;
    if (int64_t id = FixedTypeFolderId(ext)) return id;
    // Held from the lookup to both inserts, so two threads meeting the same new extension cannot
    // give it two ids.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (int64_t id = extensionFolderIds_.value(ext, 0)) return id;
    // Tested before counting down, so the floor is never handed out as an extension's own id. With
    // the counter at 0x7FFF0002 the next extension gets 0x7FFF0001; the one after would reach
    // 0x7FFF0000, so it shares the floor and is not recorded.
    if (unknownExtensionIdCounter_ - 1 <= kUnknownExtensionFloorId) return kUnknownExtensionFloorId;
    --unknownExtensionIdCounter_;
    // Both maps are filled together: this one finds the id again for later files, the other gives
    // GetExtensionName the label.
    extensionFolderIds_.insert(ext, unknownExtensionIdCounter_);
    extensionById_.insert(unknownExtensionIdCounter_, ext);
    return unknownExtensionIdCounter_;
}

int64_t FoundItemStore::CategoryIdForFile(const QString& name) const
{
    bool hasDot = false;
    const QString ext = ExtensionOf(name, &hasDot);
    return CategoryIdForExtension(ext, hasDot);
}

// Returns 0 only for a name without a dot. Otherwise the fixed category wins, then the header
// records' one, and an extension known to neither counts as photo.
int64_t FoundItemStore::CategoryIdForExtension(const QString& ext, bool hasDot) const
{
    if (!hasDot) return 0;
    if (int64_t c = GetTables().CategoryByExtension.value(ext, 0)) return c;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return headerCategories_.value(ext, PhotoCategoryId);
}

// Replaces the earlier header categories as a whole. Extensions with a fixed category are
// unaffected, since CategoryIdForExtension looks those up first.
void FoundItemStore::SetHeaderTypeGroups(const QList<QPair<QString, int>>& labelsAndGroups)
{
    // The first record of a qualifying group decides; records of other
    // groups are passed over, as the walk from the head did.
    QHash<QString, int64_t> categories;
    for (const auto& [label, group] : labelsAndGroups) {
        // These group numbers are not ItemGroup values, where photo is 1 and audio 2.
        const int64_t c = group == 6   ? PhotoCategoryId
                          : group == 5 ? AudioCategoryId
                          : group == 3 ? VideoCategoryId
                                       : 0;
        const QString key = label.toUpper();
        // With ("abc", 1), ("ABC", 5), ("Abc", 6) the first is passed over, the second makes ABC
        // audio and the third changes nothing.
        if (c && !categories.contains(key)) categories.insert(key, c);
    }
    // The new map is built before locking, so readers wait only for the move and see either the
    // old set or the new one.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    headerCategories_ = std::move(categories);
}

// The id is unsigned so that NrwTypeFolderId, 0x80003FE0, stays positive when widened to the
// table's 64-bit key.
QString FoundItemStore::GetExtensionName(uint32_t id) const
{
    if (const auto it = GetTables().NameById.constFind(id); it != GetTables().NameById.cend()) return it.value();
    if (id == NoExtensionFolderId) return QCoreApplication::translate("ScanResults", "NO EXTENSION FILES");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const QString ext = extensionById_.value(id);
    // Reached by the shared floor id, which has no entry, by ids never handed out, and by the id
    // given to the empty extension of names such as "name.".
    if (ext.isEmpty()) return QCoreApplication::translate("ScanResults", "OTHER FILES");
    return ext;
}

// Compares exactly, so ext must already be in upper case; "jpg" would not match.
bool FoundItemStore::IsJpegExtension(const QString& ext, bool hasDot)
{
    return hasDot && (ext == QLatin1String("JPEG") || ext == QLatin1String("JPG"));
}

// Decided by IsPhotoFileExtension, so the photo fallback that CategoryIdForExtension applies to
// unknown extensions is not used here.
bool FoundItemStore::IsPhotoExtension(const QString& ext, bool hasDot) { return hasDot && IsPhotoFileExtension(ext); }

// Gives PhotoCategoryId for these four extensions and 0 for others, even those that kTypeRows
// lists as photos, such as TIFF.
int64_t FoundItemStore::ScanPreviewImageIdOfExtension(const QString& ext, bool hasDot)
{
    if (hasDot && (ext == QLatin1String("BMP") || ext == QLatin1String("PNG") || ext == QLatin1String("JPEG") ||
                   ext == QLatin1String("JPG")))
        return PhotoCategoryId;
    return 0;
}

bool FoundItemStore::IsJpegFile(const QString& name)
{
    bool hasDot = false;
    const QString ext = ExtensionOf(name, &hasDot);
    return IsJpegExtension(ext, hasDot);
}

bool FoundItemStore::IsPhotoFile(const QString& name)
{
    bool hasDot = false;
    const QString ext = ExtensionOf(name, &hasDot);
    return IsPhotoExtension(ext, hasDot);
}

int64_t FoundItemStore::ScanPreviewImageId(const QString& name)
{
    bool hasDot = false;
    const QString ext = ExtensionOf(name, &hasDot);
    return ScanPreviewImageIdOfExtension(ext, hasDot);
}
