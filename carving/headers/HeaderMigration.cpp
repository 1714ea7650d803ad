/*
 * Sorts the file's records into known built-ins, fixed-size user records and built-ins with ids
 * past the table, then rebuilds the list with gaps filled from builtIns. A record's position in
 * builtIns is taken as its id, so that table must be in id order. Changed comes from comparing the
 * result with the input.
 */
#include "carving/headers/HeaderMigration.h"

#include <algorithm>
#include <cstring>

namespace {

// Compares the serialized forms, so padding, list links and leftover bytes after a text's NUL
// never count as a difference.
bool SameBytes(const HeaderRecord& a, const HeaderRecord& b)
{
    uint8_t x[kHeaderRecordSize];
    uint8_t y[kHeaderRecordSize];
    SerializeHeaderRecord(a, x);
    SerializeHeaderRecord(b, y);
    return std::memcmp(x, y, kHeaderRecordSize) == 0;
}

}  // namespace

HeaderMigration MergeBuiltInRecords(const std::vector<HeaderRecord>& file, const std::vector<HeaderRecord>& builtIns)
{
    std::vector<const HeaderRecord*> known(builtIns.size(), nullptr);
    std::vector<HeaderRecord> unknown;
    std::vector<HeaderRecord> user;
    for (const HeaderRecord& r : file) {
        if (r.ExactSize == 0) user.push_back(r);
        else if (r.FormatId < known.size() && !known[r.FormatId]) known[r.FormatId] = &r;
        else if (r.FormatId >= known.size()) unknown.push_back(r);
        // A second copy of a known built-in would only repeat its matches.
    }

    HeaderMigration m;
    for (size_t id = 0; id < builtIns.size(); ++id) {
        if (known[id]) {
            m.Records.push_back(*known[id]);
        } else {
            m.Records.push_back(builtIns[id]);
            ++m.AddedBuiltIns;
        }
    }
    // With 40 built-ins and an unknown record of id 42, user records start at 43.
    int next = int(builtIns.size());
    for (const HeaderRecord& r : unknown) {
        m.Records.push_back(r);
        next = std::max(next, int(r.FormatId) + 1);
    }
    for (HeaderRecord r : user) {
        // Past 255 the id would wrap onto a built-in parser: such a record
        // keeps the last id rather than being lost.
        const uint8_t id = uint8_t(std::min(next++, 255));
        if (r.FormatId != id) ++m.RenumberedUserRecords;
        r.FormatId = id;
        m.Records.push_back(r);
    }

    // Equal sizes are established first, which keeps the index valid in both lists.
    m.Changed = m.Records.size() != file.size();
    for (size_t i = 0; !m.Changed && i < file.size(); ++i) m.Changed = !SameBytes(m.Records[i], file[i]);
    return m;
}
