// The candidate search of the point pass: which later points may lie
// within the Tolerance of a point, found without comparing all pairs.
//
// A pair can pass the distance test only if its coordinates differ by at
// most the Tolerance in every axis: any distance is at least the largest
// coordinate difference. The index keeps the points whose coordinates are
// all finite in a uniform grid of cells at least twice the search radius
// wide, and names every other point (NaN or infinite coordinates, whose
// distance may come out NaN) a candidate of every pair it takes part in.
// It proposes a superset of the pairs that can pass; the pass still tests
// each one, so the outcome is the same as that of comparing all pairs.
#ifndef ZANITDI_DELDUP_POINT_INDEX_H
#define ZANITDI_DELDUP_POINT_INDEX_H

#include <cstddef>
#include <cstdint>

class PointIndex {
public:
    PointIndex() = default;
    PointIndex(const PointIndex&) = delete;
    PointIndex& operator=(const PointIndex&) = delete;
    ~PointIndex() { Release(); }

    // True when an index can stand for all pairs under this Tolerance: not
    // under a NaN or infinite one, which every distance may pass.
    static bool Usable(double tolerance);

    // Indexes the points coords[0 .. count), each three doubles. False when
    // memory ran out; the index then holds nothing.
    bool Build(const double* const* coords, int count, double tolerance);
    void Release();

    // The positions j > i that may pair with point i (coordinates xyz), in
    // ascending order, in a buffer that the index owns and that stays
    // valid until the next call. Returns their number, or -1 when every
    // later position is a candidate (a point with a NaN or infinite
    // coordinate).
    int Candidates(int i, const double* xyz, const int** positions);

private:
    struct Slot {
        uint64_t key;
        int start;  // run of the cell in the sorted arrays
        int end;
    };
    struct Keyed {
        uint64_t key;
        int position;
    };

    bool ChooseCells(const double* const* coords);
    bool SortIntoCells(const double* const* coords);
    bool BuildTable();
    uint64_t CellOf(int axis, double x) const;
    const Slot* Find(uint64_t key) const;

    int count_ = 0;
    double reach_ = 0.0;   // largest coordinate difference that may pass
    double radius_ = 0.0;  // search radius, above reach_ by a margin
    double origin_half_[3] = {0, 0, 0};
    double extent_half_[3] = {0, 0, 0};
    double width_half_ = 1.0;
    double width_half_min_ = 1.0;
    uint64_t last_cell_[3] = {0, 0, 0};

    int finite_ = 0;
    Keyed* keyed_ = nullptr;  // finite points by cell
    double* x_ = nullptr;     // their coordinates, in cell order
    double* y_ = nullptr;
    double* z_ = nullptr;
    int* position_ = nullptr;
    Slot* table_ = nullptr;
    size_t table_mask_ = 0;
    int table_shift_ = 0;
    int* wild_ = nullptr;  // positions of the other points, ascending
    int wild_count_ = 0;
    int* found_ = nullptr;  // the candidate buffer
};

#endif
