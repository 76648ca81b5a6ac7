// What the duplicate removal deleted and the groups it was handed, kept
// while a host asks for it (zmdb_record_deletions), so that the core can
// name the survivor of each deleted entity (survivors.cpp). Off, recording
// is a branch on one flag.
#ifndef ZANITCORE_DELETION_RECORD_H
#define ZANITCORE_DELETION_RECORD_H

#include <vector>

namespace zcore {

struct DeletionRecord {
    bool on = false;
    std::vector<int> deleted;    // ids, in the order edelet deleted them
    std::vector<int> groups[2];  // every group result handed out: 0 CompCurve, 1 CompSurface

    void Clear() {
        deleted.clear();
        deleted.shrink_to_fit();
        for (std::vector<int>& g : groups) {
            g.clear();
            g.shrink_to_fit();
        }
    }
};

DeletionRecord& Deletions();

// Called by edelet for an entity that was live, and by CompCurve and
// CompSurface with the result they hand out.
inline void RecordDeletion(int id) {
    DeletionRecord& r = Deletions();
    if (r.on) r.deleted.push_back(id);
}
inline void RecordGroups(int kind, const int* entries, int count) {
    DeletionRecord& r = Deletions();
    if (r.on && entries && count > 0) r.groups[kind].insert(r.groups[kind].end(), entries, entries + count);
}

}  // namespace zcore

#endif
