/*
 * Fills the fixed-size name of a partition record and grows the list that owns the records.
 */
#include "devices/PartitionRecord.h"

#include <algorithm>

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

MbrPartitionRecord* PartitionList::Append()
{
    auto r = std::make_unique<MbrPartitionRecord>();
    // Each record is its own heap object, so Next pointers stay valid when the vector reallocates.
    if (!records_.empty()) records_.back()->Next = r.get();
    records_.push_back(std::move(r));
    return records_.back().get();
}
