#pragma once
// Bringing a user's header file up to the program's built-in formats. The
// user's copy is made once from the installed file and then edited by the
// user, so an update's new built-ins would never reach it; and a new
// built-in takes the id that the copy gives to the user's first own record.

#include "carving/headers/HeaderRecord.h"

#include <vector>

struct HeaderMigration {
    std::vector<HeaderRecord> Records;  // the file as it should now be
    int AddedBuiltIns = 0;              // built-ins the file lacked
    int RenumberedUserRecords = 0;      // user records whose id moved
    bool Changed = false;               // Records differ from the file's own
};

// The user's built-in records (ExactSize set) keep their settings and stay in
// id order; built-ins the file lacks are added at their ids; the user's own
// records (ExactSize 0, a fixed size) follow with ids counted from the first
// free id, in their order, so none is read as a built-in. Built-in records
// of ids this program does not know (a file of a newer version) are kept
// before them.
HeaderMigration MergeBuiltInRecords(const std::vector<HeaderRecord>& file, const std::vector<HeaderRecord>& builtIns);
