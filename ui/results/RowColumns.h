#pragma once
// The hidden columns of the results window's rows. The folder tree and the
// details view keep an item's id, parent, level and check state as decimal
// text in columns nobody sees; these read and write them in one place. A
// text that is not a number reads as 0.

#include <QString>
#include <QTreeWidgetItem>

#include <cstdint>
#include <optional>

// Items of the folder tree (and of the list modes' stored copies of it).
namespace folderitem {

enum Column : int {
    kIdColumn = 1,
    kParentIdColumn = 2,
    kStoredStateColumn = 5,  // the check box as last seen: "0", "1" or "2"
    kModeTagColumn = 6,      // the list mode whose tree holds the item
    kLevelColumn = 7,        // the file list's level, or the filter's mark
    kFoundCountColumn = 8,
};

inline QString StateText(Qt::CheckState s)
{
    return s == Qt::Checked            ? QStringLiteral("1")
           : s == Qt::PartiallyChecked ? QStringLiteral("2")
                                       : QStringLiteral("0");
}

inline int64_t Id(const QTreeWidgetItem* item) { return item->text(kIdColumn).toLongLong(); }
inline void SetId(QTreeWidgetItem* item, int64_t id) { item->setText(kIdColumn, QString::number(id)); }

inline int64_t ParentId(const QTreeWidgetItem* item) { return item->text(kParentIdColumn).toLongLong(); }
inline void SetParentId(QTreeWidgetItem* item, int64_t id) { item->setText(kParentIdColumn, QString::number(id)); }
// The roots' parents as written: 0 (FAT, NTFS) or -1 (exFAT); an item
// without a parent text is no root.
inline bool HasRootParent(const QTreeWidgetItem* item)
{
    const QString parent = item->text(kParentIdColumn);
    return parent == QLatin1String("0") || parent == QLatin1String("-1");
}

inline uint StoredState(const QTreeWidgetItem* item) { return item->text(kStoredStateColumn).toUInt(); }
inline void SetStoredState(QTreeWidgetItem* item, Qt::CheckState s) { item->setText(kStoredStateColumn, StateText(s)); }
// Compares the texts: an item whose box was never stored matches no state.
inline bool StoredStateIs(const QTreeWidgetItem* item, Qt::CheckState s)
{
    return item->text(kStoredStateColumn) == StateText(s);
}

inline int ModeTag(const QTreeWidgetItem* item) { return item->text(kModeTagColumn).toInt(); }
inline void SetModeTag(QTreeWidgetItem* item, int tag) { item->setText(kModeTagColumn, QString::number(tag)); }

// The filter's marks in the level column of the stored normal tree.
enum FilterMark : uint {
    kFilterListed = 1,  // listed and registered
    kFilterWanted = 4,  // holds a matching file, or lies above such a folder
    kFilterUnwanted = 5,
};

inline uint Level(const QTreeWidgetItem* item) { return item->text(kLevelColumn).toUInt(); }
inline void SetLevel(QTreeWidgetItem* item, uint level) { item->setText(kLevelColumn, QString::number(level)); }

// Empty until the first count arrives.
inline std::optional<uint64_t> FoundCount(const QTreeWidgetItem* item)
{
    bool ok = false;
    const qulonglong count = item->text(kFoundCountColumn).toULongLong(&ok);
    return ok ? std::optional<uint64_t>(count) : std::nullopt;
}
inline void SetFoundCount(QTreeWidgetItem* item, uint64_t count)
{
    item->setText(kFoundCountColumn, QString::number(count));
}

}  // namespace folderitem

// Rows of the details view.
namespace detailsrow {

enum Column : int {
    kKindColumn = 1,  // "File", "Deleted File", "Folder", "Deleted Folder"
    kIdColumn = 2,
    kParentIdColumn = 3,
    kStateColumn = 11,  // the check box as last seen: "0", "1" or "2"
};

inline QString Kind(const QTreeWidgetItem* row) { return row->text(kKindColumn); }
inline void SetKind(QTreeWidgetItem* row, const QString& kind) { row->setText(kKindColumn, kind); }

inline int64_t Id(const QTreeWidgetItem* row) { return row->text(kIdColumn).toLongLong(); }
inline void SetId(QTreeWidgetItem* row, int64_t id) { row->setText(kIdColumn, QString::number(id)); }

inline int64_t ParentId(const QTreeWidgetItem* row) { return row->text(kParentIdColumn).toLongLong(); }
inline void SetParentId(QTreeWidgetItem* row, int64_t id) { row->setText(kParentIdColumn, QString::number(id)); }

inline int State(const QTreeWidgetItem* row) { return row->text(kStateColumn).toInt(); }
inline void SetState(QTreeWidgetItem* row, Qt::CheckState s) { row->setText(kStateColumn, folderitem::StateText(s)); }

}  // namespace detailsrow
