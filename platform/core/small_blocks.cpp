// Slabs of small blocks (small_blocks.h).
//
// A slab is kSlab bytes aligned to kSlab, so a block's slab is its address
// rounded down; a table of the slabs says whether a block is one of
// theirs. Each slab hands out its blocks front to back, then the ones
// freed, last freed first. One lock guards all: the library's work arrays
// are few and large, and these blocks come one at a time.
#include "small_blocks.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kSlab = size_t{1} << 18;
constexpr size_t kClasses = zcore::kSmallBlock / 8;

struct Slab {
    char* base = nullptr;
    size_t size = 0;       // of its blocks
    size_t handed = 0;     // blocks handed out front to back so far
    size_t live = 0;       // blocks in use
    void* free = nullptr;  // the last block freed; each holds the one before
    bool listed = false;   // in its class's list of slabs with room
    size_t Capacity() const { return kSlab / size; }
    bool HasRoom() const { return free || handed < Capacity(); }
};

struct Slabs {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Slab*> by_base;
    std::vector<Slab*> with_room[kClasses];
};

Slabs& All() {
    static auto* slabs = new Slabs();
    return *slabs;
}

Slab* SlabOf(Slabs& slabs, const void* block) {
    auto it = slabs.by_base.find(reinterpret_cast<uintptr_t>(block) & ~(kSlab - 1));
    return it == slabs.by_base.end() ? nullptr : it->second;
}

Slab* NewSlab(Slabs& slabs, size_t size) {
    void* base = std::aligned_alloc(kSlab, kSlab);
    if (!base) return nullptr;
    auto* slab = new (std::nothrow) Slab();
    if (!slab) {
        std::free(base);
        return nullptr;
    }
    slab->base = static_cast<char*>(base);
    slab->size = size;
    try {
        slabs.by_base.emplace(reinterpret_cast<uintptr_t>(base), slab);
    } catch (...) {
        std::free(base);
        delete slab;
        return nullptr;
    }
    return slab;
}

}  // namespace

void* zcore::AllocateSmall(size_t bytes) {
    const size_t size = (bytes ? bytes + 7 : 8) / 8 * 8;
    Slabs& slabs = All();
    std::lock_guard<std::mutex> lock(slabs.mutex);
    std::vector<Slab*>& room = slabs.with_room[size / 8 - 1];
    while (!room.empty() && !room.back()->HasRoom()) {
        room.back()->listed = false;
        room.pop_back();
    }
    Slab* slab = room.empty() ? nullptr : room.back();
    if (!slab) {
        slab = NewSlab(slabs, size);
        if (!slab) return nullptr;
        room.push_back(slab);
        slab->listed = true;
    }
    void* block;
    if (slab->free) {
        block = slab->free;
        slab->free = *static_cast<void**>(block);
    } else {
        block = slab->base + slab->handed++ * size;
    }
    ++slab->live;
    return block;
}

size_t zcore::SmallSize(const void* block) {
    if (!block) return 0;
    Slabs& slabs = All();
    std::lock_guard<std::mutex> lock(slabs.mutex);
    const Slab* slab = SlabOf(slabs, block);
    return slab ? slab->size : 0;
}

bool zcore::ReleaseSmall(void* block) {
    if (!block) return false;
    Slabs& slabs = All();
    std::lock_guard<std::mutex> lock(slabs.mutex);
    Slab* slab = SlabOf(slabs, block);
    if (!slab) return false;
    *static_cast<void**>(block) = slab->free;
    slab->free = block;
    --slab->live;
    std::vector<Slab*>& room = slabs.with_room[slab->size / 8 - 1];
    if (slab->live == 0 && room.size() > 1) {
        // Empty: back to the system, unless it is its class's last slab.
        for (size_t k = 0; k < room.size(); ++k) {
            if (room[k] == slab) {
                room.erase(room.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        }
        slabs.by_base.erase(reinterpret_cast<uintptr_t>(slab->base));
        std::free(slab->base);
        delete slab;
        return true;
    }
    if (!slab->listed) {
        room.push_back(slab);
        slab->listed = true;
    }
    return true;
}
