#include "ydoc/internal.hpp"

#include <mutex>

namespace ydoc::detail {

namespace {

// Slabs of item-sized slots with a free list. Slabs are kept for the life of
// the process and reused by later documents.
struct Pool {
    std::mutex mu;
    void* free = nullptr;
    std::vector<std::unique_ptr<unsigned char[]>> slabs;
};

Pool& pool() {
    static Pool* p = new Pool(); // never destroyed: items may outlive statics
    return *p;
}

constexpr std::size_t kSlot = (sizeof(Item) + alignof(Item) - 1) / alignof(Item) * alignof(Item);
// Small slabs: a document never holds more than one slab it does not use.
constexpr std::size_t kSlabItems = 1024;

} // namespace

void* Item::operator new(std::size_t size) {
    if (size != sizeof(Item))
        return ::operator new(size);
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    if (!p.free) {
        std::unique_ptr<unsigned char[]> slab(new unsigned char[kSlot * kSlabItems]);
        for (std::size_t i = 0; i < kSlabItems; ++i) {
            void* slot = slab.get() + i * kSlot;
            *static_cast<void**>(slot) = p.free;
            p.free = slot;
        }
        p.slabs.push_back(std::move(slab));
    }
    void* slot = p.free;
    p.free = *static_cast<void**>(slot);
    return slot;
}

void Item::operator delete(void* ptr) {
    if (!ptr)
        return;
    Pool& p = pool();
    std::lock_guard lock(p.mu);
    *static_cast<void**>(ptr) = p.free;
    p.free = ptr;
}

} // namespace ydoc::detail
