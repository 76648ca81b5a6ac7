// The library's entry, called with the platform's notification reasons.
#ifndef ZANITDI_ENTRY_H
#define ZANITDI_ENTRY_H

enum ZanEntryReason {
    kZanProcessDetach = 0,
    kZanProcessAttach = 1,
    kZanThreadAttach = 2,
    kZanThreadDetach = 3,
};

// Hands the module name to the core on process attach; every other reason
// does nothing. Always reports success (non-zero).
int zanitdi_entry(int reason);

#endif
