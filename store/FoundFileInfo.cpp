#include "store/FoundFileInfo.h"

#include <algorithm>
#include <cstring>

void ItemText::Assign(const char* bytes, qsizetype n)
{
    if (n <= 0) return;
    const uint32_t size = uint32_t(std::min<qsizetype>(n, qsizetype(UINT32_MAX - 8)));
    data_ = new char[sizeof size + size + 1];
    std::memcpy(data_, &size, sizeof size);
    std::memcpy(data_ + sizeof size, bytes, size);
    data_[sizeof size + size] = 0;
}

qsizetype ItemText::size() const
{
    if (!data_) return 0;
    uint32_t size = 0;
    std::memcpy(&size, data_, sizeof size);
    return qsizetype(size);
}

qsizetype ItemText::indexOf(char c) const
{
    const char* begin = constData();
    const char* end = begin + size();
    const char* at = std::find(begin, end, c);
    return at == end ? -1 : qsizetype(at - begin);
}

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
