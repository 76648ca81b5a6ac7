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
    struct Sorted {  // a finite point's coordinates, in cell order
        double x, y, z;
    };
    struct Pair {
        int i, j;
    };

    bool ChooseCells(const double* const* coords);
    bool SortIntoCells(const double* const* coords);
    bool CountIntoCells(const double* const* coords, double* work);
    bool SortKeys(const double* const* coords, double* work);
    bool BuildTable();
    // Gathers the candidate pairs once, in cell order, into a list per
    // point; false when there are too many to hold in O(n) memory.
    bool ListPairs();
    template <typename Emit>
    void Search(int i, const double* xyz, Emit emit) const;
    uint64_t CellOf(int axis, double x) const;
    // The run of the cell in sorted_; false for an empty cell.
    bool Run(uint64_t cx, uint64_t cy, uint64_t cz, int* start, int* end) const;

    int count_ = 0;
    double reach_ = 0.0;   // largest coordinate difference that may pass
    double radius_ = 0.0;  // search radius, above reach_ by a margin
    double origin_half_[3] = {0, 0, 0};
    double extent_half_[3] = {0, 0, 0};
    double width_half_ = 1.0;
    double inverse_width_half_ = 1.0;  // multiplying keeps the cell monotone too
    double width_half_min_ = 1.0;
    uint64_t last_cell_[3] = {0, 0, 0};

    int finite_ = 0;
    // Dense grid: cell (cx, cy, cz) is number (cx * cells_[1] + cy) *
    // cells_[2] + cz, its run cell_start_[c] .. cell_start_[c + 1]. Used when
    // the grid has not many more cells than points; otherwise a hash table
    // of the occupied cells.
    bool dense_ = false;
    uint64_t cells_[3] = {1, 1, 1};
    int* cell_start_ = nullptr;
    int* cell_of_ = nullptr;  // each point's cell while sorting; -1: not finite
    Keyed* keyed_ = nullptr;  // finite points by cell
    Sorted* sorted_ = nullptr;
    int* sorted_position_ = nullptr;  // the pass's position of each
    Slot* table_ = nullptr;
    size_t table_mask_ = 0;
    int table_shift_ = 0;
    int* wild_ = nullptr;  // positions of the other points, ascending
    int wild_count_ = 0;
    int* found_ = nullptr;  // the candidate buffer
    // The listed candidates: later_[first_[i] .. first_[i + 1]) for point
    // i, ascending. Null when the points are searched one by one.
    int* first_ = nullptr;
    int* later_ = nullptr;
};

#endif
