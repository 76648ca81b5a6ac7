// Duplicate point detection (pass 0).
//
// Every point's id, attributes and coordinates are loaded once. Pairs are
// then taken in order, i ascending and for each i the later j ascending,
// and each pair meets the tests in order: attribute 4 from memory, the
// distance, and only then the second point's visual values. The pairs
// come from a candidate index (deldup_point_index.h), which leaves out
// only pairs that cannot pass the distance test, so the choices and their
// order are those of comparing all n(n-1)/2 pairs; where no index can be
// trusted, or none can be built, all pairs are compared.
#include <cstring>

#include "deldup.h"
#include "deldup_point_index.h"

namespace {

const int kAttributeNumbers[3] = {4, 15, 17};
const int kOne = 1;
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
        db_att_get_n(id, 3, kAttributeNumbers, values);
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

// Tests the pair (i, j), i before j, and makes the choice for a duplicate.
inline void TestPair(const PointData& p, int i, int j, const short* visual_i, double tolerance) {
    if (p.attribute4[i] != p.attribute4[j]) return;
    // "Not greater than": a NaN distance passes.
    if (distd(&kDimension, p.coordinates[i], p.coordinates[j]) > tolerance) return;
    short visual_j[4] = {0, 0, 0, 0};
    evism(&p.ids[j], &kOne, visual_j);
    for (int k = 0; k < 4; ++k)
        if (visual_i[k] != visual_j[k]) return;
    if (p.Droppable(j))
        deldup_choose(p.ids[j]);
    else if (p.Droppable(i))
        deldup_choose(p.ids[i]);
}

// Reads point i's visual values, the first side of all its pairs.
inline void ReadVisual(const PointData& p, int i, short* visual) {
    visual[0] = visual[1] = visual[2] = visual[3] = 0;
    evism(&p.ids[i], &kOne, visual);
}

void CompareAllPairs(PointData* p, double tolerance) {
    for (int i = 0; i < p->count; ++i) {
        short visual_i[4];
        ReadVisual(*p, i, visual_i);
        for (int j = i + 1; j < p->count; ++j) TestPair(*p, i, j, visual_i, tolerance);
        // No later pair needs point i.
        DM_FREE(p->coordinates[i], 0);
        p->coordinates[i] = nullptr;
    }
}

void CompareCandidates(PointData* p, PointIndex* index, double tolerance) {
    for (int i = 0; i < p->count; ++i) {
        short visual_i[4];
        ReadVisual(*p, i, visual_i);
        const int* later = nullptr;
        const int found = index->Candidates(i, p->coordinates[i], &later);
        if (found < 0) {
            for (int j = i + 1; j < p->count; ++j) TestPair(*p, i, j, visual_i, tolerance);
        } else {
            for (int c = 0; c < found; ++c) TestPair(*p, i, later[c], visual_i, tolerance);
        }
        DM_FREE(p->coordinates[i], 0);
        p->coordinates[i] = nullptr;
    }
}

void RunPointPass(int n, double tolerance, bool all_pairs) {
    if (n < 1) return;
    PointData points;
    if (points.Allocate(n) && Load(&points, n)) {
        PointIndex index;
        if (!all_pairs && PointIndex::Usable(tolerance) &&
            index.Build(points.coordinates, points.count, tolerance)) {
            CompareCandidates(&points, &index, tolerance);
        } else {
            CompareAllPairs(&points, tolerance);
        }
    }
    points.Release(n);
}

}  // namespace

void deldup_pnt(int count, double tolerance) { RunPointPass(count, tolerance, false); }

void deldup_pnt_all_pairs(int count, double tolerance) { RunPointPass(count, tolerance, true); }
