#pragma once
// The movie view's copies: the first part of a found sound or movie (its
// media cap, tens of MB from a disk that may be slow or failing) copied into
// the preview folder on a worker, so the window never waits for the disk.
// The window describes the copy on the GUI thread (item, readers, source
// handle and unit); the worker makes it and answers by a queued signal with
// the ticket it was asked with. One copy at a time: a newer request stops
// the copy in progress and replaces any waiting one, and only the newest
// ticket is answered. The lock guards the request only; it is never held
// across the copy or an emit, so Ask returns at once.

#include "core/StopToken.h"
#include "platform/SourceHandle.h"
#include "preview/PreviewExtract.h"
#include "store/FoundItemStore.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <cstdint>

// One copy, with everything it reads taken on the asking thread.
struct MediaCopyRequest {
    enum class Way {
        None,         // nothing to copy (no such item, no reader, an unknown camera model)
        FileSystem,   // a FAT, exFAT or NTFS file through its reader
        Sectors,      // a carved or HFS file: consecutive sectors from its Start
        CameraMovie,  // a carved camera movie: its header and its movie data
    };
    Way How = Way::None;
    FoundFileInfo Item;
    // FileSystem: the item's name; Sectors: the new file's name; CameraMovie:
    // the name the copy is given in the place's folder.
    QString Name;
    uint64_t Length = 0;  // bytes to copy (FileSystem, Sectors)
    int ReaderCode = 0;   // FileSystem: kReaderFat, kReaderNtfs or kReaderExFat
    PreviewReaders Readers;
    PreviewPlace Place;
    SourceHandle Source;     // Sectors and CameraMovie read it
    bool CdMode = false;     // optical media: raw sectors
    bool Removable = false;  // CameraMovie: the movie data lies apart from the header
};

// Makes the copy on the calling thread. Returns its path; empty when none
// was made (the file is then removed). own, when given, ends it too.
QString MakeMediaCopy(const MediaCopyRequest& request, const StopToken* own = nullptr);

class QMediaCopyThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    // Stops the copy in progress and joins; no answer comes after it.
    ~QMediaCopyThread() override;

    // Asks for a copy answered with ticket (not 0); starts the thread when
    // it is idle. Any copy asked before is stopped and never answered.
    void Ask(quint64 ticket, const MediaCopyRequest& request);
    // No answer is wanted any more: the copy in progress stops and its file
    // goes, a waiting request is dropped. Takes the lock only to drop it.
    void Drop();
    // Ends the copy in progress at its next read; its (short) copy is still
    // answered. Takes no lock.
    void StopCopy() { stop_.Request(); }
    // Requests taken and copies answered so far.
    uint64_t Taken() const { return taken_.load(); }
    uint64_t Answered() const { return answered_.load(); }
    // The receiver takes an answer's file; the files of answers never taken
    // (still queued when the window went) are removed with the thread.
    void Claim(const QString& path);

signals:
    // The copy of ticket is at path (empty: none could be made). The
    // receiver owns the file.
    void Copied(quint64 ticket, QString path);

protected:
    void run() override;

private:
    StopToken stop_;  // the copy in progress
    std::atomic<bool> quit_{false};
    // The ticket whose answer is wanted; 0: none.
    std::atomic<quint64> wanted_{0};
    std::atomic<uint64_t> taken_{0};
    std::atomic<uint64_t> answered_{0};
    QMutex mutex_;  // the fields below; held only to copy them
    MediaCopyRequest request_;
    quint64 ticket_ = 0;
    bool pending_ = false;
    bool active_ = false;    // a run loop is taking requests
    QStringList unclaimed_;  // answered, not yet taken
};
