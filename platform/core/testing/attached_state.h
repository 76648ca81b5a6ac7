// The controls' state (test_state.h) once the core has attached to it.
#ifndef ZANITCORE_TESTING_ATTACHED_STATE_H
#define ZANITCORE_TESTING_ATTACHED_STATE_H

#include <cstdio>
#include <cstdlib>

#include "test_state.h"
#include "zanitcore_model.h"

namespace zcore_testing {

// The core attaches when it is loaded. A program that links the controls
// but calls nothing of the core would not load it at all (the linker
// drops a library that nothing calls), so the controls call it once
// here: one harmless query of the model.
inline zcore::TestState& State() {
    zcore::TestState* s = zcore_testing_state();
    if (!s->counters) (void)zmdb_last_id();
    if (!s->counters) {
        std::fprintf(stderr, "the core did not attach to the test controls\n");
        std::abort();
    }
    return *s;
}

}  // namespace zcore_testing

#endif
