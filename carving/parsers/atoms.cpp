/*
 * Decodes one atom header at a time and steps by its size, while the caller's callback judges what
 * each atom means.
 */
#include "carving/parsers/atoms.h"

bool ReadAtom(ByteWindow& file, uint64_t pos, Atom& atom)
{
    ByteView v = file.Bytes(pos, 16);
    if (v.size() < 8) return false;
    atom.Pos = pos;
    std::memcpy(atom.Type, v.data() + 4, 4);
    uint32_t size32 = v.be32(0);
    if (size32 == 1) {
        // 64-bit size after the type (media data of files past 4 GiB).
        if (v.size() < 16) return false;
        atom.Size = v.be64(8);
        atom.HeaderLength = 16;
        if (atom.Size < 16) return false;
    } else {
        atom.Size = size32;
        atom.HeaderLength = 8;
        if (size32 != 0 && size32 < 8) return false;
    }
    // Subtracting keeps a huge 64-bit size from wrapping the sum, so End() stays within the limit.
    return atom.Size <= kMaxCarvedOffset - pos;
}

bool WalkAtoms(ByteWindow& file, uint64_t& pos, const std::function<AtomStep(const Atom&)>& visit, uint32_t maxAtoms)
{
    for (uint32_t n = 0; n < maxAtoms; ++n) {
        if (file.Stopping()) break;
        Atom atom;
        if (!ReadAtom(file, pos, atom)) break;
        AtomStep step = visit(atom);
        if (step == AtomStep::Reject) return false;
        // Size 0 must stop here, after the callback: adding it would leave pos unchanged and read
        // the same atom again.
        if (step == AtomStep::End || atom.Size == 0) break;
        pos += atom.Size;
    }
    return true;
}
