// What the point index's three sources share: its blocks from the
// core's allocator, bit and hash helpers, the cell of a coordinate, the
// radix sort and the sizes that tune the cells (deldup_point_index.h says
// what the index does).
#ifndef ZANITDI_DELDUP_POINT_CELLS_H
#define ZANITDI_DELDUP_POINT_CELLS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/core_services.h"
#include "deldup_point_index.h"

namespace deldup_point_cells {

constexpr int kDimension = 3;
constexpr double kNearLimit = 0x1p60;

template <typename T>
inline T* Allocate(size_t count) {
    return static_cast<T*>(DM_ALLOC((count ? count : 1) * sizeof(T)));
}

template <typename T>
inline void Free(T*& block) {
    DM_FREE(block, 0);
    block = nullptr;
}

inline uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 29);
}

inline size_t TableSize(size_t entries) {
    size_t size = 16;
    while (size < 2 * entries) size <<= 1;
    return size;
}

inline bool AllFinite(const double* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

inline bool AnyNaN(const double* p) { return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]); }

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
inline int64_t SignClass(double x) { return std::isfinite(x) ? 0 : x > 0 ? 1 : 2; }

// Stable LSD radix sort of items by a 64-bit key, 8 bits a pass; a pass
// whose digit is the same in every item is skipped. temp holds n items.
template <typename Item, typename Key>
inline void RadixSort(Item* items, Item* temp, size_t n, Key key) {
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

inline int BitsFor(uint64_t span) {
    int bits = 0;
    while (bits < 64 && (span >> bits) != 0) ++bits;
    return bits;
}

inline bool KeyLess(const int64_t* a, int class_a, const int64_t* b, int class_b) {
    if (class_a != class_b) return class_a < class_b;
    for (int k = 0; k < 3; ++k)
        if (a[k] != b[k]) return a[k] < b[k];
    return false;
}

inline bool SameBits(const double* a, const double* b) {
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

// Blocks of the levels of a crowded cell's boxes that cover groups, span
// groups to a block.
inline size_t Blocks(size_t groups, size_t span) { return (groups + span - 1) / span; }

}  // namespace deldup_point_cells

inline void PointPartners::CellOf(const double* xyz, int64_t* c) const {
    using deldup_point_cells::CellCoordinate;
    using deldup_point_cells::SignClass;
    if (infinite_) {
        for (int a = 0; a < 3; ++a) c[a] = SignClass(xyz[a]);
        return;
    }
    for (int a = 0; a < 3; ++a) c[a] = CellCoordinate(xyz[a], inverse_width_);
}

#endif
