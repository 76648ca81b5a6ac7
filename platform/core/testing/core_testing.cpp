// Test controls of the core stand-in's files, memory, lists and start-up
// arguments. The counters they read live in the core (core_counters.h),
// handed to the testing library when the core attaches (test_state.h).
#include <mutex>

#include "attached_state.h"
#include "zanitcore_testing.h"

namespace {

using zcore_testing::State;

zcore::Counters& Counters() { return *State().counters; }
zcore::ListCounters& Lists() { return *State().lists; }
zcore::SetArgsSeen& SetArgsLog() { return *State().set_args; }

}  // namespace

extern "C" {

long zcore_blocks_in_use(void) { return Counters().blocks.load(); }
long zcore_files_open(void) { return Counters().files.load(); }
long zcore_fileopen_calls(void) { return Counters().fileopen_calls.load(); }
long zcore_alloc_calls(void) { return Counters().alloc_calls.load(); }
void zcore_fail_allocation(long k) { Counters().fail_at.store(k > 0 ? Counters().alloc_calls.load() + k : 0); }

long zcore_lists_in_use(void) { return Lists().in_use; }
void zcore_fail_list_create(long k) {
    Lists().create_calls = 0;
    Lists().create_fails_at = k > 0 ? k : 0;
}

int zcore_set_args_calls(void) {
    zcore::SetArgsSeen& seen = SetArgsLog();
    std::lock_guard<std::mutex> lock(seen.mutex);
    return seen.calls;
}
int zcore_set_args_count(void) {
    zcore::SetArgsSeen& seen = SetArgsLog();
    std::lock_guard<std::mutex> lock(seen.mutex);
    return seen.count;
}
const char* zcore_set_args_element(int i) {
    zcore::SetArgsSeen& seen = SetArgsLog();
    std::lock_guard<std::mutex> lock(seen.mutex);
    if (i < 0 || static_cast<size_t>(i) >= seen.elements.size()) return nullptr;
    return seen.elements[static_cast<size_t>(i)].c_str();
}

}  // extern "C"
