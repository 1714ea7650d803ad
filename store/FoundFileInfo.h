#pragma once
// The record of one found file or folder, and the store's item that owns a
// copy of it. Texts are held by value, so a record never points into a
// reader's buffer and a copy is a deep copy.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <cstring>
#include <utility>

class QTreeWidgetItem;

// A short text a record may carry. Nearly every record carries none, so the
// empty text is one null pointer (a QByteArray takes 24 bytes even empty);
// a copy is a deep copy. Reads as a QByteArray where one is wanted.
class ItemText {
public:
    ItemText() = default;
    ItemText(const QByteArray& bytes) { Assign(bytes.constData(), bytes.size()); }  // implicit, as QByteArray
    ItemText(const char* text) : ItemText(QByteArray(text)) {}
    ItemText(const ItemText& other) { Assign(other.constData(), other.size()); }
    ItemText(ItemText&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    ItemText& operator=(const ItemText& other)
    {
        if (this != &other) ItemText(other).Swap(*this);
        return *this;
    }
    ItemText& operator=(ItemText&& other) noexcept
    {
        ItemText(std::move(other)).Swap(*this);
        return *this;
    }
    ItemText& operator=(const QByteArray& bytes)
    {
        ItemText(bytes).Swap(*this);
        return *this;
    }
    ItemText& operator=(const char* text) { return *this = QByteArray(text); }
    ~ItemText() { delete[] data_; }

    operator QByteArray() const { return data_ ? QByteArray(constData(), size()) : QByteArray(); }
    operator QByteArrayView() const { return QByteArrayView(constData(), size()); }
    bool isEmpty() const { return data_ == nullptr; }
    qsizetype size() const;
    // NUL-terminated, as QByteArray's.
    const char* constData() const { return data_ ? data_ + sizeof(uint32_t) : ""; }
    qsizetype indexOf(char c) const;
    QByteArray left(qsizetype n) const { return QByteArray(*this).left(n); }
    // Within 0 to size() - 1, as QByteArray's.
    char& operator[](qsizetype i)
    {
        Q_ASSERT(i >= 0 && i < size());
        return data_[sizeof(uint32_t) + size_t(i)];
    }
    char operator[](qsizetype i) const { return constData()[i]; }
    void clear() { ItemText().Swap(*this); }

    friend bool operator==(const ItemText& a, const ItemText& b)
    {
        return QByteArrayView(a.constData(), a.size()) == QByteArrayView(b.constData(), b.size());
    }
    friend bool operator==(const ItemText& a, const QByteArray& b)
    {
        return QByteArrayView(a.constData(), a.size()) == QByteArrayView(b);
    }

private:
    void Assign(const char* bytes, qsizetype n);
    void Swap(ItemText& other) noexcept { std::swap(data_, other.data_); }
    char* data_ = nullptr;  // a 32-bit length, the bytes, a NUL; null when empty
};

// The name of a found item. Most names are short and Latin-1 (camera and 8.3
// names): up to 15 of those characters live in the 16 bytes themselves, with
// no heap block. Any other name is one heap block of UTF-16, kept unit for
// unit (unpaired surrogates too). A copy is a deep copy, so copies may go to
// other threads. Reads as a QString where one is wanted.
class FoundName {
public:
    FoundName() = default;
    FoundName(QStringView name) { Assign(name); }  // implicit, as QString
    FoundName(const QString& name) { Assign(name); }
    FoundName(const char* utf8) : FoundName(QString::fromUtf8(utf8)) {}
    FoundName(const FoundName& other) { CopyFrom(other); }
    FoundName(FoundName&& other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memset(other.bytes_, 0, sizeof other.bytes_);
    }
    FoundName& operator=(const FoundName& other)
    {
        if (this != &other) FoundName(other).Swap(*this);
        return *this;
    }
    FoundName& operator=(FoundName&& other) noexcept
    {
        FoundName(std::move(other)).Swap(*this);
        return *this;
    }
    FoundName& operator=(const QString& name)
    {
        FoundName(name).Swap(*this);
        return *this;
    }
    FoundName& operator=(const char* utf8) { return *this = QString::fromUtf8(utf8); }
    ~FoundName() { Release(); }

    operator QString() const { return toString(); }
    QString toString() const;
    bool isEmpty() const { return size() == 0; }
    qsizetype size() const;
    void clear() { FoundName().Swap(*this); }

    friend bool operator==(const FoundName& a, const FoundName& b) { return a.Equals(b); }
    friend bool operator==(const FoundName& a, QStringView b) { return a.EqualsUnits(b); }
    friend bool operator==(const FoundName& a, const QString& b) { return a.EqualsUnits(b); }
    friend bool operator==(const FoundName& a, const char* b) { return a.EqualsUnits(QString::fromUtf8(b)); }

private:
    static constexpr unsigned char kOnHeap = 0xff;  // in the tag byte; else the inline length
    static constexpr size_t kInlineMax = 15;
    void Assign(QStringView name);
    void CopyFrom(const FoundName& other);
    void Release();
    bool Equals(const FoundName& other) const;
    bool EqualsUnits(QStringView other) const;
    bool OnHeap() const { return bytes_[kInlineMax] == kOnHeap; }
    // The heap block: a 32-bit unit count in its first two units, then the units.
    char16_t* Block() const
    {
        char16_t* p = nullptr;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    void Swap(FoundName& other) noexcept
    {
        unsigned char t[sizeof bytes_];
        std::memcpy(t, bytes_, sizeof t);
        std::memcpy(bytes_, other.bytes_, sizeof t);
        std::memcpy(other.bytes_, t, sizeof t);
    }
    alignas(char16_t*) unsigned char bytes_[16] = {};
};
static_assert(sizeof(FoundName) == 16);

struct FoundFileInfo {
    // Laid out widest first: a million of these make up most of a scan's memory.
    uint64_t Start = 0;                        // first cluster, sector or reader-defined start
    uint64_t Size = 0;                         // bytes
    uint64_t EmbeddedImageOffset[2] = {0, 0};  // from the file's first byte; 0 when absent
    uint32_t EmbeddedImageLength[2] = {0, 0};
    uint32_t Times[4] = {0, 0, 0, 0};  // in the filling reader's encoding
    uint8_t MatchesFilter = 0;
    uint8_t MarkedInMode = 0;  // 0, or the list mode it is counted in
    uint8_t Attributes = 0;    // 0x10 folder, 0x20 file, 0x40/0x80 audio track
    uint8_t Group = 0;         // 1 photo, 2 audio, 3 video
    uint8_t FileListState = 0;
    uint8_t IsDeleted = 0;
    uint8_t IsRawFile = 0;  // carved from free space during a file-system scan
    uint8_t ChainFlag = 0;  // reader-specific
    uint8_t SubFormat = 0;  // parser sub-format (also the camera-model code of movies)
    uint8_t HasSubFormat = 0;
    uint8_t NormalListCheck = 0;  // 1 checked, 2 partly, 3 unchecked, 0 never set
    uint8_t FilteredListCheck = 0;
    uint8_t FileListCheck = 0;
    FoundName Name;
    QTreeWidgetItem* TreeWidgetItem = nullptr;  // left-tree item of a folder or the root
    ItemText InfoText;                          // compact date of a carved file, or empty
    int64_t Id = 0;
    int64_t ParentId = 0;
    int64_t FileListId = 0;
    int64_t FileListParentId = 0;

    bool IsFolder() const { return (Attributes & 0x10) != 0; }
    // Clears every field (a work record is reused between entries).
    void Clear() { *this = FoundFileInfo(); }
};
static_assert(sizeof(void*) != 8 || sizeof(FoundFileInfo) == 136, "a found file's record grew");

constexpr uint8_t kAttrFolder = 0x10;
constexpr uint8_t kAttrFile = 0x20;

// Check codes of a list mode.
enum CheckCode : uint8_t { kCheckNever = 0, kChecked = 1, kPartlyChecked = 2, kUnchecked = 3 };

// The store's item: its own copy of a record and of the name. The copy is
// held inline, so the store can keep items in large blocks.
class TREEITEM {
public:
    // Copies the record; an empty name becomes the decimal id, and the
    // caller's name is changed to it.
    TREEITEM(const FoundFileInfo& record, QString& name);
    FoundFileInfo* Info() { return &info_; }
    const FoundFileInfo* Info() const { return &info_; }

private:
    friend class FoundItemStore;
    FoundFileInfo info_;
    // The store's child lists run through the items: the next entry of each
    // list this item is in (a folder's, a type folder's), as the store codes it.
    uint32_t links_[2] = {0, 0};
};

// Units of a NUL-terminated UTF-16 name before the first zero, at most 255.
size_t WideNameLength(const char16_t* name);
