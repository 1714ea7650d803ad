#pragma once
// The store's items in blocks: one allocation per few thousand items instead
// of one per item, and addresses that never move (the indexes point at them).
// An item is also known by its place in the pool, a 32-bit number the child
// lists and the id index use instead of 8-byte pointers.

#include "store/FoundFileInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class ItemPool {
public:
    // Places are kept in 30 bits of a child link: 2^30 items would take
    // far more memory than any machine this runs on has.
    static constexpr uint32_t kMaxItems = (1u << 30) - 2;

    ItemPool() = default;
    ItemPool(const ItemPool&) = delete;
    ItemPool& operator=(const ItemPool&) = delete;
    ~ItemPool() { Clear(); }

    template <class... Args>
    TREEITEM* Emplace(Args&&... args)
    {
        if (blocks_.empty() || used_ == kBlockItems) {
            blocks_.push_back(std::unique_ptr<Block>(new Block));  // left uninitialised
            used_ = 0;
        }
        TREEITEM* item = ::new (blocks_.back()->At(used_)) TREEITEM(std::forward<Args>(args)...);
        ++used_;
        return item;
    }

    size_t Size() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlockItems + used_; }
    bool Full() const { return Size() >= kMaxItems; }

    TREEITEM* At(size_t place) const
    {
        return std::launder(static_cast<TREEITEM*>(blocks_[place / kBlockItems]->At(place % kBlockItems)));
    }

    // Calls f(TREEITEM*) for every item from place first on, in the order they were made.
    template <class F>
    void ForEach(F&& f, size_t first = 0) const
    {
        for (size_t b = first / kBlockItems; b < blocks_.size(); ++b) {
            const size_t n = b + 1 == blocks_.size() ? used_ : kBlockItems;
            for (size_t i = b == first / kBlockItems ? first % kBlockItems : 0; i < n; ++i)
                f(std::launder(static_cast<TREEITEM*>(blocks_[b]->At(i))));
        }
    }

    void Clear()
    {
        ForEach([](TREEITEM* item) { item->~TREEITEM(); });
        blocks_.clear();
        used_ = 0;
    }

private:
    static constexpr size_t kBlockItems = 4096;
    struct Block {
        alignas(TREEITEM) std::byte Data[kBlockItems * sizeof(TREEITEM)];
        void* At(size_t i) { return Data + i * sizeof(TREEITEM); }
    };
    std::vector<std::unique_ptr<Block>> blocks_;
    size_t used_ = 0;
};

// The latest item of each id: an open-addressing table of pool places, the
// id read from the item itself. Four bytes a slot instead of a hash node.
class ItemIdIndex {
public:
    // The place of the latest item of id, or -1.
    int64_t Find(const ItemPool& pool, int64_t id) const
    {
        if (slots_.empty()) return -1;
        for (size_t s = SlotOf(id);; s = (s + 1) & mask_) {
            const uint32_t v = slots_[s];
            if (!v) return -1;
            if (pool.At(v - 1)->Info()->Id == id) return int64_t(v - 1);
        }
    }

    // Makes place the latest item of its id; returns the place it replaced, or -1.
    int64_t Put(const ItemPool& pool, uint32_t place)
    {
        if ((used_ + 1) * 4 > slots_.size() * 3) Grow(pool);
        const int64_t id = pool.At(place)->Info()->Id;
        for (size_t s = SlotOf(id);; s = (s + 1) & mask_) {
            uint32_t& v = slots_[s];
            if (!v) {
                v = place + 1;
                ++used_;
                return -1;
            }
            if (pool.At(v - 1)->Info()->Id == id) {
                const int64_t old = int64_t(v - 1);
                v = place + 1;
                return old;
            }
        }
    }

    size_t Size() const { return used_; }
    void Clear()
    {
        std::vector<uint32_t>().swap(slots_);
        mask_ = 0;
        used_ = 0;
    }

    // Calls f(place) for every id's latest item, in table order.
    template <class F>
    void ForEach(F&& f) const
    {
        for (uint32_t v : slots_)
            if (v) f(v - 1);
    }

private:
    size_t SlotOf(int64_t id) const
    {
        uint64_t x = uint64_t(id);
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return size_t(x) & mask_;
    }

    void Grow(const ItemPool& pool)
    {
        std::vector<uint32_t> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
        mask_ = slots_.size() - 1;
        for (uint32_t v : old) {
            if (!v) continue;
            size_t s = SlotOf(pool.At(v - 1)->Info()->Id);
            while (slots_[s]) s = (s + 1) & mask_;
            slots_[s] = v;
        }
    }

    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
    size_t used_ = 0;
};
