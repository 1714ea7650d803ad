/*
 * Keeps the texts and names of found records compactly: a text is one pointer to a length-prefixed
 * heap block, while a name either sits in its own 16 bytes or owns a heap block of UTF-16. Both
 * Assign methods overwrite the old contents without freeing them, so they must run on an empty
 * object. Assignment therefore builds a new object and swaps it in.
 */
#include "store/FoundFileInfo.h"

#include <algorithm>
#include <cstring>

void ItemText::Assign(const char* bytes, qsizetype n)
{
    if (n <= 0) return;
    // The length has to fit the 32-bit prefix, so a longer text is cut. The block for "abc" takes
    // 4 + 3 + 1 = 8 bytes.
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

void FoundName::Assign(QStringView name)
{
    const size_t n = size_t(std::min<qsizetype>(name.size(), qsizetype(UINT32_MAX - 8)));
    // The 16th byte is the tag: 0 to 15 is the length of a held name, 0xff means a heap block.
    // "IMG_0001.JPG" is held with tag 12; a name of 16 characters, or with one unit above 0xff,
    // goes to the heap.
    if (n <= kInlineMax && std::all_of(name.begin(), name.begin() + n, [](QChar c) { return c.unicode() <= 0xff; })) {
        for (size_t i = 0; i < n; ++i) bytes_[i] = static_cast<unsigned char>(name[qsizetype(i)].unicode());
        bytes_[kInlineMax] = static_cast<unsigned char>(n);
        return;
    }
    char16_t* block = new char16_t[2 + n];
    const uint32_t count = uint32_t(n);
    std::memcpy(block, &count, sizeof count);
    std::memcpy(block + 2, name.utf16(), n * sizeof(char16_t));
    std::memcpy(bytes_, &block, sizeof block);
    bytes_[kInlineMax] = kOnHeap;
}

void FoundName::CopyFrom(const FoundName& other)
{
    if (!other.OnHeap()) {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        return;
    }
    Assign(QStringView(other.Block() + 2, other.size()));
}

void FoundName::Release()
{
    if (OnHeap()) delete[] Block();
    std::memset(bytes_, 0, sizeof bytes_);
}

qsizetype FoundName::size() const
{
    if (!OnHeap()) return bytes_[kInlineMax];
    uint32_t count = 0;
    std::memcpy(&count, Block(), sizeof count);
    return qsizetype(count);
}

QString FoundName::toString() const
{
    if (OnHeap()) return QStringView(Block() + 2, size()).toString();
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes_), size());
}

bool FoundName::EqualsUnits(QStringView other) const
{
    if (OnHeap()) return QStringView(Block() + 2, size()) == other;
    return QLatin1StringView(reinterpret_cast<const char*>(bytes_), size()) == other;
}

bool FoundName::Equals(const FoundName& other) const
{
    // The bytes past a held name stay zero, so two held names compare whole.
    if (!OnHeap() && !other.OnHeap()) return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;
    // At least one side is on the heap here. If the other name is not, this one is, so Block() is
    // valid in the second branch.
    return other.OnHeap() ? EqualsUnits(QStringView(other.Block() + 2, other.size()))
                          : other.EqualsUnits(QStringView(Block() + 2, size()));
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
