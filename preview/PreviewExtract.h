#pragma once
// Copies of found files for display: each extraction makes one new file in
// the preview folder of the run's private temporary folder, named after the
// item's id, a run-wide counter and the extension of its name, and returns
// its path (also when nothing could be read; the file is then short or
// empty). The caller loads the file and deletes it. The bytes come from the
// same extent walks as the savers'; only the length cap and the target differ.
// A photo whose record knows an embedded picture gives that picture alone.

#include "core/StopToken.h"
#include "store/FoundItemStore.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>

class CDosPartition;
class QImage;
class Source;
class CexFAT;
class NTFileSys;

// Where the preview files of a run go, the run's counter that keeps their
// names apart, and the stop request that ends a copy at its next cluster.
struct PreviewPlace {
    QString Folder;
    std::atomic<uint32_t>* Counter = nullptr;
    const StopToken* Stop = nullptr;
    // A second request that ends it too (a worker's own, beside its asker's).
    const StopToken* AlsoStop = nullptr;
    // A copy goes a cluster at a time (0), or in whole clusters of about
    // this many bytes: fewer, larger reads where a stop may wait for one.
    uint64_t CopyStepBytes = 0;

    bool Stopping() const { return (Stop && Stop->Requested()) || (AlsoStop && AlsoStop->Requested()); }
    // Makes the folder when missing and gives a fresh file path in it; the
    // counter advances.
    QString NextPath(int64_t id, const QString& name) const;
};

// The preview folder's name inside the run's private temporary folder.
inline constexpr const char* kPreviewTempFolderName = ".KestrinMacTemp";

// Id, counter, "Scanned" and the name's extension (from its last dot, the
// whole name without one; commas become dashes), as one clean component.
QString PreviewTempFileName(int64_t id, uint32_t counter, const QString& name);

// Up to length bytes of the item's data. item's embedded-picture fields are
// filled when a camera RAW file's first sector reveals them.
QString ExtractFatFileToTemp(const PreviewPlace& place, const CDosPartition& reader, FoundFileInfo& item,
                             uint64_t length, QString name);
QString ExtractExFatFileToTemp(const PreviewPlace& place, const CexFAT& reader, FoundFileInfo& item, uint64_t length,
                               QString name);
QString ExtractNtfsFileToTemp(const PreviewPlace& place, NTFileSys& reader, FoundFileInfo& item, uint64_t length,
                              QString name);
// Up to length bytes of consecutive sectors of source from start (a carved
// or HFS file, in the carving unit: 512 bytes, whatever the source's own
// sectors) into the new file fileName of the place's folder, read 64 sectors
// at a time (optical media: raw sectors, 2,048 data bytes each); a failed
// read, a null source or a stop request ends the copy. The path, empty when
// the file could not be made.
QString CopySectorsToFile(const PreviewPlace& place, Source* source, bool cdMode, uint64_t start, uint64_t length,
                          const QString& fileName);
// How much of a sound or movie the preview copies, by the name's ending:
// 15 MiB of a movie, 10 MiB of a sound, 2 MiB of anything else, never more
// than the file.
uint64_t MediaCap(const QString& name, uint64_t size);

// The program's three readers, any of them null.
struct PreviewReaders {
    const CDosPartition* Fat = nullptr;
    const CexFAT* ExFat = nullptr;
    NTFileSys* Ntfs = nullptr;
};
// By reader code (kReaderFat, kReaderNtfs, kReaderExFat); empty for another
// code or a missing reader.
QString ExtractFileToTemp(const PreviewPlace& place, const PreviewReaders& readers, int readerCode, FoundFileInfo& item,
                          uint64_t length, const QString& name);

// Up to length first bytes of a FAT, exFAT or NTFS file's data, in memory:
// no preview file is made. Empty for another code or a missing reader.
QByteArray ReadFileHead(const PreviewReaders& readers, int readerCode, const FoundFileInfo& item, uint64_t length);

// The signature dispatcher's look at one sector of data (size bytes) at
// sector of source (named device): true when it recognised a format, with
// the embedded pictures it located in scratch.
bool MatchEmbeddedImages(const uint8_t* data, uint32_t size, const SourceHandle& source, const QString& device,
                         uint64_t sector, FoundFileInfo& scratch);
// The store's hooks: the first sector of a file of each reader, and the dispatcher.
StoreHooks PreviewStoreHooks(const PreviewReaders& readers);
// Deletes path and returns the image it held (null when it did not load).
QImage LoadAndDelete(const QString& path);
