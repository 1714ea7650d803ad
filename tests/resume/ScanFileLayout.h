#pragma once
// Where a scan-information file saved by kvscan holds its item count and
// each item, for the tests that damage one field at a time.

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace scan_file_layout {

inline uint32_t Le32(const QByteArray& d, qsizetype at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(d[at + i]);
    return v;
}
inline uint64_t Le64(const QByteArray& d, qsizetype at) { return Le32(d, at) | uint64_t(Le32(d, at + 4)) << 32; }
inline void Put(QByteArray& d, qsizetype at, uint64_t v, int width)
{
    for (int i = 0; i < width; ++i) d[at + i] = char(uint8_t(v >> (8 * i)));
}

inline constexpr qsizetype kRecord = 160, kBlock = 2812, kItem = 84;

struct Item {
    qsizetype At = 0, Size = 0;
    int64_t Id = 0, ParentId = 0;
    bool Folder = false;
};

// Where the item count and each item lie, as the format lays them out.
struct Layout {
    qsizetype CountAt = 0;
    std::vector<Item> Items;
};

inline Layout Parse(const QByteArray& d)
{
    Layout l;
    const uint32_t kind = Le32(d, kRecord + 2488);
    const uint32_t ss = Le32(d, kRecord + 2508) ? Le32(d, kRecord + 2508) : 512;
    const uint8_t fs = uint8_t(d[kRecord + 2529]);
    qsizetype p = kBlock + ((fs >= 2 && fs <= 4 && kind >= 5 && kind <= 7) ? 8 : 0);
    if (fs == 2) p += 10 + qsizetype(Le32(d, p)) * ss + 10;
    else if (fs == 3) p += 26 + (uint8_t(d[p + 9]) != 2 ? qsizetype(Le32(d, p + 10)) * ss : 0) + 1;
    else if (fs == 4) p += 35 + qsizetype(Le32(d, p + 24)) + 1;
    l.CountAt = p;
    const uint32_t count = Le32(d, p);
    p += 4;
    for (uint32_t i = 0; i < count && p + kItem + 8 <= d.size(); ++i) {
        Item it;
        it.At = p;
        it.ParentId = int64_t(Le64(d, p + 56));
        it.Id = int64_t(Le64(d, p + 64));
        it.Folder = (uint8_t(d[p + 73]) & 0x10) != 0;
        p += kItem;
        p += 4 + qsizetype(Le32(d, p));
        p += 4 + qsizetype(Le32(d, p));
        it.Size = p - it.At;
        l.Items.push_back(it);
    }
    return l;
}

}  // namespace scan_file_layout
