#pragma once
// Where the dispatcher compares a record's signature, and the order in which
// it tries the records of a list.

#include "carving/headers/HeaderRecord.h"

#include <cstdint>
#include <vector>

// One place a record's signature is compared: Length bytes at Offset from
// the first byte of the unit that would start the file.
struct SignatureForm {
    int32_t Offset = 0;
    int8_t Length = 0;
    const uint8_t* Bytes = nullptr;  // the record's own bytes, or a built-in form's
};

// The forms of rec's signature, the record's own first. storedOffsets: its
// offset as stored (the file-system readers), else the effective one (6 for
// CRW records). A plain PICT picture follows a 512-byte application header,
// so its forms lie that much further on, and a version 1 picture is known by
// its own version opcode beside the version 2 one the record holds.
std::vector<SignatureForm> SignatureForms(const HeaderRecord& rec, bool storedOffsets = false);
// Bytes from the unit's start that rec's forms reach.
int32_t SignatureReach(const HeaderRecord& rec, bool storedOffsets = false);

// The order in which the dispatcher tries the records of a list (head, linked
// through Next): list order, except that a general built-in record yields to
// every later built-in record whose signature implies its own. User records
// keep their place. Every record of the list appears once.
std::vector<HeaderRecord*> DispatchOrder(HeaderRecord* head);
// True when every unit that matches specific also matches general (each by
// its own first form).
bool SignatureImplies(const HeaderRecord& specific, const HeaderRecord& general);
