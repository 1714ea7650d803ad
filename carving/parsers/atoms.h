#pragma once
// The box walk shared by QuickTime movies and the ISO base media formats
// (MP4, 3GP, M4A, F4V, MQV, M4R): a 4-byte big-endian size that counts the
// header, a 4-byte type, and with size 1 a 64-bit size after the type.

#include "carving/parsers/ByteWindow.h"

#include <cstdint>
#include <cstring>
#include <functional>

struct Atom {
    uint64_t Pos = 0;           // offset of the atom's first byte in the file
    uint64_t Size = 0;          // whole atom with its header; 0: runs to the end of the file
    uint32_t HeaderLength = 8;  // 16 with the 64-bit size form
    char Type[4] = {};

    bool Is(const char* type) const { return std::memcmp(Type, type, 4) == 0; }
    bool IsOneOf(std::initializer_list<const char*> types) const
    {
        for (const char* t : types)
            if (Is(t)) return true;
        return false;
    }
    uint64_t End() const { return Pos + Size; }
};

// Reads the header of the atom at pos. False when its bytes cannot be read,
// or when its size cannot be an atom's (2..7, a 64-bit size below 16, or an
// end past any medium).
bool ReadAtom(ByteWindow& file, uint64_t pos, Atom& atom);

enum class AtomStep { Next, End, Reject };

// More top-level boxes than any real file has (fragmented files have a
// few thousand).
constexpr uint32_t kMaxAtoms = 1u << 20;

// Walks atoms from pos. visit() decides for each atom: Next passes over it by
// its size, End ends the walk before it, Reject ends the walk and makes the
// result false. The walk also ends at an unreadable or impossible header, at
// an atom of size 0 (after visit() has seen it), after maxAtoms atoms and on a
// stop request. pos is left at the end of the last atom passed.
bool WalkAtoms(ByteWindow& file, uint64_t& pos, const std::function<AtomStep(const Atom&)>& visit,
               uint32_t maxAtoms = kMaxAtoms);
