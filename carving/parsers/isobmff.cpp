// ISO base media files (MP4, M4A, M4V, M4B, 3GP, 3G2, F4V, MQV, M4R): the
// top-level boxes are walked from a known start and the end of the last box
// of a known type is the file's size. Media data is never read.
#include "carving/RawFileSys.h"

#include "carving/parsers/atoms.h"

namespace {

// The brand group of an "ftyp" box by its first compatible brand (bytes
// 16-19) and, for 3GPP, bytes 20-22; -1 when no group takes it. Rows are
// tested in order and the first match decides.
int Mp4BrandGroup(ByteView head)
{
    auto brand = [&](const char* b) { return head.equals(16, b); };
    auto brand3 = [&](const char* b) { return head.equals(16, b, 3); };
    if (brand("mp41") || brand("mp42") || brand("MSNV") || brand("isom") || brand("avc1")) return 0;
    if (brand("M4A ")) return 1;
    if (brand3("M4V")) return 2;
    if (brand("3gp5") || brand("3gp4") || brand3("3gp") || head.equals(20, "3gp", 3)) return 3;
    if (brand3("3g2") || head.equals(20, "3g2", 3)) return 4;
    if (brand3("M4B")) return 5;
    return -1;
}

// Walks boxes from pos while their type is one of types; returns whether any
// box was passed (a box of size 0 counts, and ends the walk).
bool WalkKnownBoxes(ByteWindow& file, uint64_t& pos, std::initializer_list<const char*> types)
{
    bool passed = false;
    WalkAtoms(file, pos, [&](const Atom& a) {
        if (!a.IsOneOf(types)) return AtomStep::End;
        passed = true;
        return AtomStep::Next;
    });
    return passed;
}

}  // namespace

bool RawFileSys::GetMp4Size(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs& args)
{
    info.Clear();
    ByteWindow file(*this, path, sector, 2 * SectorSize);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty()) return false;
    if (!head.equals(4, "ftyp")) return false;
    // QuickTime movies with an "ftyp" box belong to the movie parser.
    if (head.equals(8, "qt")) return false;
    int group = Mp4BrandGroup(head);
    if (group < 0 || group != args.Variant) return false;
    uint64_t pos = head.be32(0);
    if (pos < 8) return false;
    bool movie = false, media = false;
    WalkAtoms(file, pos, [&](const Atom& a) {
        movie = movie || a.Is("moov");
        media = media || (a.Is("mdat") && a.Size != 0);
        return a.IsOneOf({"moov", "mdat", "uuid", "free", "moof", "mfra", "lgee", "junk", "skip", "wide", "lgtn"})
                   ? AtomStep::Next
                   : AtomStep::End;
    });
    info.Size = pos;
    // A walk that passed both the movie and its media data has the whole file.
    SizeFromStructure = movie && media;
    SizeChecked = SizeFromStructure;
    return true;
}

bool RawFileSys::GetM4rSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow file(*this, path, sector, 2 * SectorSize);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty()) return false;
    // The walk starts among the first track's children: right after the
    // track header of a file with a 32-byte "ftyp", or at 200 without one.
    const uint64_t base = head.equals(4, "ftyp") ? 52 : 4;
    if (Stopping()) return false;
    uint64_t pos = base + 196;
    if (!WalkKnownBoxes(file, pos, {"edts", "mdia", "trak", "free", "meta", "udta", "wide", "mdat"})) return false;
    info.Size = pos;
    return true;
}

bool RawFileSys::GetMqvSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow file(*this, path, sector, 2 * SectorSize);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty()) return false;
    static const uint8_t kFtyp24[] = {0, 0, 0, 0x18, 'f', 't', 'y', 'p'};
    // Without the 24-byte "mqt " ftyp the walk meets an ftyp box at 0 and ends.
    uint64_t pos = head.equals(16, "mqt ") && head.equals(0, kFtyp24, 8) ? 24 : 0;
    if (Stopping()) return false;
    if (!WalkKnownBoxes(file, pos, {"prfl", "mdat", "moov"})) return false;
    info.Size = pos;
    return true;
}

bool RawFileSys::GetF4vSize(FoundFileInfo& info, const QString& path, uint64_t sector, const ParseArgs&)
{
    info.Clear();
    ByteWindow file(*this, path, sector, 2 * SectorSize);
    ByteView head = file.Bytes(0, 2 * SectorSize);
    if (head.empty()) return false;
    if (!head.equals(4, "ftypf4v ")) return false;
    // Writers differ in the number of compatible brands: start after the
    // "ftyp" box, whatever its size.
    uint64_t pos = head.be32(0);
    if (pos < 8) return false;
    bool media = false;
    WalkAtoms(file, pos, [&](const Atom& a) {
        if (a.Is("mdat")) {
            media = true;
            return AtomStep::Next;
        }
        return a.IsOneOf({"uuid", "moov", "free"}) ? AtomStep::Next : AtomStep::End;
    });
    if (!media) return false;
    info.Size = pos;
    return true;
}
