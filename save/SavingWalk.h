#pragma once
// The saving run's walk: the marked part of a scan's found-item tree is made
// again as folders under a top folder of the destination ("Root"), and every
// checked file is handed to the saver of its kind. The walk reads the store
// only (under its lock, through ForEachChild) and writes no record: marks
// are cleared by the window afterwards. It knows no widget, so the saving
// thread and kvscan run the same walk.

#include "platform/SourceHandle.h"
#include "save/FileSaver.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class CDosPartition;
class CexFAT;
class FoundItemStore;
class NTFileSys;

// What was scanned and the readers that found the items.
struct SavingSource {
    uint8_t FsByte = 0;  // 2 FAT, 3 exFAT, 4 NTFS; any other: carved and HFS items
    bool Removable = false;
    uint32_t Kind = 0;
    QString DevicePath;
    // The scanned source; null: carved items cannot be read and are reported failed.
    SourceHandle Handle;
    uint32_t SectorSize = 512;  // of the Start of carved files and movies
    const CDosPartition* Fat = nullptr;
    const CexFAT* ExFat = nullptr;
    NTFileSys* Ntfs = nullptr;
};

struct SavingTotals {
    uint32_t Recovered = 0;  // written whole
    uint32_t Failed = 0;     // checked files not written whole (or not at all)
    uint32_t Skipped = 0;    // checked files left out on purpose, never counted as written
    // The ids (in the list mode) of the failed files, so that they can stay
    // checked; at most kMaxListedIds of them.
    std::vector<int64_t> FailedIds;
    // The first failures and skips, "name: why", at most kMaxListedProblems.
    QStringList Problems;
    static constexpr size_t kMaxListedIds = 1'000'000;
    static constexpr qsizetype kMaxListedProblems = 20;
    bool Stopped = false;
    bool TopFolderMade = false;
    bool SyncFailed = false;
};

class SavingWalk {
public:
    SavingWalk(const FoundItemStore& store, const SavingSource& source, int listMode);

    // The savers; the caller sets their stop token and callbacks.
    FileSaver Saver;
    // The folder made under the destination for the tree; empty: the
    // destination itself.
    QString TopFolder = QStringLiteral("Root");
    // The destination's path, for the progress texts.
    QString DestinationPath;
    // One log line: first column, event, dated label.
    std::function<void(const QString&, const QString&, const QString&)> Log;
    // A file the saver made (whole or not), as a path below the destination.
    std::function<void(const FoundFileInfo& item, const QString& savedAs, bool whole)> Saved;

    // Walks into destinationFd (not closed); ends with syncfs of it when it
    // left a file there.
    SavingTotals Run(int destinationFd);

    // The roots of a source: 1 FAT, 0 exFAT, 5 NTFS, else 2, 3 and 4 into one folder.
    static std::vector<int64_t> RootIds(uint8_t fsByte);
    // A folder's name on disk: "/" becomes "-", a leading "." becomes "-",
    // at most 254 units, then cleaned as every saved name is.
    static QString FolderName(const QString& name);
    // Copies of the marked children of a folder in the list mode.
    std::vector<FoundFileInfo> GetCheckedChildren(int64_t parentId) const;

    // Folders deeper than this are not entered: as deep as the FAT-family
    // readers nest.
    static constexpr size_t kMaxDepth = 2048;
    // Descriptors of folders held open at once; the walk opens those above
    // again when it climbs back.
    static constexpr size_t kOpenFolders = 64;

private:
    struct Frame {
        std::vector<FoundFileInfo> Children;
        size_t Next = 0;
        int Fd = -1;
        bool OwnsFd = false;
        QStringList Parts;  // below the destination
    };
    bool Stopped() const;
    void WalkFrom(int64_t rootId, int fd, const QStringList& parts);
    void SaveItems(const Frame& frame);
    bool SaveOne(FoundFileInfo& item, const SaveFolder& folder);
    int64_t ChildId(const FoundFileInfo& f) const;
    // The top frame's folder opened again from the nearest open one above;
    // false (errno set) when it cannot be.
    bool Reopen(std::vector<Frame>& stack);
    // The marked files below a folder that could not be made, and why.
    void NotEntered(int64_t id, const QString& name, int error);
    void NotEntered(int64_t id, const QString& name, const QString& why);
    void Failed(int64_t id, const QString& name, const QString& why);

    const FoundItemStore& store_;
    SavingSource source_;
    int mode_;
    SavingTotals totals_;
    QSet<int64_t> visited_;
    uint32_t keptFiles_ = 0;  // files this run made and left in place
};
