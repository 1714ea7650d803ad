#pragma once
// FormatParserTable: the built-in FormatIds 0 to 109, each with its size
// parser and the extra argument the parser receives. Ids from 110 up take the
// record's fixed size instead.

#include "carving/RawFileSys.h"

#include <cstdint>
#include <vector>

struct HeaderRecord;

using FormatParser = bool (RawFileSys::*)(FoundFileInfo&, const QString&, uint64_t, const ParseArgs&);

enum class ParserArg : uint8_t {
    None,         // no further argument
    PreviewOnly,  // the dispatcher's PreviewOnly byte
    SizeIsExact,  // the dispatcher's out flag
    Variant,      // a number fixed by the id
};

struct FormatParserEntry {
    uint8_t FormatId;
    FormatParser Parser;
    ParserArg Arg;
    int Variant;
    // The parser accepts any well-formed file of its magic, including files
    // that a later record with a more specific signature owns (a plain TIFF
    // walk sizes an SRF file). Such records yield: every later record whose
    // signature implies theirs is tried first (built-in records only).
    bool General;
};

// The entry of a built-in id; null for ids of 110 and above.
const FormatParserEntry* FormatParserFor(uint8_t formatId);

// The order in which the dispatcher tries the records of a list (head, linked
// through Next): list order, except that a general built-in record yields to
// every later built-in record whose signature implies its own. User records
// keep their place. Every record of the list appears once.
std::vector<HeaderRecord*> DispatchOrder(HeaderRecord* head);
// True when every sector that matches specific also matches general.
bool SignatureImplies(const HeaderRecord& specific, const HeaderRecord& general);
