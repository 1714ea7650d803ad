// A header file is user-editable data: any bytes must load without a fault,
// every loaded record must serialise and parse back to itself, and the
// dispatcher must match the loaded records without reading outside a sector.
#include "app/shared/GlobalApp.h"
#include "carving/RawFileSys.h"
#include "carving/headers/HeaderFile.h"
#include "carving/headers/HeaderRecord.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ParsedHeaderFile parsed = ParseHeaderFile(ByteView(data, size));
    if (parsed.Records.size() + parsed.RefusedCount != size / kHeaderRecordSize) std::abort();
    for (const HeaderRecord& r : parsed.Records) {
        if (HeaderRecordProblem(r)) std::abort();
        uint8_t a[kHeaderRecordSize], b[kHeaderRecordSize];
        SerializeHeaderRecord(r, a);
        SerializeHeaderRecord(ParseHeaderRecord(ByteView(a, sizeof a)), b);
        if (std::memcmp(a, b, sizeof a) != 0) std::abort();
    }
    HeaderLoadResult loaded = LoadHeaderRecords(parsed.Records);
    if (loaded.Loaded != static_cast<int>(parsed.Records.size())) std::abort();

    // The first bytes of the input as a sector, matched against the records;
    // built-in parsers are not called (no source is behind the sector).
    std::vector<uint8_t> sector(512, 0);
    std::memcpy(sector.data(), data, std::min<size_t>(size, sector.size()));
    RawFileSys engine;
    engine.ParserOverride = [](const HeaderRecord&, FoundFileInfo& info, uint64_t, uint8_t*) -> std::optional<bool> {
        info.Clear();
        return false;
    };
    FoundFileInfo info;
    uint8_t exact = 0;
    for (size_t len : {size_t(512), size_t(100), size_t(0)})
        engine.MatchHeaderAndParse(sector.data(), len, info, QStringLiteral("/fuzz/none"), 0, &exact, 0);
    FreeHeaderLists();
    return 0;
}
