// The state behind the core's test controls: failures on demand, scripted
// groupings and the call trace. It lives in the testing library
// (testing/), which only tests and fuzz targets link and which is never
// installed; the core finds it at load time through a weak reference to
// zcore_testing_state(), which only such a program defines. The installed
// core therefore defines no test state and exports no test control: in a
// host the reference stays null, no failure is injected and nothing is
// traced. The counters of blocks, files, lists and start-up arguments
// (core_counters.h) are the core's own; it hands their addresses to the
// testing library when it attaches.
#ifndef ZANITCORE_TEST_STATE_H
#define ZANITCORE_TEST_STATE_H

#include <unordered_map>
#include <vector>

#include "core_counters.h"

namespace zcore {

// A grouping result that a test has scripted for the next call.
struct ScriptedGrouping {
    bool armed = false;
    bool null_result = false;
    std::vector<int> entries;
    int count = 0;
    int error = 0;
};

struct GroupingInput {
    int calls = 0;
    int n = -1;
    double tolerance = 0.0;
    std::vector<int> ids;
};

struct TestControls {
    std::unordered_map<int, int> eopen_errors;
    std::unordered_map<int, int> egclty_errors;
    ScriptedGrouping scripted[2];  // 0: CompCurve, 1: CompSurface
    GroupingInput inputs[2];
};

// The testing library's controls, or (in a host) a set of its own that
// nothing arms.
TestControls& Controls();
// Whether the testing library is there to read what the controls record.
bool ControlsAttached();

// The call trace. Recording is a branch on one flag while the trace is
// off, so the benchmarks do not pay for it.
struct TraceEntry {
    const char* op;  // always a string literal of the operation
    int id;
    int list;
};
extern bool g_trace_on;
void RecordCall(const char* op, int id, int list);
inline void Trace(const char* op, int id, int list = 0) {
    if (g_trace_on) RecordCall(op, id, list);
}

// What the testing library holds, and the addresses of the core's own
// state that the core fills in when it attaches.
struct TestState {
    TestControls controls;
    std::vector<TraceEntry> trace;
    bool* trace_on = nullptr;
    Counters* counters = nullptr;
    ListCounters* lists = nullptr;
    SetArgsSeen* set_args = nullptr;
};

}  // namespace zcore

// Defined by the testing library (testing/model_testing.cpp); the core's
// reference to it is weak, and declared in no installed header.
extern "C" __attribute__((visibility("default"))) zcore::TestState* zcore_testing_state(void);

#endif
