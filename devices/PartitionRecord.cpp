#include "devices/PartitionRecord.h"

#include <algorithm>

MbrPartitionRecord* g_mbrPartitionListHead = nullptr;
MbrPartitionRecord* g_mbrPartitionListTail = nullptr;

void MbrPartitionRecord::SetName(std::u16string_view text)
{
    Name.fill(0);
    size_t n = std::min(text.size(), Name.size());
    std::copy_n(text.data(), n, Name.data());
}

void MbrPartitionRecord::SetNameLatin1(std::string_view text)
{
    Name.fill(0);
    size_t n = std::min(text.size(), Name.size());
    for (size_t i = 0; i < n; ++i) Name[i] = static_cast<unsigned char>(text[i]);
}

MbrPartitionRecord* AppendMbrPartitionRecord()
{
    auto* r = new MbrPartitionRecord();
    if (!g_mbrPartitionListHead) {
        g_mbrPartitionListHead = r;
    } else {
        g_mbrPartitionListTail->Next = r;
    }
    g_mbrPartitionListTail = r;
    return r;
}

void FreeMbrPartitionList()
{
    MbrPartitionRecord* r = g_mbrPartitionListHead;
    while (r) {
        MbrPartitionRecord* next = r->Next;
        delete r;
        r = next;
    }
    g_mbrPartitionListHead = nullptr;
    g_mbrPartitionListTail = nullptr;
}

size_t MbrPartitionCount()
{
    size_t n = 0;
    for (MbrPartitionRecord* r = g_mbrPartitionListHead; r; r = r->Next) ++n;
    return n;
}
