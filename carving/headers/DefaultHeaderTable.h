#pragma once
// The formats that ship in HeaderFile.cfg: one row per built-in FormatId,
// in id order (the preferences number records by their position in the file,
// so position and id must agree), made from BuiltInFormats.inc. The build
// turns this table into the default header file; kvscan and the tests read the
// same bytes.

#include "carving/headers/HeaderRecord.h"

#include <cstdint>
#include <vector>

struct DefaultHeaderRow {
    uint8_t FormatId;
    const char* Description;
    const char* TypeLabel;
    uint8_t Group;  // kRecordGroupPhoto, kRecordGroupAudio, kRecordGroupVideo
    int32_t SignatureOffset;
    const char* SignatureHex;  // the magic the format's parser checks, as hex digits
};

// The records built from the rows (enabled, exact size, in id order).
std::vector<HeaderRecord> DefaultHeaderRecords();
// The bytes of the default HeaderFile.cfg.
std::vector<uint8_t> DefaultHeaderFileBytes();
