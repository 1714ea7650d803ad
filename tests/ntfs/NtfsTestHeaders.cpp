// The built-in header records, loaded for tests of the program's type test.
// Apart from the reader tests: the header table's group constants and the
// store's ids do not meet in one unit.
#include "carving/headers/DefaultHeaderTable.h"
#include "carving/headers/HeaderFile.h"

void LoadDefaultHeaders() { LoadHeaderRecords(DefaultHeaderRecords()); }
