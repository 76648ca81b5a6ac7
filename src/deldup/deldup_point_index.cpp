// Uniform-grid candidate search of the point pass (see the header).
//
// Why the search finds every pair that can pass: the search radius R
// exceeds the largest coordinate difference that can pass (reach), and
// the cell of a coordinate is a monotone function of it (a subtraction,
// a division and a clamp). A point j with |x_j - x_i| <= R lies between
// x_i - R and x_i + R, so its cell lies between theirs, whatever the
// rounding, the clamping at the grid's ends or the size of the numbers.
#include "deldup_point_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../frame/core_services.h"

namespace {

// Cells per axis stay below 2^21, so that three cell numbers pack into one
// 64-bit key.
constexpr double kMaxCellsPerAxis = 2097150.0;
constexpr uint64_t kEmpty = ~uint64_t{0};

template <typename T>
T* Allocate(size_t count) {
    return static_cast<T*>(DM_ALLOC((count ? count : 1) * sizeof(T)));
}

template <typename T>
void Free(T*& block) {
    DM_FREE(block, 0);
    block = nullptr;
}

bool AllFinite(const double* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

uint64_t PackKey(uint64_t cx, uint64_t cy, uint64_t cz) { return (cx << 42) | (cy << 21) | cz; }

}  // namespace

bool PointIndex::Usable(double tolerance) {
    // A NaN or +inf Tolerance lets every distance pass: all pairs are
    // candidates. -inf is fine: only NaN distances pass it, and those only
    // come from points that are candidates of every pair anyway.
    return !std::isnan(tolerance) && tolerance != HUGE_VAL;
}

void PointIndex::Release() {
    Free(keyed_);
    Free(x_);
    Free(y_);
    Free(z_);
    Free(position_);
    Free(table_);
    Free(wild_);
    Free(found_);
    count_ = finite_ = wild_count_ = 0;
}

bool PointIndex::Build(const double* const* coords, int count, double tolerance) {
    Release();
    count_ = count;
    // distd(a, b) <= tolerance implies |a_k - b_k| <= reach for each axis,
    // allowing for the rounding of the squares and their sum, and for
    // squares so small that they vanish (hence the absolute term, far above
    // the square root of the smallest normal double).
    reach_ = std::max(tolerance, 0.0) * (1.0 + 0x1p-20) + 0x1p-500;
    radius_ = 2.0 * reach_;

    found_ = Allocate<int>(static_cast<size_t>(count));
    wild_ = Allocate<int>(static_cast<size_t>(count));
    if (!found_ || !wild_) {
        Release();
        return false;
    }
    finite_ = 0;
    for (int k = 0; k < count; ++k) {
        if (AllFinite(coords[k]))
            ++finite_;
        else
            wild_[wild_count_++] = k;
    }
    if (finite_ == 0) return true;
    if (!ChooseCells(coords) || !SortIntoCells(coords) || !BuildTable()) {
        Release();
        return false;
    }
    Free(keyed_);
    return true;
}

// Picks the cell width so that the grid has about one cell per point over
// the extent the points fill (axes along which they barely spread count
// as one cell), never narrower than twice the search radius.
bool PointIndex::ChooseCells(const double* const* coords) {
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int k = 0; k < count_; ++k) {
        const double* p = coords[k];
        if (!AllFinite(p)) continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    // Halves, so that an extent of nearly 2 * DBL_MAX stays finite.
    double largest = 0.0;
    for (int a = 0; a < 3; ++a) {
        origin_half_[a] = lo[a] * 0.5;
        extent_half_[a] = hi[a] * 0.5 - origin_half_[a];
        largest = std::max(largest, extent_half_[a]);
    }
    width_half_min_ = std::max(radius_, largest / kMaxCellsPerAxis);

    double sorted[3] = {extent_half_[0], extent_half_[1], extent_half_[2]};
    std::sort(sorted, sorted + 3, [](double a, double b) { return a > b; });
    double width = width_half_min_;
    for (int dims = 3; dims >= 1; --dims) {
        if (!(sorted[dims - 1] > 0.0)) continue;
        double log_volume = 0.0;
        for (int a = 0; a < dims; ++a) log_volume += std::log(sorted[a]);
        double candidate = std::exp((log_volume - std::log(static_cast<double>(finite_))) / dims);
        if (sorted[dims - 1] >= candidate || dims == 1) {
            width = candidate;
            break;
        }
    }
    width_half_ = std::max(width, width_half_min_);
    return true;
}

uint64_t PointIndex::CellOf(int axis, double x) const {
    double t = (x * 0.5 - origin_half_[axis]) / width_half_;
    if (!(t > 0.0)) return 0;
    const double last = static_cast<double>(last_cell_[axis]);
    if (t >= last) return last_cell_[axis];
    return static_cast<uint64_t>(t);
}

// Sorts the finite points by cell. Where a few cells hold most of the
// points (the points fill a small part of their bounding box), narrows
// the cells and sorts again, down to the narrowest width allowed.
bool PointIndex::SortIntoCells(const double* const* coords) {
    keyed_ = Allocate<Keyed>(static_cast<size_t>(finite_));
    if (!keyed_) return false;
    for (int round = 0;; ++round) {
        for (int a = 0; a < 3; ++a) {
            double t = std::floor(extent_half_[a] / width_half_);
            last_cell_[a] = static_cast<uint64_t>(std::min(std::max(t, 0.0), kMaxCellsPerAxis));
        }
        int f = 0;
        for (int k = 0; k < count_; ++k) {
            const double* p = coords[k];
            if (!AllFinite(p)) continue;
            keyed_[f++] = Keyed{PackKey(CellOf(0, p[0]), CellOf(1, p[1]), CellOf(2, p[2])), k};
        }
        std::sort(keyed_, keyed_ + finite_,
                  [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        // Pairs within cells: what the scans will cost.
        double work = 0.0;
        for (int s = 0; s < finite_;) {
            int e = s;
            while (e < finite_ && keyed_[e].key == keyed_[s].key) ++e;
            work += static_cast<double>(e - s) * (e - s);
            s = e;
        }
        const bool crowded = work > 8.0 * finite_ + 1024.0;
        if (!crowded || width_half_ <= width_half_min_ || round >= 16) break;
        width_half_ = std::max(width_half_ / 4.0, width_half_min_);
    }

    x_ = Allocate<double>(static_cast<size_t>(finite_));
    y_ = Allocate<double>(static_cast<size_t>(finite_));
    z_ = Allocate<double>(static_cast<size_t>(finite_));
    position_ = Allocate<int>(static_cast<size_t>(finite_));
    if (!x_ || !y_ || !z_ || !position_) return false;
    for (int s = 0; s < finite_; ++s) {
        const double* p = coords[keyed_[s].position];
        x_[s] = p[0];
        y_[s] = p[1];
        z_[s] = p[2];
        position_[s] = keyed_[s].position;
    }
    return true;
}

bool PointIndex::BuildTable() {
    int runs = 0;
    for (int s = 0; s < finite_; ++s)
        if (s == 0 || keyed_[s].key != keyed_[s - 1].key) ++runs;
    size_t size = 16;
    int bits = 4;
    while (size < 2 * static_cast<size_t>(runs)) {
        size <<= 1;
        ++bits;
    }
    table_ = Allocate<Slot>(size);
    if (!table_) return false;
    table_mask_ = size - 1;
    table_shift_ = 64 - bits;
    for (size_t k = 0; k < size; ++k) table_[k] = Slot{kEmpty, 0, 0};
    for (int s = 0; s < finite_;) {
        int e = s;
        while (e < finite_ && keyed_[e].key == keyed_[s].key) ++e;
        size_t h = static_cast<size_t>((keyed_[s].key * 0x9E3779B97F4A7C15ull) >> table_shift_);
        while (table_[h].key != kEmpty) h = (h + 1) & table_mask_;
        table_[h] = Slot{keyed_[s].key, s, e};
        s = e;
    }
    return true;
}

const PointIndex::Slot* PointIndex::Find(uint64_t key) const {
    size_t h = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> table_shift_);
    for (;;) {
        const Slot& slot = table_[h];
        if (slot.key == key) return &slot;
        if (slot.key == kEmpty) return nullptr;
        h = (h + 1) & table_mask_;
    }
}

int PointIndex::Candidates(int i, const double* xyz, const int** positions) {
    *positions = found_;
    if (!AllFinite(xyz)) return -1;
    int found = 0;
    if (finite_ > 0) {
        uint64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = CellOf(a, xyz[a] - radius_);
            hi[a] = CellOf(a, xyz[a] + radius_);
        }
        for (uint64_t cx = lo[0]; cx <= hi[0]; ++cx) {
            for (uint64_t cy = lo[1]; cy <= hi[1]; ++cy) {
                for (uint64_t cz = lo[2]; cz <= hi[2]; ++cz) {
                    const Slot* slot = Find(PackKey(cx, cy, cz));
                    if (!slot) continue;
                    for (int s = slot->start; s < slot->end; ++s) {
                        const int j = position_[s];
                        if (j <= i) continue;
                        // A difference that overflows is infinite and fails
                        // too, as distd's would.
                        if (std::fabs(x_[s] - xyz[0]) > reach_ || std::fabs(y_[s] - xyz[1]) > reach_ ||
                            std::fabs(z_[s] - xyz[2]) > reach_)
                            continue;
                        found_[found++] = j;
                    }
                }
            }
        }
    }
    // Points with NaN or infinite coordinates pair with every point.
    const int* wild_begin = wild_;
    const int* wild_end = wild_ + wild_count_;
    for (const int* w = std::upper_bound(wild_begin, wild_end, i); w != wild_end; ++w) found_[found++] = *w;
    if (found > 1) {
        if (found <= 16) {
            for (int a = 1; a < found; ++a) {
                int v = found_[a], b = a;
                for (; b > 0 && found_[b - 1] > v; --b) found_[b] = found_[b - 1];
                found_[b] = v;
            }
        } else {
            std::sort(found_, found_ + found);
        }
    }
    return found;
}
