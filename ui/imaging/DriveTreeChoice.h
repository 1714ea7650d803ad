#pragma once
// The user's place in a drive tree, kept across a reload of the drive list,
// which frees every record and gives the new ones new ids: the chosen drive
// by its identity, whether its row was selected, the scroll position and a
// range narrowed in the advanced settings.

#include <QString>
#include <cstdint>
#include <functional>

class DriveList;
class QTreeWidget;
class QTreeWidgetItem;
struct DriveRecord;

struct DriveTreeChoice {
    QString Identity;  // DriveIdentity of the chosen record; empty for none
    bool RowSelected = false;
    int Scroll = 0;
    bool Narrowed = false;
    uint64_t ScanStart = 0, ScanEnd = 0;
};

// Taken before the tree is disabled for a reload; chosen may be null.
DriveTreeChoice TakeDriveTreeChoice(const QTreeWidget* tree, const DriveRecord* chosen);

// The row (column 1 holds the record's id) whose record in list has the
// identity; null when that drive has left the list.
QTreeWidgetItem* RowOfIdentity(QTreeWidget* tree, const DriveList& list, const QString& identity);

// After the window has chosen the kept drive again, which set its whole
// range: a narrowed range that still lies inside it is put back.
void RestoreNarrowedRange(const DriveTreeChoice& choice);

// The scroll position again, once the refilled tree is laid out.
void RestoreScroll(QTreeWidget* tree, const DriveTreeChoice& choice);

// Keys in a drive tree: the arrows, Home, End and the page keys move as the
// view moves, and typed letters go to the next row whose name starts with
// them, under any disk. Each row a key reaches is handed to choose.
void InstallDriveTreeKeys(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> choose);
