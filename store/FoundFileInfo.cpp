#include "store/FoundFileInfo.h"

TREEITEM::TREEITEM(const FoundFileInfo& record, QString& name) : info_(record)
{
    if (name.isEmpty()) name = QString::number(record.Id);
    info_.Name = name;
}

size_t WideNameLength(const char16_t* name)
{
    if (!name) return 0;
    size_t n = 0;
    while (n < 255 && name[n]) ++n;
    return n;
}
