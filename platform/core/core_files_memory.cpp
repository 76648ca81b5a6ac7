// Files, memory and start-up arguments of the core services stand-in.
#include "core_exports.h"
#include "core_counters.h"
#include "large_blocks.h"
#include "small_blocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace zcore {

Counters g_counters;

SetArgsSeen& SetArgsLog() {
    static auto* seen = new SetArgsSeen();
    return *seen;
}

}  // namespace zcore

namespace {

zcore::Counters& g = zcore::g_counters;

// True when this allocation call is the one chosen to fail.
bool AllocationFails() {
    long n = ++g.alloc_calls;
    long at = g.fail_at.load();
    return at != 0 && n == at;
}

}  // namespace

namespace {

// The mapped blocks and their sizes. Only a block aligned to a large page
// can be one, so releasing a small block costs one test.
struct MappedBlocks {
    std::mutex mutex;
    std::unordered_map<void*, size_t> sizes;
};

MappedBlocks& Mapped() {
    static auto* mapped = new MappedBlocks();
    return *mapped;
}

bool MaybeMapped(const void* block) {
    return (reinterpret_cast<uintptr_t>(block) & (zcore::kLargePage - 1)) == 0;
}

// The size of a mapped block, or 0 for any other block.
size_t MappedSize(void* block) {
    if (!block || !MaybeMapped(block)) return 0;
    MappedBlocks& mapped = Mapped();
    std::lock_guard<std::mutex> lock(mapped.mutex);
    auto it = mapped.sizes.find(block);
    return it == mapped.sizes.end() ? 0 : it->second;
}

}  // namespace

void* zcore::AllocateLarge(size_t bytes) {
    if (bytes < kLargePage) return std::malloc(bytes ? bytes : 1);
    if (bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    // One page more than asked for, so that an aligned start lies inside;
    // what lies before and after it is unmapped again.
    void* mapping = mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                         0);
    if (mapping == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(mapping);
    char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kLargePage - 1) &
                                          ~(kLargePage - 1));
    if (block > start) munmap(start, static_cast<size_t>(block - start));
    const size_t tail = static_cast<size_t>(start + rounded + kLargePage - (block + rounded));
    if (tail > 0) munmap(block + rounded, tail);
    MappedBlocks& mapped = Mapped();
    try {
        std::lock_guard<std::mutex> lock(mapped.mutex);
        mapped.sizes.emplace(block, rounded);
    } catch (...) {
        munmap(block, rounded);
        return nullptr;
    }
    return block;
}

void zcore::ReleaseLarge(void* block) {
    if (!block) return;
    if (MaybeMapped(block)) {
        MappedBlocks& mapped = Mapped();
        std::unique_lock<std::mutex> lock(mapped.mutex);
        auto it = mapped.sizes.find(block);
        if (it != mapped.sizes.end()) {
            const size_t size = it->second;
            mapped.sizes.erase(it);
            lock.unlock();
            munmap(block, size);
            return;
        }
    }
    std::free(block);
}

void* zcore::ResizeLarge(void* block, size_t bytes) {
    const size_t old_size = MappedSize(block);
    if (old_size == 0 && bytes < kLargePage) return std::realloc(block, bytes ? bytes : 1);
    if (old_size >= bytes && old_size > 0) {
        // Whole pages: room enough, and the pages past the new end go back.
        const size_t kept = bytes <= kLargePage ? kLargePage
                                                : (bytes + kLargePage - 1) / kLargePage * kLargePage;
        if (kept < old_size) {
            MappedBlocks& mapped = Mapped();
            {
                std::lock_guard<std::mutex> lock(mapped.mutex);
                mapped.sizes[block] = kept;
            }
            munmap(static_cast<char*>(block) + kept, old_size - kept);
        }
        return block;
    }
    void* grown = AllocateLarge(bytes);
    if (!grown || !block) return grown;
    // A malloc block's size is at least what it was asked for, and no
    // more than what its usable size says.
    const size_t have = old_size > 0 ? old_size : malloc_usable_size(block);
    std::memcpy(grown, block, have < bytes ? have : bytes);
    ReleaseLarge(block);
    return grown;
}

extern "C" {

int set_args(int count, char** vector) {
    zcore::SetArgsSeen& seen = zcore::SetArgsLog();
    std::lock_guard<std::mutex> lock(seen.mutex);
    ++seen.calls;
    seen.count = count;
    seen.elements.clear();
    // The count says how many further arguments follow the module name, so
    // the vector holds count + 1 elements.
    for (int i = 0; vector && i <= count && i < 8; ++i) seen.elements.push_back(vector[i] ? vector[i] : "");
    return 0;
}

int fileexist(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

core_file fileopen(const char* path, const char* mode, int /*flag*/) {
    ++g.fileopen_calls;
    if (!path || !mode) return nullptr;
    std::FILE* f = std::fopen(path, mode);
    if (f) ++g.files;
    return f;
}

int file_readline(int capacity, core_file file, char* buffer) {
    if (!file || !buffer || capacity < 2) return 0;
    return std::fgets(buffer, capacity, static_cast<std::FILE*>(file)) ? 1 : 0;
}

void fileclose(core_file file) {
    if (!file) return;
    std::fclose(static_cast<std::FILE*>(file));
    --g.files;
}

void* DM_ALLOC(size_t bytes) {
    if (AllocationFails()) return nullptr;
    void* block = bytes <= zcore::kSmallBlock ? zcore::AllocateSmall(bytes) : zcore::AllocateLarge(bytes);
    if (block) ++g.blocks;
    return block;
}

void* DM_REALLOC(void* block, size_t bytes) {
    if (AllocationFails()) return nullptr;
    if (const size_t small = zcore::SmallSize(block)) {
        // A slab block moves wherever its new size belongs.
        if (bytes <= small) return block;
        void* moved = zcore::AllocateLarge(bytes);
        if (!moved) return nullptr;
        std::memcpy(moved, block, small);
        zcore::ReleaseSmall(block);
        return moved;
    }
    void* grown = zcore::ResizeLarge(block, bytes);
    if (grown && !block) ++g.blocks;
    return grown;
}

void DM_FREE(void* block, int /*flag*/) {
    if (!block) return;
    if (!zcore::ReleaseSmall(block)) zcore::ReleaseLarge(block);
    --g.blocks;
}

}  // extern "C"
