// Test controls of the stand-in's model database: failures on demand,
// scripted groupings and the call trace. The state they set and read lives
// here, in zcore_testing_state(), which the core attaches to when it is
// loaded (test_state.h).
#include "attached_state.h"
#include "zanitcore_model_testing.h"

zcore::TestState* zcore_testing_state(void) {
    static auto* state = new zcore::TestState();
    return state;
}

namespace {

using zcore_testing::State;

zcore::TestControls& Controls() { return State().controls; }
std::vector<zcore::TraceEntry>& TraceLog() { return State().trace; }
bool& TraceOn() { return *State().trace_on; }

// The list numbering and the failing list creation back to their start.
void ResetListControls() {
    zcore::ListCounters& lists = *State().lists;
    lists.created = 0;
    lists.create_calls = 0;
    lists.create_fails_at = 0;
}

}  // namespace

extern "C" {

void zcore_model_testing_reset(void) {
    Controls() = zcore::TestControls();
    TraceOn() = false;
    TraceLog().clear();
    ResetListControls();
}

int zcore_script_grouping(int kind, const int* entries, int length, int count, int error) {
    if (kind < 0 || kind > 1 || length < 0) return -1;
    zcore::ScriptedGrouping& s = Controls().scripted[kind];
    s.armed = true;
    s.null_result = entries == nullptr;
    s.entries.assign(entries ? entries : nullptr, entries ? entries + length : nullptr);
    s.count = count;
    s.error = error;
    return 0;
}

int zcore_grouping_input(int kind, int* ids, int capacity, double* tolerance) {
    if (kind < 0 || kind > 1) return -1;
    const zcore::GroupingInput& in = Controls().inputs[kind];
    for (int i = 0; ids && i < capacity && static_cast<size_t>(i) < in.ids.size(); ++i)
        ids[i] = in.ids[static_cast<size_t>(i)];
    if (tolerance) *tolerance = in.tolerance;
    return in.n;
}

int zcore_grouping_calls(int kind) { return kind < 0 || kind > 1 ? 0 : Controls().inputs[kind].calls; }

void zcore_fail_eopen(int id, int error) {
    if (error < 0)
        Controls().eopen_errors[id] = error;
    else
        Controls().eopen_errors.erase(id);
}

void zcore_fail_egclty(int id, int error) {
    if (error < 0)
        Controls().egclty_errors[id] = error;
    else
        Controls().egclty_errors.erase(id);
}

void zcore_trace_start(void) {
    TraceLog().clear();
    TraceOn() = true;
}

void zcore_trace_stop(void) { TraceOn() = false; }

int zcore_trace_length(void) { return static_cast<int>(TraceLog().size()); }

const char* zcore_trace_op(int k) {
    const auto& log = TraceLog();
    return k < 0 || static_cast<size_t>(k) >= log.size() ? nullptr : log[static_cast<size_t>(k)].op;
}

int zcore_trace_id(int k) {
    const auto& log = TraceLog();
    return k < 0 || static_cast<size_t>(k) >= log.size() ? 0 : log[static_cast<size_t>(k)].id;
}

int zcore_trace_list(int k) {
    const auto& log = TraceLog();
    return k < 0 || static_cast<size_t>(k) >= log.size() ? 0 : log[static_cast<size_t>(k)].list;
}

}  // extern "C"
