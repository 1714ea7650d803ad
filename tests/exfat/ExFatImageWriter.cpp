/*
 * Edits an exFAT volume held in memory: Load reads the image and takes the geometry from its boot
 * sector, the other methods change bytes of Image, and the file changes when Save is called. Load
 * must succeed first, because every cluster offset rests on its fields. A caller takes clusters,
 * links them and then adds the entry that names them. These are separate steps, so a test can
 * leave one out or undo it to get a deleted or damaged file.
 */
#include "tests/exfat/ExFatImageWriter.h"

#include <QFile>
#include <cstring>

namespace {
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

bool ExFatImageWriter::Load(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    Image.assign(all.begin(), all.end());
    if (Image.size() < 4096) return false;
    const uint8_t* b = Image.data();
    // Both sizes are stored as powers of two: 9 means 512 bytes and 3 means 8 sectors.
    SectorSize = 1u << b[108];
    SectorsPerCluster = 1u << b[109];
    FatOffset = Le32(b + 80);
    HeapOffset = Le32(b + 88);
    ClusterCount = Le32(b + 92);
    RootCluster = Le32(b + 96);
    const uint8_t* root = ClusterData(RootCluster);
    // The first cluster of the root is searched for the allocation bitmap's entry, type 0x81.
    // Cluster numbers start at 2, so a BitmapCluster still 0 means it was not found.
    for (uint32_t p = 0; p < SectorSize * SectorsPerCluster; p += 32)
        if (root[p] == 0x81) {
            BitmapCluster = Le32(root + p + 20);
            break;
        }
    return BitmapCluster != 0;
}

bool ExFatImageWriter::Save(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(Image.data()), qint64(Image.size())) == qint64(Image.size());
}

uint64_t ExFatImageWriter::ClusterOffset(uint32_t cluster) const
{
    // With a heap offset of 4096 and 8 sectors of 512 bytes to a cluster, cluster 5 lies at (4096
    // + 3 * 8) * 512 = 2109440.
    return (uint64_t(HeapOffset) + uint64_t(cluster - 2) * SectorsPerCluster) * SectorSize;
}

uint8_t* ExFatImageWriter::ClusterData(uint32_t cluster) { return Image.data() + ClusterOffset(cluster); }

bool ExFatImageWriter::IsAllocated(uint32_t cluster) const
{
    const uint8_t* bm = Image.data() + ClusterOffset(BitmapCluster);
    // Bit 0 stands for cluster 2, so cluster 12 is bit 10: byte 1, bit 2.
    const uint32_t bit = cluster - 2;
    return (bm[bit / 8] >> (bit % 8)) & 1;
}

void ExFatImageWriter::SetAllocated(uint32_t cluster, bool on)
{
    uint8_t* bm = ClusterData(BitmapCluster);
    const uint32_t bit = cluster - 2;
    if (on) bm[bit / 8] |= uint8_t(1u << (bit % 8));
    else bm[bit / 8] &= uint8_t(~(1u << (bit % 8)));
}

uint32_t ExFatImageWriter::AllocateClusters(uint32_t count)
{
    for (uint32_t c = 2; c + count <= ClusterCount + 2; ++c) {
        uint32_t n = 0;
        while (n < count && !IsAllocated(c + n)) ++n;
        if (n == count) {
            for (uint32_t i = 0; i < count; ++i) {
                SetAllocated(c + i, true);
                // A folder's cluster must start as zeros, as AddEntry takes the first zero type
                // byte for the end of the directory.
                std::memset(ClusterData(c + i), 0, size_t(SectorSize) * SectorsPerCluster);
            }
            return c;
        }
        // c lands on the used cluster that ended the run, and the loop's own step goes past it.
        c += n;
    }
    return 0;
}

void ExFatImageWriter::FreeClusters(uint32_t first, uint32_t count)
{
    // The data and the table links stay, as after a real deletion.
    for (uint32_t i = 0; i < count; ++i) SetAllocated(first + i, false);
}

void ExFatImageWriter::SetFat(uint32_t cluster, uint32_t next)
{
    Put32(Image.data() + uint64_t(FatOffset) * SectorSize + uint64_t(cluster) * 4, next);
}

void ExFatImageWriter::Chain(const std::vector<uint32_t>& clusters)
{
    for (size_t i = 0; i < clusters.size(); ++i)
        SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFFu);
}

void ExFatImageWriter::FillCluster(uint32_t cluster, uint8_t value)
{
    std::memset(ClusterData(cluster), value, size_t(SectorSize) * SectorsPerCluster);
}

int ExFatImageWriter::AddEntry(uint32_t dirCluster, const Entry& e)
{
    // Fifteen units fit in a name entry, rounded up: 29 units give 43 / 15 = 2.
    const int nameEntries = int((e.Name.size() + 14) / 15);
    const int total = 2 + nameEntries;
    uint8_t* dir = ClusterData(dirCluster);
    const int slotCount = int(SectorSize * SectorsPerCluster / 32);
    int at = 0;
    while (at < slotCount && dir[at * 32] != 0) ++at;
    // A set that does not fit is refused before anything is written.
    if (at + total > slotCount) return -1;
    uint8_t* s = dir + at * 32;
    std::memset(s, 0, size_t(total) * 32);
    s[0] = 0x85;
    s[1] = uint8_t(total - 1);
    Put16(s + 4, e.Attributes);
    Put32(s + 8, e.CreateTime);
    Put32(s + 12, e.ModifyTime);
    Put32(s + 16, e.ModifyTime);
    uint8_t* st = s + 32;
    st[0] = 0xC0;
    st[1] = uint8_t(0x01 | (e.NoFatChain ? 0x02 : 0));
    st[3] = uint8_t(e.Name.size());
    Put64(st + 8, e.Size);
    Put32(st + 20, e.FirstCluster);
    Put64(st + 24, e.Size);
    for (int i = 0; i < nameEntries; ++i) {
        uint8_t* n = s + 64 + i * 32;
        n[0] = 0xC1;
        for (int c = 0; c < 15 && i * 15 + c < e.Name.size(); ++c)
            Put16(n + 2 + c * 2, e.Name.at(i * 15 + c).unicode());
    }
    // Summed last, since it covers all the bytes set above.
    uint16_t sum = 0;
    for (int i = 0; i < total * 32; ++i) {
        if (i == 2 || i == 3) continue;
        sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + s[i]);
    }
    Put16(s + 2, sum);
    return at * 32;
}

void ExFatImageWriter::MarkDeleted(uint32_t dirCluster, int offset)
{
    uint8_t* s = ClusterData(dirCluster) + offset;
    const int total = 1 + s[1];
    // Clearing the top bit turns 0x85 into 0x05 and 0xC0 into 0x40. The clusters stay allocated
    // until FreeClusters.
    for (int i = 0; i < total; ++i) s[i * 32] &= 0x7F;
}

uint32_t ExFatImageWriter::DosTime(int year, int month, int day, int hour, int minute, int second)
{
    // 14 June 2021, 10:30:20 gives date 0x52CE and time 0x53CA, so 0x52CE53CA. Seconds are halved,
    // so an odd one loses its last second.
    const uint32_t date = uint32_t((year - 1980) << 9 | month << 5 | day);
    const uint32_t time = uint32_t(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}
