// The point index's cell arithmetic and sort: the points that can pair,
// their cells' keys and their order, and the cells with their groups of
// equal points (see deldup_point_index.h).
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
#include "deldup_point_cells.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace deldup_point_cells;

// The points that can pair at all, and the keepers of each key class.
bool PointPartners::ItemsAndKeepers(const PointInput& input) {
    const size_t n = static_cast<size_t>(count_);
    class_of_ = input.key_class;
    key_classes_ = input.key_classes;
    loaded_xyz_ = input.coordinates;
    item_ = Allocate<Item>(n);
    class_keepers_ = Allocate<int>(static_cast<size_t>(key_classes_));
    if (!item_ || !class_keepers_) return false;
    std::fill(class_keepers_, class_keepers_ + key_classes_, 0);
    for (int p = 0; p < count_; ++p) {
        if (!input.droppable[p]) ++class_keepers_[class_of_[p]];
        const double* xyz = input.coordinates[p];
        if (AnyNaN(xyz) || (!infinite_ && !AllFinite(xyz))) continue;
        // The group field holds the item's own number until the groups
        // are made.
        item_[items_] = Item{static_cast<uint64_t>(class_of_[p]), p, items_};
        ++items_;
    }
    return true;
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
            CellOf(LoadedXyz(item_[k]), c);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], c[a]);
                hi[a] = std::max(hi[a], c[a]);
            }
        }
    } else {
        // The cell of a finite coordinate is monotone in it: the cells of
        // the extremes bound every cell.
        const double* first = LoadedXyz(item_[0]);
        double low[3] = {first[0], first[1], first[2]}, high[3] = {first[0], first[1], first[2]};
        for (size_t k = 1; k < m; ++k) {
            const double* p = LoadedXyz(item_[k]);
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
            CellOf(LoadedXyz(item_[k]), c);
            uint64_t key = static_cast<uint64_t>(class_of_[item_[k].position]);
            for (int a = 0; a < 3; ++a) {
                const uint64_t offset = static_cast<uint64_t>(c[a]) - static_cast<uint64_t>(lo[a]);
                key = bits[a] >= 64 ? offset : (key << bits[a]) | offset;
            }
            item_[k].key = key;
        }
        RadixSort(item_, temp, m, [](const Item& item) { return item.key; });
        return OrderCoordinates();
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
        CellOf(LoadedXyz(item_[k]), sorted[k].c);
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
    return OrderCoordinates();
}

// The groups read their coordinates in cell order: in the items' order
// they are read nearly in sequence.
bool PointPartners::OrderCoordinates() {
    const size_t m = static_cast<size_t>(items_);
    double* ordered = Allocate<double>(3 * m);
    if (!ordered) return false;
    for (size_t k = 0; k < m; ++k) {
        if (k + 8 < m) __builtin_prefetch(LoadedXyz(item_[k + 8]));
        const double* from = LoadedXyz(item_[k]);
        std::copy(from, from + 3, ordered + 3 * k);
        item_[k].group = static_cast<int>(k);
    }
    xyz_ = ordered;
    return true;
}


// Walks the sorted points cell by cell, making each cell's groups in
// order of their first member and its list of keepers (MakeGroups).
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
    const bool coordinates = !coarse_ && (infinite_ || !packed_);
    if (coordinates) cell_c_ = Allocate<int64_t>(3 * static_cast<size_t>(cells_));
    CellTable table;
    table.size = largest > kSmallCell ? TableSize(static_cast<size_t>(largest)) : 1;
    table.stamp = Allocate<int>(table.size);
    table.group = Allocate<int>(table.size);
    bool ok = group_ && keeper_ && cell_ && (cell_c_ || !coordinates) && table.stamp && table.group;
    if (ok) {
        std::fill(table.stamp, table.stamp + table.size, -1);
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
                if (coordinates)
                    CellOf(xyz_ + 3 * static_cast<size_t>(item_[item_begin].group), cell_c_ + 3 * q);
                cell.key_class = class_shift_ >= 64 ? 0
                                                    : static_cast<int>(item_[item_begin].key >> class_shift_);
            }
            cell.key = item_[item_begin].key;
            cell.block_base = -1;
            cell.group_start = groups_;
            MakeGroups(q, item_begin, item_end, table);
            cell.keeper_start = keepers;
            for (int g = cell.group_start; g < groups_; ++g) {
                Group& group = group_[g];
                if (group.last > group.first) group.self_pair = Pair(GroupXyz(g), GroupXyz(g));
                if (group.keeper >= 0) {
                    Keeper& k = keeper_[keepers++];
                    k.group = g;
                    k.keeper = group.keeper;
                    std::copy(GroupXyz(g), GroupXyz(g) + 3, k.xyz);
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
            ok = cell_keys_ != nullptr;
            if (ok) {
                for (int c = 0; c < cells_; ++c) cell_keys_[c] = cell_[c].key;
                std::fill(cell_keys_ + cells_, cell_keys_ + cells_ + kEndMarkers, ~uint64_t{0});
            }
        }
        cell_[cells_].group_start = groups_;
        cell_[cells_].keeper_start = keepers;
    }
    Free(table.stamp);
    Free(table.group);
    return ok && MakeBlocks();
}

// The groups of cell q, whose items are item_begin to item_end. The
// points' coordinates are fetched in cell order, which is no order in
// memory: they are prefetched a few points ahead. A crowded cell finds
// its groups through the table, whose slots are stamped with the cell.
void PointPartners::MakeGroups(int q, int item_begin, int item_end, const CellTable& table) {
    const int group_start = groups_;
    const bool hashed = item_end - item_begin > kSmallCell;
    const size_t mask = table.size - 1;
    for (int k = item_begin; k < item_end; ++k) {
        if (k + 8 < items_) __builtin_prefetch(xyz_ + 3 * static_cast<size_t>(item_[k + 8].group));
        Item& item = item_[k];
        const int p = item.position;
        const double* xyz = xyz_ + 3 * static_cast<size_t>(item.group);
        int g = -1;
        size_t s = 0;
        // Coincident points come in runs: the last point's group first.
        if (k > item_begin && SameBits(GroupXyz(item_[k - 1].group), xyz)) {
            g = item_[k - 1].group;
        } else if (hashed) {
            const uint64_t h = Mix(Mix(Mix(0, Bits(xyz[0])), Bits(xyz[1])), Bits(xyz[2]));
            for (s = h & mask; table.stamp[s] == q; s = (s + 1) & mask) {
                if (SameBits(GroupXyz(table.group[s]), xyz)) {
                    g = table.group[s];
                    break;
                }
            }
        } else {
            for (int h = group_start; h < groups_ && g < 0; ++h)
                if (SameBits(GroupXyz(h), xyz)) g = h;
        }
        const unsigned char droppable = ItemDroppable(k);
        if (g < 0) {
            g = groups_++;
            Group& group = group_[g];
            group.first = group.last = p;
            group.keeper = droppable ? -1 : p;
            group.self_pair = 0;
            group.droppable = droppable;
            group.item = item.group;
            if (hashed) {
                table.stamp[s] = q;
                table.group[s] = g;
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
}
