#pragma once
// Where the dispatcher compares a record's signature, and the order in which
// it tries the records of a list.

#include "carving/headers/HeaderRecord.h"

#include <cstdint>
#include <cstring>
#include <vector>

// One place a record's signature is compared: Length bytes at Offset from
// the first byte of the unit that would start the file.
struct SignatureForm {
    int32_t Offset = 0;
    int8_t Length = 0;
    const uint8_t* Bytes = nullptr;  // the record's own bytes, or a built-in form's

    // True when the form lies inside the dataLen bytes of data (only bytes
    // really read are compared) and they match; a form of no bytes matches.
    bool StandsIn(const uint8_t* data, size_t dataLen) const
    {
        const auto off = static_cast<size_t>(Offset);
        const auto len = static_cast<size_t>(Length);
        if (off > dataLen || len > dataLen - off) return false;
        return !len || std::memcmp(data + off, Bytes, len) == 0;
    }
};

// The PICT record: besides its own signature (a picture that holds a
// QuickTime JPEG), it owns the plain QuickDraw pictures, known by their
// version opcodes after a 512-byte application header.
constexpr uint8_t kPictFormatId = 69;
constexpr int32_t kPictLead = 512;

// The forms of rec's signature, the record's own first. storedOffsets: its
// offset as stored (the file-system readers), else the effective one (6 for
// CRW records). The PICT record adds the version 2 and version 1 opcodes of
// a plain picture, which lie in the unit's second sector.
std::vector<SignatureForm> SignatureForms(const HeaderRecord& rec, bool storedOffsets = false);

// The order in which the dispatcher tries the records of a list (head, linked
// through Next): list order, except that a general built-in record yields to
// every later built-in record whose signature implies its own. User records
// keep their place. Every record of the list appears once.
std::vector<HeaderRecord*> DispatchOrder(HeaderRecord* head);
// True when every unit that matches specific also matches general (each by
// its own first form).
bool SignatureImplies(const HeaderRecord& specific, const HeaderRecord& general);
