/*
 * Keeps the header lists in a function-local static, built empty on first call.
 */
#include "core/HeaderLists.h"

HeaderLists& LoadedHeaderLists()
{
    static HeaderLists lists;
    return lists;
}
