// Files, memory and start-up arguments of the core services stand-in.
#include "core_exports.h"
#include "core_counters.h"
#include "large_blocks.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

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

void* zcore::AllocateLarge(size_t bytes) {
    constexpr size_t kPage = size_t{2} << 20;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kPage) {
        const size_t rounded = (bytes + kPage - 1) / kPage * kPage;
        void* block = std::aligned_alloc(kPage, rounded);
        // A hint: without it the block has plain pages.
        if (block) madvise(block, rounded, MADV_HUGEPAGE);
        return block;
    }
#endif
    return std::malloc(bytes ? bytes : 1);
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
    void* block = zcore::AllocateLarge(bytes);
    if (block) ++g.blocks;
    return block;
}

void* DM_REALLOC(void* block, size_t bytes) {
    if (AllocationFails()) return nullptr;
    void* grown = std::realloc(block, bytes ? bytes : 1);
    if (grown && !block) ++g.blocks;
    return grown;
}

void DM_FREE(void* block, int /*flag*/) {
    if (!block) return;
    std::free(block);
    --g.blocks;
}

}  // extern "C"
