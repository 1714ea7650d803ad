#pragma once
// Where the raw scan loop files what it finds. The loop calls the sink on the
// scanning thread, in scan order, and reuses the records it passes as soon as
// a call returns: a sink copies what it keeps. A sink must not wait for the
// GUI thread (the GUI may be waiting for the scan to stop).
//
// The tree it is asked to build: the root, under it one category folder per
// kind (Photos, Audio, Video, made with the first type folder of the kind),
// under each category the type folders (a type label such as JPEG, then
// JPEG1, JPEG2 ... when a folder holds 2,500 files), and the carved files
// under their type folder.

#include "store/FoundFileInfo.h"

#include <QString>
#include <cstdint>

class CarveSink {
public:
    virtual ~CarveSink() = default;
    // Once per scan, before the first type folder.
    virtual void RootCreated() = 0;
    // A new type folder of kind group (1 photo, 2 audio, 3 video). folder is a
    // folder record (Attributes 0x10) whose Id is the id the engine proposes
    // and whose ParentId is the category folder's id. Returns the id the
    // folder is known by; the engine files the folder's files under it.
    virtual int64_t TypeFolderRequested(uint8_t group, const QString& name, const FoundFileInfo& folder) = 0;
    // A carved file: Attributes 0x20, Start its first sector, Id from the
    // carved-file range, ParentId its type folder's id, Size in bytes;
    // typeName is the folder's type label (such as JPEG).
    virtual void CarvedFileAdded(const FoundFileInfo& file, const QString& name, const QString& typeName) = 0;
};
