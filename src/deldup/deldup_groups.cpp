// Duplicate curve and surface resolution (passes 1 and 2).
//
// The core groups coincident entities (CompCurve, CompSurface); the pass
// tests each member of a group against the group's head, visual values
// first. The head is the only partner a member is known to have, so a
// group settles as one: when a member that passes may not be dropped and
// the head may, the head goes and the droppable members stay (the member
// that may not be dropped survives the head); otherwise every droppable
// member that passes goes and the head survives them. Each entity that
// goes thus has a partner that stays.
//
// The group result is trusted only as far as it must be: a head or member
// that is not on the pass's own class list, and a member naming its own
// head, is passed over, so a faulty grouping cannot have an entity of
// another class, or the only copy of one, deleted.
#include <algorithm>
#include <climits>

#include "deldup.h"

namespace {

using Grouping = void (*)(const int*, int, double, int**, int*, int*);

struct GroupPass {
    int pass;  // class list
    Grouping grouping;
    bool heed_error;  // the grouping's error ends the pass
    bool (*class_droppable)(int type, int subtype, int attribute17);
};

bool CurveClassDroppable(int /*type*/, int subtype, int attribute17) {
    return attribute17 == 0 || subtype == 15;
}

bool SurfaceClassDroppable(int type, int subtype, int attribute17) {
    return attribute17 == 0 || type == 4 || (type == 3 && subtype == 3);
}

const GroupPass kCurvePass{1, CompCurve, false, CurveClassDroppable};
const GroupPass kSurfacePass{2, CompSurface, true, SurfaceClassDroppable};

// What the pass holds of a head or a member.
struct Record {
    int id = 0;
    int type = 0;
    int subtype = 0;
    int attributes[3] = {0, 0, 0};  // 4, 15, 17
    short visual[4] = {0, 0, 0, 0};
};

// Opens the entity; false when eopen reports an error.
bool Open(Record* r) {
    int further = 0, geometry = 0, error = 0;
    eopen(&r->id, &r->type, &r->subtype, &further, &geometry, &error);
    return error >= 0;
}

void ReadVisual(Record* r) { evism(&r->id, &deldup_one, r->visual); }

void ReadAttributes(Record* r) { db_att_get_n(r->id, 3, deldup_attribute_numbers, r->attributes); }

// Membership in the pass's id array, which the driver fills in ascending
// id order; any other order is searched from end to end.
class IdSet {
public:
    IdSet(const int* ids, int n) : ids_(ids), n_(n), ascending_(std::is_sorted(ids, ids + n)) {}
    bool Contains(int id) const {
        return ascending_ ? std::binary_search(ids_, ids_ + n_, id)
                          : std::find(ids_, ids_ + n_, id) != ids_ + n_;
    }

private:
    const int* ids_;
    int n_;
    bool ascending_;
};

// Walks the groups of entries[0 .. count); passing holds count ints, the
// members of one group that pass the tests. Returns when a head cannot be
// opened: the pass ends there.
void ResolveGroups(const GroupPass& kind, const IdSet& members_of_list, const int* entries, int count,
                   int* passing) {
    auto droppable = [&](const Record& r) {
        return r.attributes[1] == 0 && kind.class_droppable(r.type, r.subtype, r.attributes[2]);
    };
    int position = 0;
    while (position < count) {
        Record head;
        head.id = entries[position] == INT_MIN ? 0 : -entries[position];
        if (!Open(&head)) return;
        ReadAttributes(&head);
        ReadVisual(&head);
        const bool head_listed = members_of_list.Contains(head.id);
        int passed = 0;
        bool kept_member = false;  // a member that passes may not be dropped
        for (++position; position < count && entries[position] > 0; ++position) {
            Record member;
            member.id = entries[position];
            if (!head_listed || member.id == head.id || !members_of_list.Contains(member.id)) continue;
            ReadVisual(&member);
            if (!deldup_same_visual(head.visual, member.visual)) continue;
            // Data that was never read decides nothing.
            if (!Open(&member)) continue;
            ReadAttributes(&member);
            if (member.attributes[0] != head.attributes[0]) continue;
            if (droppable(member))
                passing[passed++] = member.id;
            else
                kept_member = true;
        }
        if (kept_member && droppable(head)) {
            deldup_choose(head.id);
        } else {
            for (int k = 0; k < passed; ++k) deldup_choose(passing[k]);
        }
    }
}

void RunGroupPass(const GroupPass& kind, int n, double tolerance) {
    if (n < 1) return;
    int* ids = static_cast<int*>(DM_ALLOC(static_cast<size_t>(n) * sizeof(int)));
    if (!ids) return;
    int loaded = 0;
    deldup_walk(deldup_class_list[kind.pass], [&](const int* data) {
        if (loaded >= n) return false;  // more members than the header counts
        ids[loaded++] = *data;
        return true;
    });

    int* entries = nullptr;
    int count = 0;
    int error = 0;
    kind.grouping(ids, loaded, tolerance, &entries, &count, &error);
    const bool usable = entries && count >= 2 && !(kind.heed_error && error < 0);
    int* passing = usable ? static_cast<int*>(DM_ALLOC(static_cast<size_t>(count) * sizeof(int))) : nullptr;
    if (passing) ResolveGroups(kind, IdSet(ids, loaded), entries, count, passing);

    if (passing) DM_FREE(passing, 0);
    DM_FREE(ids, 0);
    if (entries) DM_FREE(entries, 0);
}

}  // namespace

void deldup_crv(int count, double tolerance) { RunGroupPass(kCurvePass, count, tolerance); }

void deldup_srf(int count, double tolerance) { RunGroupPass(kSurfacePass, count, tolerance); }
