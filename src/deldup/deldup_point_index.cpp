// Groups of equal points and a grid of occupied cells sized from the
// Tolerance: the search behind the point pass's choices (see the header).
//
// Which pairs the search may leave out: distd(a, b) <= Tolerance implies
// |a_k - b_k| <= reach in each axis, allowing for the rounding of distd's
// squares and their sum and for squares so small they vanish (hence the
// absolute term, far above the square root of the smallest normal
// double). Under a finite Tolerance a point with an infinite coordinate
// has an infinite or NaN distance to every point, and a NaN coordinate
// gives a NaN distance under any Tolerance: neither ever pairs.
//
// Why no pair within reach is missed: cells are twice the reach wide and
// the cell of a coordinate is floor(x / width), so the exact quotients of
// two partners differ by at most 1/2. Below 2^51 each rounded quotient is
// within 1/4 of the exact one, up to 2^53 the rounded quotients are
// within one of each other, and beyond 2^53 neighbouring doubles lie
// farther apart than the reach, so partners are equal: partners' cells
// differ by at most one in each axis. Where the quotient passes 2^60 the
// cell is taken from the bits of x instead, which keeps it monotone and
// never overflows (a partner there is x itself).
#include "deldup_point_index.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/core_services.h"

namespace {

const int kDimension = 3;
constexpr double kNearLimit = 0x1p60;

template <typename T>
T* Allocate(size_t count) {
    return static_cast<T*>(DM_ALLOC((count ? count : 1) * sizeof(T)));
}

template <typename T>
void Free(T*& block) {
    DM_FREE(block, 0);
    block = nullptr;
}

uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

size_t TableSize(size_t entries) {
    size_t size = 16;
    while (size < 2 * entries) size <<= 1;
    return size;
}

bool AllFinite(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

bool AnyNaN(const double* p) { return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]); }

// The finest cell of a coordinate, monotone in it.
inline int64_t CellCoordinate(double x, double inverse_width) {
    const double t = x * inverse_width;
    if (t > -kNearLimit && t < kNearLimit) {
        const int64_t c = static_cast<int64_t>(t);  // toward zero, then down
        return t < static_cast<double>(c) ? c - 1 : c;
    }
    const int64_t far = static_cast<int64_t>((uint64_t{1} << 62) + ((Bits(x) & ~(uint64_t{1} << 63)) >> 1));
    return x > 0 ? far : -far;
}

// Under an infinite Tolerance: 0 finite, 1 +inf, 2 -inf.
int64_t SignClass(double x) { return std::isfinite(x) ? 0 : x > 0 ? 1 : 2; }


// Stable LSD radix sort of items by a 64-bit key, 8 bits a pass; a pass
// whose digit is the same in every item is skipped. temp holds n items.
template <typename Item, typename Key>
void RadixSort(Item* items, Item* temp, size_t n, Key key) {
    if (n < 2) return;
    // Already in order (one cell, coincident points): nothing to move.
    size_t ordered = 1;
    while (ordered < n && key(items[ordered - 1]) <= key(items[ordered])) ++ordered;
    if (ordered == n) return;
    static thread_local size_t counts[8][256];
    for (auto& digit : counts) std::fill(digit, digit + 256, size_t{0});
    for (size_t k = 0; k < n; ++k) {
        const uint64_t v = key(items[k]);
        for (int d = 0; d < 8; ++d) ++counts[d][(v >> (8 * d)) & 255];
    }
    Item* from = items;
    Item* to = temp;
    for (int d = 0; d < 8; ++d) {
        size_t* c = counts[d];
        if (c[(key(from[0]) >> (8 * d)) & 255] == n) continue;
        size_t total = 0;
        for (int b = 0; b < 256; ++b) {
            const size_t here = c[b];
            c[b] = total;
            total += here;
        }
        for (size_t k = 0; k < n; ++k) to[c[(key(from[k]) >> (8 * d)) & 255]++] = from[k];
        std::swap(from, to);
    }
    if (from != items) std::copy(from, from + n, items);
}

int BitsFor(uint64_t span) {
    int bits = 0;
    while (bits < 64 && (span >> bits) != 0) ++bits;
    return bits;
}

bool KeyLess(const int64_t* a, int class_a, const int64_t* b, int class_b) {
    if (class_a != class_b) return class_a < class_b;
    for (int k = 0; k < 3; ++k)
        if (a[k] != b[k]) return a[k] < b[k];
    return false;
}

bool SameBits(const double* a, const double* b) {
    return Bits(a[0]) == Bits(b[0]) && Bits(a[1]) == Bits(b[1]) && Bits(a[2]) == Bits(b[2]);
}

// A cell with more points than this finds its groups through a hash table.
constexpr int kSmallCell = 8;
// Groups per block of a crowded cell's list, and levels of blocks.
constexpr int kBlock = 16;
// Keys past the last cell, all ones, that end the walks along the rows.
constexpr int kEndMarkers = 4;
// Points per coarse cell aimed at, and the pairs within cells per point
// beyond which the coarse cells count as crowded.
constexpr double kItemsPerCoarseCell = 2.0;
constexpr double kCrowdedWork = 16.0;

}  // namespace

void PointPartners::Release() {
    Free(class_of_);
    Free(class_keepers_);
    Free(item_);
    Free(xyz_);
    Free(scratch_);
    Free(group_);
    Free(keeper_);
    Free(cell_);
    Free(block_box_);
    Free(cell_keys_);
    Free(coarse_cell_);
    Free(item_droppable_);
    Free(chosen_);
    coarse_ = false;
    key_classes_ = items_ = groups_ = cells_ = 0;
}

bool PointPartners::Pair(const double* a, const double* b) const {
    // A number not greater than the Tolerance: a NaN distance never pairs.
    return distd(&kDimension, a, b) <= tolerance_;
}

bool PointPartners::WithinReach(const double* a, const double* b) const {
    if (infinite_) return true;
    // A difference that overflows is infinite and fails, as distd's would.
    return !(std::fabs(a[0] - b[0]) > reach_ || std::fabs(a[1] - b[1]) > reach_ ||
             std::fabs(a[2] - b[2]) > reach_);
}

inline void PointPartners::CellOf(const double* xyz, int64_t* c) const {
    if (infinite_) {
        for (int a = 0; a < 3; ++a) c[a] = SignClass(xyz[a]);
        return;
    }
    for (int a = 0; a < 3; ++a) c[a] = CellCoordinate(xyz[a], inverse_width_);
}

int PointPartners::Decide(const PointInput& input, double tolerance) {
    Release();
    count_ = input.count;
    tolerance_ = tolerance;
    if (std::isnan(tolerance) || count_ < 2) return 0;
    infinite_ = tolerance == HUGE_VAL;
    reach_ = std::max(tolerance, 0.0) * (1.0 + 0x1p-20) + 0x1p-500;
    // Cells at least twice the reach wide: a partner lies in the cell of a
    // point or in one next to it, in each axis.
    inverse_width_ = 1.0 / (2.0 * reach_);
    droppable_ = input.droppable;
    int chosen = -1;
    if (ClassesAndItems(input) && SortItems() && MakeCells()) {
        int* earliest = Allocate<int>(static_cast<size_t>(groups_));
        int* keeper = Allocate<int>(static_cast<size_t>(groups_));
        if (earliest && keeper) {
            Search(earliest, keeper);
            chosen = Collect(earliest, keeper);
        }
        Free(earliest);
        Free(keeper);
    }
    if (chosen < 0) Release();
    return chosen;
}

// Key classes (attribute 4 and the visual values, which must agree) and
// the points that can pair at all.
bool PointPartners::ClassesAndItems(const PointInput& input) {
    const size_t n = static_cast<size_t>(count_);
    class_of_ = Allocate<int>(n);
    item_ = Allocate<Item>(n);
    xyz_ = Allocate<double>(3 * n);
    // A representative position per key class, hashed; the table grows
    // with the classes, so that a model of one class fills none of it.
    size_t size = TableSize(0);
    int* classes = Allocate<int>(size);
    bool ok = class_of_ && item_ && xyz_ && classes;
    auto hash = [&](int p) {
        const short* v = input.visual + 4 * p;
        uint64_t packed = 0;
        for (int k = 0; k < 4; ++k) packed |= static_cast<uint64_t>(static_cast<uint16_t>(v[k])) << (16 * k);
        return Mix(Mix(0, static_cast<uint32_t>(input.attribute4[p])), packed);
    };
    if (ok) {
        std::fill(classes, classes + size, -1);
        for (int p = 0; p < count_ && ok; ++p) {
            const short* v = input.visual + 4 * p;
            // Neighbours in the list mostly share their class.
            if (p > 0 && input.attribute4[p] == input.attribute4[p - 1] && std::equal(v, v + 4, v - 4)) {
                class_of_[p] = class_of_[p - 1];
                continue;
            }
            const size_t mask = size - 1;
            for (size_t s = hash(p) & mask;; s = (s + 1) & mask) {
                const int r = classes[s];
                if (r < 0) {
                    classes[s] = p;
                    class_of_[p] = key_classes_++;
                    break;
                }
                if (input.attribute4[r] == input.attribute4[p] && std::equal(v, v + 4, input.visual + 4 * r)) {
                    class_of_[p] = class_of_[r];
                    break;
                }
            }
            if (2 * static_cast<size_t>(key_classes_) < size) continue;
            // Half full: twice the size, the representatives hashed anew.
            int* grown = Allocate<int>(2 * size);
            ok = grown != nullptr;
            if (!ok) break;
            std::fill(grown, grown + 2 * size, -1);
            for (size_t s = 0; s < size; ++s) {
                if (classes[s] < 0) continue;
                size_t t = hash(classes[s]) & (2 * size - 1);
                while (grown[t] >= 0) t = (t + 1) & (2 * size - 1);
                grown[t] = classes[s];
            }
            Free(classes);
            classes = grown;
            size *= 2;
        }
        if (ok) {
            class_keepers_ = Allocate<int>(static_cast<size_t>(key_classes_));
            ok = class_keepers_ != nullptr;
        }
    }
    if (ok) {
        std::fill(class_keepers_, class_keepers_ + key_classes_, 0);
        for (int p = 0; p < count_; ++p) {
            if (!input.droppable[p]) ++class_keepers_[class_of_[p]];
            const double* xyz = input.coordinates[p];
            if (AnyNaN(xyz) || (!infinite_ && !AllFinite(xyz))) continue;
            // The group field holds the item's own number until the groups
            // are made: its coordinates are copied to xyz_ in that order.
            std::copy(xyz, xyz + 3, xyz_ + 3 * static_cast<size_t>(items_));
            item_[items_] = Item{static_cast<uint64_t>(class_of_[p]), p, items_};
            ++items_;
        }
    }
    Free(classes);
    return ok;
}

// Puts the points into the order of their cells' keys (key class, then
// the cell's coordinates), keeping the order of positions within a cell,
// and leaves in each point's key a number that is the same exactly for the
// points of one cell: one radix sort where the keys fit in 64 bits (they
// do unless the cells span more than about 2^21 in each axis, as with one
// point far out), else a comparison sort. Thinly scattered points are
// counted into coarse cells instead, with no sort, where they do not
// crowd them (CountIntoCoarseCells).
bool PointPartners::SortItems() {
    const size_t m = static_cast<size_t>(items_);
    // Two words per item: the radix sort's spare items, later Collect's keys.
    scratch_ = Allocate<uint64_t>(2 * m);
    if (!scratch_) return false;
    if (m == 0) return true;
    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    if (infinite_) {
        for (size_t k = 0; k < m; ++k) {
            int64_t c[3];
            CellOf(xyz_ + 3 * k, c);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], c[a]);
                hi[a] = std::max(hi[a], c[a]);
            }
        }
    } else {
        // The cell of a finite coordinate is monotone in it: the cells of
        // the extremes bound every cell.
        double low[3] = {xyz_[0], xyz_[1], xyz_[2]}, high[3] = {xyz_[0], xyz_[1], xyz_[2]};
        for (size_t k = 1; k < m; ++k) {
            const double* p = xyz_ + 3 * k;
            for (int a = 0; a < 3; ++a) {
                low[a] = p[a] < low[a] ? p[a] : low[a];
                high[a] = p[a] > high[a] ? p[a] : high[a];
            }
        }
        CellOf(low, lo);
        CellOf(high, hi);
        if (CountIntoCoarseCells(lo, hi)) return true;
    }
    int bits[3];
    int total = BitsFor(static_cast<uint64_t>(key_classes_ - 1));
    for (int a = 0; a < 3; ++a) {
        bits[a] = BitsFor(static_cast<uint64_t>(hi[a]) - static_cast<uint64_t>(lo[a]));
        total += bits[a];
    }
    static_assert(sizeof(Item) == 2 * sizeof(uint64_t), "an item fills two scratch words");
    Item* temp = reinterpret_cast<Item*>(scratch_);
    if (total <= 64) {
        class_shift_ = bits[0] + bits[1] + bits[2];
        packed_ = total < 64;  // then no key is all ones, the end marker of the rows

        for (int a = 0; a < 3; ++a) bits_[a] = bits[a];
        for (size_t k = 0; k < m; ++k) {
            int64_t c[3];
            CellOf(xyz_ + 3 * k, c);
            uint64_t key = static_cast<uint64_t>(class_of_[item_[k].position]);
            for (int a = 0; a < 3; ++a) {
                const uint64_t offset = static_cast<uint64_t>(c[a]) - static_cast<uint64_t>(lo[a]);
                key = bits[a] >= 64 ? offset : (key << bits[a]) | offset;
            }
            item_[k].key = key;
        }
        RadixSort(item_, temp, m, [](const Item& item) { return item.key; });
        return true;
    }
    struct Sorted {
        int64_t c[3];
        int key_class;
        int position;
        int index;
    };
    Sorted* sorted = Allocate<Sorted>(m);
    if (!sorted) return false;
    for (size_t k = 0; k < m; ++k) {
        CellOf(xyz_ + 3 * k, sorted[k].c);
        sorted[k].key_class = class_of_[item_[k].position];
        sorted[k].position = item_[k].position;
        sorted[k].index = item_[k].group;
    }
    std::sort(sorted, sorted + m, [](const Sorted& a, const Sorted& b) {
        if (KeyLess(a.c, a.key_class, b.c, b.key_class)) return true;
        if (KeyLess(b.c, b.key_class, a.c, a.key_class)) return false;
        return a.position < b.position;
    });
    // The key class above the cell's number, which ascends with the cells.
    class_shift_ = 32;
    uint64_t cell = 0;
    for (size_t k = 0; k < m; ++k) {
        if (k > 0 && KeyLess(sorted[k - 1].c, sorted[k - 1].key_class, sorted[k].c, sorted[k].key_class)) ++cell;
        item_[k] = Item{static_cast<uint64_t>(sorted[k].key_class) << 32 | cell, sorted[k].position,
                        sorted[k].index};
    }
    Free(sorted);
    return true;
}

// Where the fine cells are sparse (points scattered through a box hold
// one or none each), coarse cells, each 2^s fine cells wide in every axis,
// hold a few points each: they are numbered densely, so the points are
// counted into them in two passes with no sort, and a search looks up the
// few cells it needs by number. A coarse cell is made of whole fine cells,
// so partners' coarse cells, too, differ by at most one in each axis, and
// most points lie so far inside theirs that they need no other. Where the
// coarse cells would crowd (clusters, a line, one far point spreading the
// extent), the fine cells are sorted instead. False: sort as usual.
bool PointPartners::CountIntoCoarseCells(const int64_t* lo, const int64_t* hi) {
    const size_t m = static_cast<size_t>(items_);
    uint64_t span[3];
    for (int a = 0; a < 3; ++a) span[a] = static_cast<uint64_t>(hi[a]) - static_cast<uint64_t>(lo[a]);
    auto cells_at = [&](int shift) {
        double cells = static_cast<double>(key_classes_);
        for (int a = 0; a < 3; ++a) cells *= static_cast<double>((span[a] >> shift) + 1);
        return cells;
    };
    // About kItemsPerCoarseCell points a cell, no finer than the fine cells.
    const double target = std::max(1.0, static_cast<double>(m) / kItemsPerCoarseCell);
    int shift = 0;
    while (shift < 63 && cells_at(shift) > target) ++shift;
    if (cells_at(shift) > 4.0 * static_cast<double>(m) + 64.0) return false;
    uint64_t count[3];
    for (int a = 0; a < 3; ++a) count[a] = (span[a] >> shift) + 1;
    const uint64_t per_class = count[0] * count[1] * count[2];
    const size_t dense = static_cast<size_t>(per_class) * static_cast<size_t>(key_classes_);
    int* start = Allocate<int>(dense + 1);
    if (!start) return false;
    std::fill(start, start + dense + 1, 0);
    if (dense == 1) {
        // One cell holds every item (coincident points): in order already.
        for (size_t k = 0; k < m; ++k) item_[k].key = 0;
        start[1] = static_cast<int>(m);
        Adopt(start, shift, per_class, lo, span, count);
        return true;
    }
    auto number = [&](const Item& item) {
        int64_t c[3];
        CellOf(xyz_ + 3 * static_cast<size_t>(item.group), c);
        uint64_t key = 0;
        for (int a = 0; a < 3; ++a)
            key = key * count[a] + ((static_cast<uint64_t>(c[a]) - static_cast<uint64_t>(lo[a])) >> shift);
        return static_cast<uint64_t>(class_of_[item.position]) * per_class + key;
    };
    // Pairs within the cells, counted as the cells fill: what a search of
    // coarse cells may cost. Crowds (clusters, a line, one far point that
    // spreads the extent) pass the limit early on, and the fine cells are
    // sorted instead; when the shift is 0 the fine cells are these.
    const double limit = shift > 0 ? kCrowdedWork * static_cast<double>(m) + 1024.0 : HUGE_VAL;
    double work = 0.0;
    bool ordered = true;  // the items already in the cells' order
    for (size_t k = 0; k < m; ++k) {
        const uint64_t key = number(item_[k]);
        item_[k].key = key;
        work += 2.0 * start[key] + 1.0;
        ++start[key];
        if (work > limit) {
            Free(start);
            return false;
        }
        ordered = ordered && (k == 0 || item_[k - 1].key <= key);
    }
    int total = 0;
    for (size_t c = 0; c < dense; ++c) {
        const int here = start[c];
        start[c] = total;
        total += here;
    }
    // Items already in the cells' order (one cell, say) stay where they are.
    if (!ordered && !ScatterIntoCells(start)) {
        Free(start);
        return false;
    }
    Adopt(start, shift, per_class, lo, span, count);
    return true;
}

void PointPartners::Adopt(int* cells, int shift, uint64_t per_class, const int64_t* lo, const uint64_t* span,
                          const uint64_t* count) {
    coarse_cell_ = cells;
    coarse_ = true;
    packed_ = false;
    shift_ = shift;
    class_cells_ = per_class;
    for (int a = 0; a < 3; ++a) {
        fine_lo_[a] = lo[a];
        fine_span_[a] = span[a];
        coarse_count_[a] = count[a];
    }
}

// Stable: positions ascend within a cell. The sorted items take the place
// of the spare ones, which take the old items' block (no smaller). Their
// coordinates and whether they may be dropped go with them, so that the
// cells are made reading memory in sequence; the items are read in list
// order here, so the flags are too.
bool PointPartners::ScatterIntoCells(int* start) {
    const size_t m = static_cast<size_t>(items_);
    Item* sorted = reinterpret_cast<Item*>(scratch_);
    double* sorted_xyz = Allocate<double>(3 * m);
    item_droppable_ = sorted_xyz ? Allocate<unsigned char>(m) : nullptr;
    if (!item_droppable_) {
        Free(sorted_xyz);
        return false;
    }
    constexpr size_t kAhead = 16;  // the places written to are prefetched
    for (size_t k = 0; k < m; ++k) {
        if (k + kAhead < m) {
            const size_t later = static_cast<size_t>(start[item_[k + kAhead].key]);
            __builtin_prefetch(sorted + later, 1);
            __builtin_prefetch(sorted_xyz + 3 * later, 1);
            __builtin_prefetch(item_droppable_ + later, 1);
        }
        const Item item = item_[k];
        const size_t to = static_cast<size_t>(start[item.key]++);
        sorted[to] = Item{item.key, item.position, static_cast<int>(to)};
        const double* xyz = xyz_ + 3 * static_cast<size_t>(item.group);
        double* into = sorted_xyz + 3 * to;
        into[0] = xyz[0];
        into[1] = xyz[1];
        into[2] = xyz[2];
        item_droppable_[to] = droppable_[item.position];
    }
    Free(xyz_);
    xyz_ = sorted_xyz;
    scratch_ = reinterpret_cast<uint64_t*>(item_);
    item_ = sorted;
    return true;
}

int PointPartners::CoarseNeighbours(int g, int key_class, int* out) const {
    int64_t c[3];
    CellOf(group_[g].xyz, c);
    uint64_t from[3], to[3];
    for (int a = 0; a < 3; ++a) {
        const uint64_t offset = static_cast<uint64_t>(c[a]) - static_cast<uint64_t>(fine_lo_[a]);
        from[a] = (offset > 0 ? offset - 1 : 0) >> shift_;
        to[a] = (offset < fine_span_[a] ? offset + 1 : offset) >> shift_;
    }
    const uint64_t base = static_cast<uint64_t>(key_class) * class_cells_;
    int found = 0;
    for (uint64_t x = from[0]; x <= to[0]; ++x)
        for (uint64_t y = from[1]; y <= to[1]; ++y)
            for (uint64_t z = from[2]; z <= to[2]; ++z) {
                const int q = coarse_cell_[base + (x * coarse_count_[1] + y) * coarse_count_[2] + z];
                if (q >= 0) out[found++] = q;
            }
    return found;
}

// Walks the sorted points cell by cell, making each cell's groups in
// order of their first member and its list of keepers. The points'
// coordinates are fetched in cell order, which is no order in memory:
// they are prefetched a few points ahead.
bool PointPartners::MakeCells() {
    const size_t m = static_cast<size_t>(items_);
    int largest = 0;
    for (int k = 0, start = 0; k <= items_; ++k) {
        if (k == items_ || (k > 0 && item_[k].key != item_[k - 1].key)) {
            ++cells_;
            largest = std::max(largest, k - start);
            start = k;
        }
    }
    if (items_ == 0) cells_ = 0;
    group_ = Allocate<Group>(m);
    keeper_ = Allocate<Keeper>(m);
    cell_ = Allocate<Cell>(static_cast<size_t>(cells_) + 1);
    const size_t table_size = largest > kSmallCell ? TableSize(static_cast<size_t>(largest)) : 1;
    int* stamp = Allocate<int>(table_size);
    int* slot_group = Allocate<int>(table_size);
    const bool ok = group_ && keeper_ && cell_ && stamp && slot_group;
    if (ok) {
        std::fill(stamp, stamp + table_size, -1);
        const size_t mask = table_size - 1;
        int keepers = 0;
        int item_begin = 0;
        for (int q = 0; q < cells_; ++q) {
            int item_end = item_begin + 1;
            while (item_end < items_ && item_[item_end].key == item_[item_begin].key) ++item_end;
            Cell& cell = cell_[q];
            if (coarse_) {
                // Searched by coarse number (CoarseNeighbours): c is not read.
                cell.key_class = static_cast<int>(item_[item_begin].key / class_cells_);
            } else {
                CellOf(xyz_ + 3 * static_cast<size_t>(item_[item_begin].group), cell.c);
                cell.key_class = class_shift_ >= 64 ? 0
                                                    : static_cast<int>(item_[item_begin].key >> class_shift_);
            }
            cell.key = item_[item_begin].key;
            cell.block_base = -1;
            cell.group_start = groups_;
            const bool hashed = item_end - item_begin > kSmallCell;
            for (int k = item_begin; k < item_end; ++k) {
                if (k + 8 < items_) __builtin_prefetch(xyz_ + 3 * static_cast<size_t>(item_[k + 8].group));
                Item& item = item_[k];
                const int p = item.position;
                const double* xyz = xyz_ + 3 * static_cast<size_t>(item.group);
                int g = -1;
                size_t s = 0;
                // Coincident points come in runs: the last point's group first.
                if (k > item_begin && SameBits(group_[item_[k - 1].group].xyz, xyz)) {
                    g = item_[k - 1].group;
                } else if (hashed) {
                    const uint64_t h = Mix(Mix(Mix(0, Bits(xyz[0])), Bits(xyz[1])), Bits(xyz[2]));
                    for (s = h & mask; stamp[s] == q; s = (s + 1) & mask) {
                        if (SameBits(group_[slot_group[s]].xyz, xyz)) {
                            g = slot_group[s];
                            break;
                        }
                    }
                } else {
                    for (int h = cell.group_start; h < groups_ && g < 0; ++h)
                        if (SameBits(group_[h].xyz, xyz)) g = h;
                }
                const unsigned char droppable = ItemDroppable(k);
                if (g < 0) {
                    g = groups_++;
                    Group& group = group_[g];
                    group.first = group.last = p;
                    group.keeper = droppable ? -1 : p;
                    group.self_pair = 0;
                    group.droppable = droppable;
                    std::copy(xyz, xyz + 3, group.xyz);
                    if (hashed) {
                        stamp[s] = q;
                        slot_group[s] = g;
                    }
                } else {
                    Group& group = group_[g];
                    group.last = p;  // positions ascend within a cell
                    if (droppable)
                        group.droppable = 1;
                    else if (group.keeper < 0)
                        group.keeper = p;
                }
                item.group = g;
            }
            cell.keeper_start = keepers;
            for (int g = cell.group_start; g < groups_; ++g) {
                Group& group = group_[g];
                if (group.last > group.first) group.self_pair = Pair(group.xyz, group.xyz);
                if (group.keeper >= 0) {
                    Keeper& k = keeper_[keepers++];
                    k.group = g;
                    k.keeper = group.keeper;
                    std::copy(group.xyz, group.xyz + 3, k.xyz);
                }
            }
            std::sort(keeper_ + cell.keeper_start, keeper_ + keepers,
                      [](const Keeper& a, const Keeper& b) { return a.keeper < b.keeper; });
            item_begin = item_end;
        }
        cell_[cells_].block_base = -1;
        if (coarse_) {
            // The counts are spent: each coarse number now names its cell.
            std::fill(coarse_cell_, coarse_cell_ + class_cells_ * static_cast<uint64_t>(key_classes_), -1);
            for (int c = 0; c < cells_; ++c) coarse_cell_[cell_[c].key] = c;
        }
        if (packed_) {
            cell_keys_ = Allocate<uint64_t>(static_cast<size_t>(cells_) + kEndMarkers);
            if (!cell_keys_) {
                Free(stamp);
                Free(slot_group);
                return false;
            }
            for (int c = 0; c < cells_; ++c) cell_keys_[c] = cell_[c].key;
            std::fill(cell_keys_ + cells_, cell_keys_ + cells_ + kEndMarkers, ~uint64_t{0});
        }
        cell_[cells_].group_start = groups_;
        cell_[cells_].keeper_start = keepers;
    }
    Free(stamp);
    Free(slot_group);
    return ok && MakeBlocks();
}

// Boxes around the blocks of a crowded cell's groups: kBlock groups at
// level 0, kBlock boxes of the level below at each level above, until one
// block holds the cell. A search passes over a block that lies beyond the
// reach as a whole, the largest such block first.
namespace {

size_t Blocks(size_t groups, size_t span) { return (groups + span - 1) / span; }

}  // namespace

bool PointPartners::MakeBlocks() {
    size_t total = 0;
    for (int q = 0; q < cells_; ++q) {
        const size_t n = static_cast<size_t>(cell_[q + 1].group_start - cell_[q].group_start);
        if (n <= 2 * static_cast<size_t>(kBlock)) continue;
        cell_[q].block_base = static_cast<int>(total);
        for (size_t span = kBlock;; span *= kBlock) {
            total += Blocks(n, span);
            if (span >= n) break;
        }
    }
    block_box_ = Allocate<double>(6 * total);
    if (!block_box_) return false;
    for (int q = 0; q < cells_; ++q) {
        if (cell_[q].block_base < 0) continue;
        const int start = cell_[q].group_start;
        const size_t n = static_cast<size_t>(cell_[q + 1].group_start - start);
        double* level_box = block_box_ + 6 * static_cast<size_t>(cell_[q].block_base);
        const double* below = nullptr;
        size_t parts = n;  // groups, then the blocks of the level below
        for (size_t span = kBlock;; span *= kBlock) {
            const size_t blocks = Blocks(n, span);
            for (size_t b = 0; b < blocks; ++b) {
                double* box = level_box + 6 * b;
                for (int a = 0; a < 3; ++a) {
                    box[a] = HUGE_VAL;
                    box[3 + a] = -HUGE_VAL;
                }
                for (size_t k = b * kBlock; k < std::min(parts, (b + 1) * kBlock); ++k) {
                    const double* lo = below ? below + 6 * k : group_[static_cast<size_t>(start) + k].xyz;
                    const double* hi = below ? lo + 3 : lo;
                    for (int a = 0; a < 3; ++a) {
                        box[a] = std::min(box[a], lo[a]);
                        box[3 + a] = std::max(box[3 + a], hi[a]);
                    }
                }
            }
            if (span >= n) break;
            below = level_box;
            level_box += 6 * blocks;
            parts = blocks;
        }
    }
    return true;
}

// Whether every point in the box lies farther than the reach from xyz.
// The gaps are exact up to a rounding each, the margin covers them; a sum
// that underflows only makes the test keep the block.
bool PointPartners::BeyondReach(const double* box, const double* xyz) const {
    if (infinite_) return false;
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double gap = std::max({box[a] - xyz[a], xyz[a] - box[3 + a], 0.0});
        if (gap > reach_) return true;
        sum += gap * gap;
    }
    return sum > reach_ * reach_ * (1.0 + 0x1p-18);
}

// The number of the cell's groups from its h-th on that can be passed
// over for xyz: the largest block that starts there and lies beyond the
// reach, tried from the largest down.
int PointPartners::Skip(const Cell& cell, int h, const double* xyz) const {
    const size_t n = static_cast<size_t>((&cell)[1].group_start - cell.group_start);
    const size_t at = static_cast<size_t>(h);
    // The levels' first boxes, and the highest level whose block starts at h.
    const double* level_box[kMaxLevels];
    int top = -1;
    const double* box = block_box_ + 6 * static_cast<size_t>(cell.block_base);
    for (size_t span = kBlock; top + 1 < kMaxLevels; span *= kBlock) {
        if (at % span != 0) break;
        level_box[++top] = box;
        if (span >= n) break;
        box += 6 * Blocks(n, span);
    }
    size_t span = 1;
    for (int level = 0; level <= top; ++level) span *= kBlock;
    for (int level = top; level >= 0; --level, span /= kBlock)
        if (BeyondReach(level_box[level] + 6 * (at / span), xyz))
            return static_cast<int>(std::min(span, n - at));
    return 0;
}

// The cells next to cell q in each axis, q's own included. The cells come
// in key order, and so do the queries, so each of the nine rows of
// neighbours is found by a cursor that only moves forward.
int PointPartners::Neighbours(int q, int* cursor, int* out) const {
    const Cell& own = cell_[q];
    int found = 0;
    if (infinite_) {
        // Every distance that is a number passes; two infinities of one
        // sign in one axis give none. A key class has at most 27 cells.
        int begin = q, end = q + 1;
        while (begin > 0 && cell_[begin - 1].key_class == own.key_class) --begin;
        while (end < cells_ && cell_[end].key_class == own.key_class) ++end;
        for (int c = begin; c < end; ++c) {
            bool compatible = true;
            for (int a = 0; a < 3; ++a) compatible = compatible && (own.c[a] == 0 || own.c[a] != cell_[c].c[a]);
            if (compatible) out[found++] = c;
        }
        return found;
    }
    if (packed_) {
        // The key packs the class and the three cell offsets, z lowest:
        // a row's cells between two z are one range of keys.
        const uint64_t z_mask = (uint64_t{1} << bits_[2]) - 1, y_mask = (uint64_t{1} << bits_[1]) - 1;
        const uint64_t x_mask = (uint64_t{1} << bits_[0]) - 1;
        const int y_shift = bits_[2], x_shift = bits_[1] + bits_[2];
        const uint64_t z = own.key & z_mask;
        const int64_t y = static_cast<int64_t>((own.key >> y_shift) & y_mask);
        const int64_t x = static_cast<int64_t>((own.key >> x_shift) & x_mask);
        const uint64_t z_lo = z > 0 ? z - 1 : 0, z_hi = z < z_mask ? z + 1 : z_mask;
        const uint64_t base = class_shift_ >= 64 ? 0 : own.key >> class_shift_ << class_shift_;  // the class
        int row = 0;
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy, ++row) {
                if (x + dx < 0 || x + dx > static_cast<int64_t>(x_mask) || y + dy < 0 ||
                    y + dy > static_cast<int64_t>(y_mask))
                    continue;
                const uint64_t row_key = base | static_cast<uint64_t>(x + dx) << x_shift |
                                         static_cast<uint64_t>(y + dy) << y_shift;
                const uint64_t first = row_key | z_lo, last = row_key | z_hi;
                // Few steps, and none most of the time: counted rather than
                // branched on. The end markers stop every walk.
                const uint64_t* keys = cell_keys_;
                int at = cursor[row];
                at += keys[at] < first;
                at += keys[at] < first;
                while (keys[at] < first) ++at;
                cursor[row] = at;
                // A row holds at most three cells between z - 1 and z + 1.
                const int in0 = keys[at] <= last;
                const int in1 = in0 & (keys[at + 1] <= last);
                const int in2 = in1 & (keys[at + 2] <= last);
                out[found] = at;
                found += in0;
                out[found] = at + 1;
                found += in1;
                out[found] = at + 2;
                found += in2;
            }
        }
        return found;
    }
    int row = 0;
    for (int64_t dx = -1; dx <= 1; ++dx) {
        for (int64_t dy = -1; dy <= 1; ++dy, ++row) {
            const int64_t target[3] = {own.c[0] + dx, own.c[1] + dy, own.c[2] - 1};
            int& k = cursor[row];
            while (k < cells_ && KeyLess(cell_[k].c, cell_[k].key_class, target, own.key_class)) ++k;
            for (int c = k; c < cells_; ++c) {
                const Cell& cell = cell_[c];
                if (cell.key_class != own.key_class || cell.c[0] != target[0] || cell.c[1] != target[1] ||
                    cell.c[2] > own.c[2] + 1)
                    break;
                out[found++] = c;
            }
        }
    }
    return found;
}

// Each cell's list is in ascending order, so its scan stops at the first
// partner: no later entry of that cell can come earlier.
int PointPartners::Earliest(int g, int bound, bool keepers, const int* cells, int count, int* which) const {
    const double* xyz = group_[g].xyz;
    int best = bound;
    for (int k = 0; k < count; ++k) {
        const Cell& cell = cell_[cells[k]];
        const Cell& next = (&cell)[1];
        if (keepers) {
            for (const Keeper* e = keeper_ + cell.keeper_start;
                 e != keeper_ + next.keeper_start && e->keeper < best; ++e) {
                if (e->group == g || !WithinReach(e->xyz, xyz)) continue;
                if (Pair(xyz, e->xyz)) {
                    best = e->keeper;
                    break;
                }
            }
        } else {
            // In a crowded cell whole blocks of groups beyond the reach are
            // passed over: two clusters just farther apart than the
            // Tolerance would otherwise compare every pair across them.
            const int end = next.group_start;
            for (int h = cell.group_start; h < end && group_[h].first < best;) {
                if (h != g && WithinReach(group_[h].xyz, xyz) && Pair(xyz, group_[h].xyz)) {
                    best = group_[h].first;
                    *which = h;
                    break;
                }
                // Not a partner: perhaps the block it opens is out of reach.
                if (cell.block_base >= 0 && (h - cell.group_start) % kBlock == 0) {
                    const int skip = Skip(cell, h - cell.group_start, xyz);
                    if (skip > 0) {
                        h += skip;
                        continue;
                    }
                }
                ++h;
            }
        }
    }
    return best;
}

// Per group: its partner group with the earliest first member (-1: none
// that matters) and a keeper among its own members and its partner
// groups (-1: none), wherever a droppable member needs them.
void PointPartners::Search(int* earliest, int* keeper) const {
    for (int g = 0; g < groups_; ++g) {
        earliest[g] = -1;
        keeper[g] = group_[g].self_pair ? group_[g].keeper : -1;
    }
    int cursor[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int neighbours[27 + 3];  // room for the rows' uncounted writes
    for (int q = 0; q < cells_; ++q) {
        int found = coarse_ ? 0 : Neighbours(q, cursor, neighbours);
        const bool keepers_near = class_keepers_[cell_[q].key_class] > 0;
        for (int g = cell_[q].group_start; g < cell_[q + 1].group_start; ++g) {
            const Group& group = group_[g];
            if (!group.droppable) continue;
            if (coarse_) found = CoarseNeighboursOf(g, q, neighbours);
            // With its members paired among themselves only an earlier
            // group's first member matters to a group; without, any below
            // its last.
            const int bound = group.self_pair ? group.first : group.last;
            int which = -1;
            const int before = Earliest(g, bound, false, neighbours, found, &which);
            earliest[g] = before < bound ? which : -1;
            // Any keeper in reach decides: its droppable partners go.
            if (keepers_near && keeper[g] < 0) {
                const int after = Earliest(g, count_, true, neighbours, found, &which);
                keeper[g] = after < count_ ? after : -1;
            }
        }
    }
}

int PointPartners::CoarseNeighboursOf(int g, int q, int* out) const {
    // A key class of one coarse cell (one place, one cluster) has no
    // other cell to look in.
    if (class_cells_ == 1) {
        out[0] = q;
        return 1;
    }
    return CoarseNeighbours(g, cell_[q].key_class, out);
}

// A droppable point x of group g goes when a keeper is its partner, or a
// partner before it stays:
//   - a keeper in reach: x goes;
//   - x after the first member of a group whose members pair: x goes (the
//     first member stays, or goes for an earlier partner that stays and
//     is x's partner too);
//   - no partner group begins before x: x stays;
//   - the earliest partner group's first member stays for the rules
//     above (it has no keeper in reach and no earlier partner): x goes;
//   - else x is contested, settled in list order by Contest.
// The positions chosen are written to chosen_ in ascending order.
int PointPartners::Collect(const int* earliest, const int* keeper) {
    const size_t n = static_cast<size_t>(count_);
    chosen_ = Allocate<int>(n);
    int* kept_first = Allocate<int>(static_cast<size_t>(groups_));
    int chosen = -1;
    if (chosen_ && kept_first) {
        std::fill(kept_first, kept_first + groups_, INT_MAX);
        // The contested points, as position << 32 | group, in the items'
        // scratch words: at most one per item.
        uint64_t* contested = scratch_;
        size_t made = 0, disputes = 0;
        for (int k = 0; k < items_; ++k) {
            if (!ItemDroppable(k)) continue;
            const int x = item_[k].position;
            const int g = item_[k].group;
            const Group& group = group_[g];
            const int e = earliest[g];
            if (keeper[g] >= 0 || (group.self_pair && x > group.first))
                chosen_[made++] = x;
            else if (e < 0 || group_[e].first > x)
                kept_first[g] = std::min(kept_first[g], x);
            else if (FirstStays(e, earliest, keeper))
                chosen_[made++] = x;
            else
                contested[disputes++] = static_cast<uint64_t>(x) << 32 | static_cast<uint32_t>(g);
        }
        bool ok = true;
        if (disputes > 0) ok = Contest(contested, disputes, kept_first, &made);
        if (ok) {
            // The chosen points are items: the scratch words hold twice
            // their number of ints.
            int* temp = reinterpret_cast<int*>(scratch_);
            RadixSort(chosen_, temp, made, [](int position) { return static_cast<uint64_t>(position); });
            chosen = static_cast<int>(made);
        }
    }
    Free(kept_first);
    return chosen;
}

// Whether the first member of group e, a partner of a droppable point
// without a keeper in reach (so e's first member may be dropped), stays
// without a contest: no keeper in reach of e, no partner before it.
bool PointPartners::FirstStays(int e, const int* earliest, const int* keeper) const {
    const int before = earliest[e];
    return keeper[e] < 0 && (before < 0 || group_[before].first > group_[e].first);
}

// Settles the contested points in list order: each stays unless a
// partner group has a member before it that stays. The groups that keep
// a droppable member are listed by cell; no two of them pair (the later
// would have gone), so a cell lists few. The neighbours of each cell that
// holds a contested point are found once, in key order, before the
// points are settled out of it.
bool PointPartners::Contest(uint64_t* contested, size_t disputes, int* kept_first, size_t* made) {
    int* head = Allocate<int>(static_cast<size_t>(cells_));
    int* next = Allocate<int>(static_cast<size_t>(groups_));
    int* cell_of = Allocate<int>(static_cast<size_t>(groups_));
    int* first_neighbour = Allocate<int>(static_cast<size_t>(cells_) + 1);
    int* pool = nullptr;
    bool ok = head && next && cell_of && first_neighbour;
    if (ok) {
        size_t used = 0;
        for (int q = 0; q < cells_; ++q) {
            head[q] = 0;  // contested points in the cell, for now
            for (int g = cell_[q].group_start; g < cell_[q + 1].group_start; ++g) cell_of[g] = q;
        }
        for (size_t k = 0; k < disputes; ++k) {
            const int q = cell_of[contested[k] & 0xFFFFFFFFu];
            used += head[q] == 0;
            head[q] = 1;
        }
        pool = Allocate<int>(used * 30);
        ok = pool != nullptr;
        if (ok) {
            int cursor[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
            int filled = 0;
            for (int q = 0; q < cells_; ++q) {
                first_neighbour[q] = filled;
                if (head[q] && !coarse_) filled += Neighbours(q, cursor, pool + filled);
                head[q] = -1;
                for (int g = cell_[q].group_start; g < cell_[q + 1].group_start; ++g) {
                    if (kept_first[g] == INT_MAX) continue;
                    next[g] = head[q];
                    head[q] = g;
                }
            }
            first_neighbour[cells_] = filled;
        }
    }
    if (ok) {
        uint64_t* temp = contested + disputes;
        RadixSort(contested, temp, disputes, [](uint64_t key) { return key; });
        int coarse[27 + 3];
        for (size_t k = 0; k < disputes; ++k) {
            const int x = static_cast<int>(contested[k] >> 32);
            const int g = static_cast<int>(contested[k] & 0xFFFFFFFFu);
            const int q = cell_of[g];
            const int* cells = coarse_ ? coarse : pool + first_neighbour[q];
            const int found = coarse_ ? CoarseNeighboursOf(g, q, coarse)
                                      : first_neighbour[q + 1] - first_neighbour[q];
            const double* xyz = group_[g].xyz;
            bool goes = false;
            for (int c = 0; c < found && !goes; ++c) {
                for (int h = head[cells[c]]; h >= 0 && !goes; h = next[h])
                    goes = h != g && kept_first[h] < x && WithinReach(group_[h].xyz, xyz) &&
                           Pair(xyz, group_[h].xyz);
            }
            if (goes) {
                chosen_[(*made)++] = x;
            } else if (kept_first[g] == INT_MAX) {
                kept_first[g] = x;
                next[g] = head[q];
                head[q] = g;
            }
        }
    }
    Free(head);
    Free(next);
    Free(cell_of);
    Free(first_neighbour);
    Free(pool);
    return ok;
}
