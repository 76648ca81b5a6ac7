// Duplicate point detection (pass 0).
//
// Every point's id, attributes and coordinates are loaded once, then its
// visual values. Two points are partners when they agree in attribute 4
// and in their visual values and their distd distance is a number not
// greater than the Tolerance. A point that may be dropped (attributes 15
// and 17 both 0) goes when it has a partner that may not, or a partner
// earlier in the list that stays; one that may not be dropped never goes.
// So each point that goes lies within the Tolerance of one that stays.
// PointPartners (deldup_point_index.h) finds the partners that decide
// without testing every pair; where it cannot get its memory, every pair
// is compared. Either way the points go in list order.
#include <cmath>

#include "deldup.h"
#include "deldup_point_index.h"

namespace {

const int kDimension = 3;

struct PointData {
    int count = 0;  // members loaded
    int* ids = nullptr;
    int* attribute4 = nullptr;
    int* attribute15 = nullptr;
    int* attribute17 = nullptr;
    double** coordinates = nullptr;  // one 3-double block per member; null once released

    bool Allocate(int n) {
        const size_t entries = static_cast<size_t>(n);
        ids = static_cast<int*>(DM_ALLOC(entries * sizeof(int)));
        if (ids) attribute4 = static_cast<int*>(DM_ALLOC(entries * sizeof(int)));
        if (attribute4) attribute15 = static_cast<int*>(DM_ALLOC(entries * sizeof(int)));
        if (attribute15) attribute17 = static_cast<int*>(DM_ALLOC(entries * sizeof(int)));
        // The coordinates array holds pointers: sized by the pointer size.
        if (attribute17) coordinates = static_cast<double**>(DM_ALLOC(entries * sizeof(double*)));
        if (!coordinates) return false;
        for (size_t k = 0; k < entries; ++k) coordinates[k] = nullptr;
        return true;
    }

    void Release(int n) {
        if (coordinates) {
            for (int k = 0; k < n; ++k) DM_FREE(coordinates[k], 0);
        }
        DM_FREE(ids, 0);
        DM_FREE(attribute4, 0);
        DM_FREE(attribute15, 0);
        DM_FREE(attribute17, 0);
        DM_FREE(coordinates, 0);
    }

    bool Droppable(int k) const { return attribute15[k] == 0 && attribute17[k] == 0; }
};

// Loads every member of the point list. False when a point cannot be
// opened or its coordinate buffer cannot be had: the pass is abandoned.
bool Load(PointData* points, int n) {
    bool complete = true;
    int k = 0;
    deldup_walk(deldup_class_list[0], [&](const int* data) {
        if (k >= n) return false;  // more members than the header counts
        const int id = *data;
        points->ids[k] = id;
        int type = 0, subtype = 0, further = 0, geometry = 0, error = 0;
        eopen(&id, &type, &subtype, &further, &geometry, &error);
        if (error < 0) {
            complete = false;
            return false;
        }
        int values[3] = {0, 0, 0};
        db_att_get_n(id, 3, deldup_attribute_numbers, values);
        points->attribute4[k] = values[0];
        points->attribute15[k] = values[1];
        points->attribute17[k] = values[2];
        double* xyz = static_cast<double*>(DM_ALLOC(3 * sizeof(double)));
        if (!xyz) {
            complete = false;
            return false;
        }
        points->coordinates[k] = xyz;
        // Defined even where uget leaves the buffer alone.
        xyz[0] = xyz[1] = xyz[2] = 0.0;
        uget(&geometry, xyz);
        ++k;
        return true;
    });
    points->count = k;
    return complete;
}

// Whether the pair (i, j) are partners; visual_i holds i's visual values.
inline bool Partners(const PointData& p, int i, int j, const short* visual_i, double tolerance) {
    if (p.attribute4[i] != p.attribute4[j]) return false;
    // A number not greater than the Tolerance: a NaN distance never pairs.
    if (!(distd(&kDimension, p.coordinates[i], p.coordinates[j]) <= tolerance)) return false;
    short visual_j[4] = {0, 0, 0, 0};
    evism(&p.ids[j], &deldup_one, visual_j);
    return deldup_same_visual(visual_i, visual_j);
}

// Every pair (i, j), i before j, in order: first to find which droppable
// points have a keeper as partner (only where there are keepers), then,
// point by point in list order, which have an earlier partner that stays.
// Memory is short here: the flags take the 17th attributes' place, which
// the choice no longer reads.
void CompareAllPairs(PointData* p, double tolerance) {
    int* state = p->attribute17;
    bool keepers = false;
    for (int k = 0; k < p->count; ++k) {
        const bool droppable = p->Droppable(k);
        keepers = keepers || !droppable;
        state[k] = droppable ? 0 : -1;  // -1 keeper, 0 free, 1 goes
    }
    for (int i = 0; keepers && i < p->count; ++i) {
        short visual_i[4] = {0, 0, 0, 0};
        evism(&p->ids[i], &deldup_one, visual_i);
        for (int j = i + 1; j < p->count; ++j) {
            if ((state[i] < 0) == (state[j] < 0) || !Partners(*p, i, j, visual_i, tolerance)) continue;
            state[state[i] < 0 ? j : i] = 1;
        }
    }
    for (int i = 0; i < p->count; ++i) {
        if (state[i] > 0) {
            deldup_choose(p->ids[i]);
        } else {
            short visual_i[4] = {0, 0, 0, 0};
            evism(&p->ids[i], &deldup_one, visual_i);
            for (int j = i + 1; j < p->count; ++j)
                if (state[j] == 0 && Partners(*p, i, j, visual_i, tolerance)) state[j] = 1;
        }
        // No later pair needs point i.
        DM_FREE(p->coordinates[i], 0);
        p->coordinates[i] = nullptr;
    }
}

// Reads every point's visual values once, in list order, and lets
// PointPartners choose. False when memory ran out before anything was
// chosen.
bool ChooseByPartners(const PointData& p, double tolerance) {
    const size_t n = static_cast<size_t>(p.count);
    short* visual = static_cast<short*>(DM_ALLOC(4 * n * sizeof(short)));
    unsigned char* droppable = static_cast<unsigned char*>(DM_ALLOC(n ? n : 1));
    int chosen = -1;
    PointPartners partners;
    if (visual && droppable) {
        for (int k = 0; k < p.count; ++k) {
            short* v = visual + 4 * k;
            v[0] = v[1] = v[2] = v[3] = 0;
            evism(&p.ids[k], &deldup_one, v);
            droppable[k] = p.Droppable(k);
        }
        PointInput input;
        input.count = p.count;
        input.coordinates = p.coordinates;
        input.attribute4 = p.attribute4;
        input.visual = visual;
        input.droppable = droppable;
        chosen = partners.Decide(input, tolerance);
        for (int k = 0; k < chosen; ++k) deldup_choose(p.ids[partners.chosen()[k]]);
    }
    DM_FREE(visual, 0);
    DM_FREE(droppable, 0);
    return chosen >= 0;
}

void RunPointPass(int n, double tolerance, bool all_pairs) {
    if (n < 1) return;
    PointData points;
    // A NaN Tolerance pairs no two points: nothing to compare.
    if (points.Allocate(n) && Load(&points, n) && !std::isnan(tolerance)) {
        if (all_pairs || !ChooseByPartners(points, tolerance)) CompareAllPairs(&points, tolerance);
    }
    points.Release(n);
}

}  // namespace

void deldup_pnt(int count, double tolerance) { RunPointPass(count, tolerance, false); }

void deldup_pnt_all_pairs(int count, double tolerance) { RunPointPass(count, tolerance, true); }
