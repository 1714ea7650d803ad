#pragma once
// A built-in format's size parser as the dispatcher calls it, and its lookup
// by FormatId. The table (FormatParserTable.cpp) names the engine's parsers;
// the engine and the dispatch rules need only this much of it.

#include <cstdint>

class QString;
class RawFileSys;
struct FoundFileInfo;
struct ParseArgs;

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

// The entry of a built-in id; null for the ids of user records.
const FormatParserEntry* FormatParserFor(uint8_t formatId);
