// The built-in FormatIds, each with its size parser and the extra argument
// the parser receives, from the rows of BuiltInFormats.inc. User records' ids
// take the record's fixed size instead.
#include "carving/FormatParser.h"

#include "carving/RawFileSys.h"
#include "carving/headers/HeaderRecord.h"

namespace {

constexpr FormatParserEntry kTable[] = {
#define KV_FORMAT(id, description, label, group, offset, signature, parser, arg, variant, general, icon)               \
    {id, &RawFileSys::parser, ParserArg::arg, variant, general},
#include "carving/headers/BuiltInFormats.inc"
#undef KV_FORMAT
};

static_assert(sizeof kTable / sizeof kTable[0] == kFirstUserFormatId, "every built-in id has a parser");

constexpr bool IdsInOrder()
{
    for (size_t i = 0; i < sizeof kTable / sizeof kTable[0]; ++i)
        if (kTable[i].FormatId != i) return false;
    return true;
}
static_assert(IdsInOrder(), "the table is indexed by FormatId");

}  // namespace

const FormatParserEntry* FormatParserFor(uint8_t formatId)
{
    if (formatId >= sizeof kTable / sizeof kTable[0]) return nullptr;
    return &kTable[formatId];
}
