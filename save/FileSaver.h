#pragma once
// The savers: each writes one found file into a folder, byte for byte, with
// its name and dates, and the embedded pictures of a carved or deleted
// photo beside it. Nothing is overwritten: a create is always exclusive,
// and a taken name is numbered. A file counts as recovered only when every
// byte was read and written; one with unreadable sectors is kept with zeros
// in their place and logged, and one whose create or write failed is
// removed and logged. The reader that found the item is passed in.

#include "fs/common/DataExtents.h"
#include "save/CopyPlan.h"
#include "platform/DestinationDevice.h"
#include "save/ItemDates.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>

class CDosPartition;
class CexFAT;
class NTFileSys;
class StopToken;
struct FoundFileInfo;

// The folder a file goes in: its descriptor (not owned) and its path, for
// the progress texts.
struct SaveFolder {
    int Fd = -1;
    QString Path;
};

class FileSaver {
public:
    // What the last save did.
    struct Outcome {
        bool Handled = false;  // false: skipped, or stopped before it began
        bool Counted = false;  // every byte read and written
        bool Skipped = false;  // left out on purpose (folder metadata of another system)
        QString Name;          // the file made in the folder; empty when none stays
        QString Why;           // why it was not recovered whole, or skipped
    };

    const StopToken* Stop = nullptr;
    // Bytes per sector of the source, for the Start of carved files and movies.
    uint32_t SourceSectorSize = 512;
    // Optical media: embedded pictures are addressed in 2,048-byte sectors.
    bool CdRawMode = false;
    // 2: the file list mode, whose ids number taken names.
    uint8_t ListMode = 1;

    // The saving run's signals; any may be empty.
    std::function<void(const QString& name, uint32_t recovered)> SectorReadLabel;
    std::function<void(const QString& folder)> FileSavingStart;
    std::function<void(int percent)> SavingProgress;
    std::function<void()> SavingFinish;
    std::function<void(const QString& line)> Log;
    // A file whose name the destination could not hold, and the name it got.
    std::function<void(const QString& wanted, const QString& made)> Renamed;
    // The destination's file system, whose rules bound the names made.
    DestinationFs Destination = DestinationFs::Other;

    // Files written whole in this run.
    uint32_t RecoveredFileCount = 0;
    // Bytes that could not be read and were written as zeros, embedded pictures included.
    uint64_t UnreadableBytes = 0;
    const Outcome& LastOutcome() const { return outcome_; }

    // Files of the file-system readers; false only when a stop was
    // requested on entry.
    bool SaveFatFile(const CDosPartition& reader, FoundFileInfo& item, const SaveFolder& folder);
    bool SaveExFatFile(const CexFAT& reader, FoundFileInfo& item, const SaveFolder& folder);
    bool SaveNtfsFile(NTFileSys& reader, FoundFileInfo& item, const SaveFolder& folder);

    // A carved file (or an HFS entry), one run of sectors from its Start:
    // false when a stop was requested, its id is below 2, or it could not be created.
    bool SaveCarvedFile(FoundFileInfo& item, Source* device, const SaveFolder& folder);
    // Camera movies: on a fixed disk one run; on removable media the movie
    // data found before the header. False only when a stop was requested on entry.
    bool SaveContiguousMovie(FoundFileInfo& item, Source* device, const SaveFolder& folder);
    bool SaveSplitCameraMovie(FoundFileInfo& item, Source* device, const SaveFolder& folder);

    // length bytes from skip bytes into sector (of 512 bytes, 2,048 in CD
    // mode) into a new file name of folder, repaired by its name for ERF and
    // MRW, with dateText's date. The file holds whole 512-byte units past
    // the picture, as the preview expects. False when nothing was made (the
    // picture lies past the source, or the file could not be written);
    // unreadable bytes are zeros, logged and added to UnreadableBytes.
    bool WriteRawFile(Source* device, uint64_t sector, uint32_t length, uint32_t skip, const SaveFolder& folder,
                      const QString& name, QByteArrayView dateText, QString* used = nullptr);
    // The "T1-" and "T2-" pictures of item saved as savedName, its data
    // starting at byte firstByte of device.
    void SaveEmbeddedImages(const FoundFileInfo& item, const QString& savedName, uint64_t firstByte, Source* device,
                            const SaveFolder& folder, bool setDosDatesWhenNoText, TimeEncoding enc);

    // Both dates from the item's times; from a 14-digit date text (seconds
    // kept). A date that does not decode leaves the file's as they are.
    static bool SetFileDates(int dirFd, const QString& name, const FoundFileInfo& item, TimeEncoding enc);
    static bool SetFileDates(int dirFd, const QString& name, QByteArrayView dateText);

    // Whether a file can be made in folder (made when missing): 0, or the
    // errno of the failed make, create or write. The trial file is removed.
    static int DestinationWriteError(const QString& folder);

private:
    struct FsJob;
    // A file to make: its name, the name the log gives it, the number of a
    // taken name, and whether to look for a taken name before creating.
    struct NewFile {
        QString Name;
        QString Label;
        uint64_t Number = 0;
        bool CheckFirst = false;
        QString Own;  // a file-system item's own name: a file made under another is said
    };
    // Copies plan into a part file and gives it its name when whole; false
    // (logged, nothing left) when it could not be created or written, or
    // the run was stopped.
    bool WriteNewFile(const SaveFolder& folder, const NewFile& file, Source* device, uint32_t sectorSize,
                      const DataPlan& plan, CopyResult& copy);
    // Counts the file when shortfall is empty, else logs it as not recovered.
    void Count(const QString& label, const QString& shortfall);
    bool SaveFileSystemItem(FoundFileInfo& item, const SaveFolder& folder, const FsJob& job);
    // Renames part to name (numbered with number when taken); false (errno
    // set) when it cannot be made.
    bool PlaceNumbered(const SaveFolder& folder, const QString& part, const NewFile& file, QString& used);
    void Progress(uint64_t done, uint64_t total, int& last);
    void NotRecovered(const QString& name, const QString& why);
    bool SaveRun(FoundFileInfo& item, Source* device, const SaveFolder& folder, bool movie);
    static void MarkSaved(FoundFileInfo& item);

    Outcome outcome_;
};
