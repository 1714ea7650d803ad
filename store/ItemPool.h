#pragma once
// The store's items in blocks: one allocation per few thousand items instead
// of one per item, and addresses that never move (the indexes point at them).

#include "store/FoundFileInfo.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class ItemPool {
public:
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

    void Clear()
    {
        for (size_t b = 0; b < blocks_.size(); ++b) {
            const size_t n = b + 1 == blocks_.size() ? used_ : kBlockItems;
            for (size_t i = 0; i < n; ++i) std::launder(static_cast<TREEITEM*>(blocks_[b]->At(i)))->~TREEITEM();
        }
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
