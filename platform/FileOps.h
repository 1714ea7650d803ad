#pragma once
// Writing recovered files: names made safe, folders opened without
// following links, exclusive creation, whole writes and file times. Every
// file the program saves is made through these calls, under the descriptor
// of a folder the user chose.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

// A name from the disk as one path component: no '/', NUL or control
// characters, never "." or "..", at most 255 bytes of UTF-8.
QString CleanComponent(const QString& name);

// Opens (creating as needed) the folder chain below root, never following a
// link; -1 (errno set) on failure.
int OpenFolderChain(int rootFd, const QStringList& parts);

// Opens path as a folder, making it and its parents when missing. -1 with
// errno ENOTDIR when it (or a parent) exists and is not a folder.
int OpenOrMakeFolder(const QString& path);

// Creates name in dirFd once, exclusively (O_EXCL, no link followed). On a
// FAT-family volume that refuses the name (EINVAL) it is tried once more
// with \:*?"<>| made "-"; used gets the name really made. -1 with errno
// (EEXIST when the name is taken).
int CreateFileOnce(int dirFd, const QString& name, QString& used);

// Creates name in dirFd exclusively; a clash gets " (1)", " (2)" ... before
// the suffix, at most 10,000 tries. -1 with errno on failure.
int CreateExclusive(int dirFd, const QString& name, QString& used);

// A file is written under a hidden name beside its place and takes its
// name when whole, so that a stop or a kill never leaves a short file
// under a real name. CreatePartFile creates (exclusively) a file named
// ".HINT.kvpart-XXXXXXXX" in dirFd, HINT being the plain ASCII letters,
// digits and "._-" of hint (at most 32), which every destination takes;
// saved names never begin with ".". -1 with errno.
int CreatePartFile(int dirFd, const QString& hint, QString& used);
// Renames the part file from to name in dirFd without replacing anything:
// renameat2 with RENAME_NOREPLACE; where the file system has no such rename
// (FUSE), a link and the unlink of from; where it has no links either
// (FAT through FUSE), an exclusive create of name and a rename onto it. A refused name is tried as
// CreateFileOnce does; used gets the name really made. False with errno
// (EEXIST when the name is taken).
bool PlaceFileOnce(int dirFd, const QString& from, const QString& name, QString& used);
// The same, numbered as CreateExclusive numbers.
bool PlaceExclusive(int dirFd, const QString& from, const QString& name, QString& used);

// Whether name exists in dirFd (a link counts, and is not followed).
bool NameExistsAt(int dirFd, const QString& name);
// Removes the file name in dirFd.
void RemoveFileAt(int dirFd, const QString& name);
// Renames from over to in dirFd in one step (a reader sees the old file or
// the new one, never a half-written one); false with errno on failure.
bool RenameAt(int dirFd, const QString& from, const QString& to);

// Writes all n bytes, over short writes and EINTR; false on an error.
bool WriteAll(int fd, const uint8_t* p, size_t n);
// Closes fd; false when the close reported a failed write.
bool CloseFile(int fd);

// Sets the modification time of name in dirFd (the access time is left as
// it is); an invalid time sets nothing. The creation time can be set only
// on ntfs-3g volumes, through their crtime attribute; elsewhere Linux keeps
// none and it is skipped. False when the modification time could not be set.
bool SetFileTimes(int dirFd, const QString& name, const QDateTime& modified, const QDateTime& created);
