// Coincidence grouping of curves and surfaces (CompCurve, CompSurface,
// zmdb_group_heads).
//
// Groups are formed greedily in input order: the first entity not yet
// grouped heads a group of every later ungrouped entity that agrees with
// it in attribute 4 and in its four visual values and whose geometry
// coincides with its own (coincidence.cpp). Coincidence is not transitive,
// so this order is part of the result. Only entities that the passes
// could take for duplicates share a group, so a coincident copy on
// another level never takes in, and so hides, the duplicates behind it.
//
// Comparing all pairs would take hours for a large model, and comparing
// those that share an end or a corner would still compare every pair of a
// model whose faces share one plane or whose fillets share two vertices.
// An entity is compared only with those whose key (grouping_keys.h: the
// point at the middle of its mapped parameter domain, read in each way the
// coincidence test reads it; of its first part curve; the means of its
// numbers) lies within the Tolerance and the rounding's slack of one of
// its own, in every coordinate. Keys are kept in a uniform grid of cells
// at least twice the search radius wide; the few entities whose slack is
// far beyond the others' (coordinates far larger than the rest), or whose
// keys are not finite, are kept apart and compared with every entity, so
// that they neither widen every cell nor are missed.
#include "model_db.h"
#include "test_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "coincidence.h"
#include "grouping_keys.h"

namespace zcore {

namespace {

struct CellKey {
    int64_t c[3];
    bool operator==(const CellKey& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
    bool operator<(const CellKey& o) const { return std::lexicographical_compare(c, c + 3, o.c, o.c + 3); }
};

// The cell's slot in the open-addressing table: its numbers mixed so that
// the low bits, which pick the slot, depend on every bit of all three
// (MurmurHash3's finalizer); cells in a row or a plane then spread evenly.
uint64_t Hash(const CellKey& k) {
    uint64_t h = static_cast<uint64_t>(k.c[0]) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 32)) + static_cast<uint64_t>(k.c[1]) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ (h >> 32)) + static_cast<uint64_t>(k.c[2]) * 0x165667B19E3779F9ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// Cell of a coordinate. floor and division are monotone, and so is the
// clamp, so a point between two others never falls outside their cells:
// the search may rely on that even where cells stop being exact.
int64_t Cell(double x, double width) {
    double t = std::floor(x / width);
    const double limit = 4.0e18;
    if (!(t > -limit)) return -static_cast<int64_t>(limit);  // also NaN
    if (t > limit) return static_cast<int64_t>(limit);
    return static_cast<int64_t>(t);
}

bool Finite(const double* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Whether a and b differ by at most reach in every coordinate.
bool Near(const double* a, const double* b, double reach) {
    return std::fabs(a[0] - b[0]) <= reach && std::fabs(a[1] - b[1]) <= reach && std::fabs(a[2] - b[2]) <= reach;
}

}  // namespace

class Grouper {
public:
    // every_entity: group dead entities as well (zmdb_group_heads, which
    // the tool also asks after a run); CompCurve and CompSurface group the
    // live ones only.
    Grouper(const int* ids, int n, double tolerance, bool every_entity = false)
        : ids_(ids), n_(n), tolerance_(tolerance), every_entity_(every_entity) {}

    // The entries of all groups of two or more, in order.
    std::vector<int> Run() {
        std::vector<int> entries;
        // A NaN or negative Tolerance admits no distance at all.
        if (!(tolerance_ >= 0.0)) return entries;
        Load();
        BuildIndex();
        std::vector<char> grouped(static_cast<size_t>(n_), 0);
        std::vector<int> members;
        for (int h = 0; h < n_; ++h) {
            if (grouped[static_cast<size_t>(h)] || !entities_[static_cast<size_t>(h)]) continue;
            grouped[static_cast<size_t>(h)] = 1;
            members.clear();
            Candidates(h, &members);
            std::sort(members.begin(), members.end());
            members.erase(std::unique(members.begin(), members.end()), members.end());
            bool head_written = false;
            for (int m : members) {
                if (grouped[static_cast<size_t>(m)] || !Agree(h, m) || !Coincide(h, m)) continue;
                if (!head_written) {
                    entries.push_back(-ids_[h]);
                    head_written = true;
                }
                entries.push_back(ids_[m]);
                grouped[static_cast<size_t>(m)] = 1;
            }
        }
        return entries;
    }

private:
    struct Looks {
        int level = 0;  // attribute 4
        short visual[4] = {0, 0, 0, 0};
    };
    // A key in the grid, in single precision: the grid only narrows the
    // candidates, so a key need not be exact there, only never farther
    // than its rounding allows (GridNear).
    struct GridEntry {
        float key[3];
        uint32_t position;
    };
    // A run of entries_ in one cell; the next cell's begin ends it.
    struct CellRun {
        CellKey key;
        size_t begin;
    };

    void Load() {
        entities_.assign(static_cast<size_t>(n_), nullptr);
        looks_.assign(static_cast<size_t>(n_), Looks());
        for (int k = 0; k < n_; ++k) {
            const Entity* e = Model().Find(ids_[k]);
            // A NaN or infinite point is within the Tolerance of nothing:
            // such an entity coincides with none.
            if (!e || (!e->live && !every_entity_) || !GeometryFinite(*e)) continue;
            entities_[static_cast<size_t>(k)] = e;
            Looks& l = looks_[static_cast<size_t>(k)];
            l.level = e->Attribute(4);
            std::memcpy(l.visual, e->visual, sizeof l.visual);
        }
    }

    bool Agree(int a, int b) const {
        const Looks& la = looks_[static_cast<size_t>(a)];
        const Looks& lb = looks_[static_cast<size_t>(b)];
        return la.level == lb.level && std::equal(la.visual, la.visual + 4, lb.visual);
    }

    void BuildIndex() {
        // A Euclidean distance within the Tolerance, rounded, is within
        // this in every coordinate.
        reach_ = tolerance_ * (1.0 + 0x1p-20) + 0x1p-500;
        SetSlacks(GatherKeys());
        FillGrid(ChooseCellWidth());
    }

    // Every entity's keys, and in slack_ for now the magnitude they come
    // from; returns the most evaluation steps behind any key.
    double GatherKeys() {
        std::vector<double> scratch;
        EntityKeys ek;
        double most_steps = 0.0;
        key_begin_.assign(static_cast<size_t>(n_) + 1, 0);
        slack_.assign(static_cast<size_t>(n_), 0.0);
        points_.clear();
        for (int k = 0; k < n_; ++k) {
            key_begin_[static_cast<size_t>(k)] = points_.size() / 3;
            const Entity* e = entities_[static_cast<size_t>(k)];
            if (!e) continue;
            KeysOf(Model(), *e, &scratch, &ek);
            most_steps = std::max(most_steps, ek.steps);
            bool finite = true;
            for (int v = 0; v < ek.count; ++v) {
                finite = finite && Finite(ek.point[v]);
                points_.insert(points_.end(), ek.point[v], ek.point[v] + 3);
            }
            slack_[static_cast<size_t>(k)] = finite ? ek.magnitude : HUGE_VAL;
        }
        key_begin_[static_cast<size_t>(n_)] = points_.size() / 3;
        points_.shrink_to_fit();
        // The coincidence test never builds a common form of more than a
        // few million points.
        return std::min(most_steps, 0x1p23);
    }

    // Each entity's slack, and which go into the grid: slacks up to 16
    // times that of 99 entities in 100 (or the Tolerance). Slacks a little
    // apart widen the cells a little; only those far beyond the rest are
    // kept apart, at most one entity in a hundred.
    void SetSlacks(double most_steps) {
        std::vector<double> slacks;
        for (int k = 0; k < n_; ++k) {
            if (!entities_[static_cast<size_t>(k)]) continue;
            double& s = slack_[static_cast<size_t>(k)];
            s = KeySlack(s, most_steps);
            if (!std::isfinite(s)) s = HUGE_VAL;
            slacks.push_back(s);
        }
        in_grid_ = reach_;
        if (!slacks.empty()) {
            auto at = slacks.begin() + static_cast<std::ptrdiff_t>((slacks.size() - 1) * 99 / 100);
            std::nth_element(slacks.begin(), at, slacks.end());
            if (std::isfinite(*at)) in_grid_ = 16.0 * std::max(in_grid_, *at);
        }
        slacks.clear();
        slacks.shrink_to_fit();
        wide_ = reach_;
        for (int k = 0; k < n_; ++k)
            if (entities_[static_cast<size_t>(k)] && InGrid(k))
                wide_ = std::max(wide_, slack_[static_cast<size_t>(k)]);
        radius_ = reach_ + 2.0 * wide_;
    }

    // Cells at least twice the search radius wide, at least 2^-40 of the
    // largest coordinate (so no cell number loses its meaning), and wide
    // enough for about one key per cell where keys are sparse: fewer
    // look-ups, each a little fuller. Lists the entities kept apart and
    // returns the number of keys in the grid.
    size_t ChooseCellWidth() {
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        double largest = 0.0;
        size_t gridded = 0;
        apart_.clear();
        for (int k = 0; k < n_; ++k) {
            if (!entities_[static_cast<size_t>(k)]) continue;
            if (!InGrid(k)) {
                apart_.push_back(k);
                continue;
            }
            for (size_t v = key_begin_[static_cast<size_t>(k)]; v < key_begin_[static_cast<size_t>(k) + 1];
                 ++v, ++gridded)
                for (int a = 0; a < 3; ++a) {
                    const double x = points_[3 * v + a];
                    largest = std::max(largest, std::fabs(x));
                    lo[a] = std::min(lo[a], x);
                    hi[a] = std::max(hi[a], x);
                }
        }
        double spread = 0.0;
        if (gridded > 0) {
            double log_volume = 0.0;
            int dims = 0;
            for (int a = 0; a < 3; ++a) {
                double extent = hi[a] * 0.5 - lo[a] * 0.5;
                if (extent > 4.0 * radius_) {
                    log_volume += std::log(extent);
                    ++dims;
                }
            }
            if (dims > 0) spread = std::exp((log_volume - std::log(static_cast<double>(gridded))) / dims);
        }
        width_ = std::max({4.0 * radius_, largest * 0x1p-40, spread});
        single_cell_ = !std::isfinite(width_);
        return gridded;
    }

    // The entities by cell of their keys, counted into place: each cell's
    // run of entries_ in ascending position. A cell's begin counts its
    // keys first, then is where the next one goes.
    void FillGrid(size_t gridded) {
        size_t slots = 16;
        while (slots < 2 * gridded) slots *= 2;
        table_.assign(slots, 0);
        cells_.clear();
        cells_.reserve(gridded + 1);
        ForEachGriddedKey([&](int, const double* p) { ++cells_[FindOrAddCell(KeyOf(p))].begin; });
        size_t total = 0;
        for (CellRun& c : cells_) {
            const size_t count = c.begin;
            c.begin = total;
            total += count;
        }
        entries_.assign(total, GridEntry());
        ForEachGriddedKey([&](int k, const double* p) {
            GridEntry& e = entries_[cells_[FindOrAddCell(KeyOf(p))].begin++];
            for (int a = 0; a < 3; ++a) e.key[a] = ToFloat(p[a]);
            e.position = static_cast<uint32_t>(k);
        });
        // Each begin is now the next cell's: moved back one.
        for (size_t c = cells_.size(); c-- > 1;) cells_[c].begin = cells_[c - 1].begin;
        if (!cells_.empty()) cells_[0].begin = 0;
        cells_.push_back({CellKey{{0, 0, 0}}, total});
    }

    bool InGrid(int k) const { return slack_[static_cast<size_t>(k)] <= in_grid_; }

    // Calls f(position, key) for every key in the grid, in position order.
    template <class F>
    void ForEachGriddedKey(F f) const {
        for (int k = 0; k < n_; ++k) {
            if (!entities_[static_cast<size_t>(k)] || !InGrid(k)) continue;
            for (size_t v = key_begin_[static_cast<size_t>(k)]; v < key_begin_[static_cast<size_t>(k) + 1]; ++v)
                f(k, &points_[3 * v]);
        }
    }

    // The number of the cell, added while the table is being filled.
    size_t FindOrAddCell(const CellKey& key) {
        const size_t mask = table_.size() - 1;
        size_t at = Hash(key) & mask;
        for (; table_[at] != 0; at = (at + 1) & mask)
            if (cells_[table_[at] - 1].key == key) return table_[at] - 1;
        cells_.push_back({key, 0});
        table_[at] = static_cast<uint32_t>(cells_.size());
        return cells_.size() - 1;
    }

    CellKey KeyOf(const double* p) const {
        if (single_cell_) return CellKey{{0, 0, 0}};
        return CellKey{{Cell(p[0], width_), Cell(p[1], width_), Cell(p[2], width_)}};
    }

    // The run of entries in a cell, empty when none lies there.
    std::pair<size_t, size_t> CellEntries(const CellKey& key) const {
        const size_t mask = table_.size() - 1;
        for (size_t at = Hash(key) & mask; table_[at] != 0; at = (at + 1) & mask) {
            const size_t c = table_[at] - 1;
            if (cells_[c].key == key) return {cells_[c].begin, cells_[c + 1].begin};
        }
        return {0, 0};
    }

    // Whether a key of m lies within reach of q in every coordinate. An
    // infinite reach takes m whatever its keys: they may not be finite.
    bool NearKey(int m, const double* q, double reach) const {
        if (!std::isfinite(reach)) return true;
        for (size_t v = key_begin_[static_cast<size_t>(m)]; v < key_begin_[static_cast<size_t>(m) + 1]; ++v)
            if (Near(q, &points_[3 * v], reach)) return true;
        return false;
    }

    // x in single precision; beyond its range, infinite (a conversion
    // out of range is undefined).
    static float ToFloat(double x) {
        const double largest = std::numeric_limits<float>::max();
        if (x > largest) return std::numeric_limits<float>::infinity();
        if (x < -largest) return -std::numeric_limits<float>::infinity();
        return static_cast<float>(x);
    }

    // Whether the key may lie within reach of q in every coordinate: its
    // single-precision rounding moved it by at most half a unit in the
    // last place of a float (2^-24 relative, or 2^-150 below the normal
    // floats); an infinite one may be anywhere.
    static bool GridNear(const double* q, const GridEntry& e, double reach) {
        for (int a = 0; a < 3; ++a) {
            const double k = e.key[a];
            if (!std::isfinite(k)) continue;
            if (!(std::fabs(q[a] - k) <= reach + 0x1p-23 * std::fabs(k) + 0x1p-120)) return false;
        }
        return true;
    }

    void Candidates(int h, std::vector<int>* out) const {
        const double slack = slack_[static_cast<size_t>(h)];
        auto take = [&](int m, const double* q) {
            if (m > h && NearKey(m, q, reach_ + slack + slack_[static_cast<size_t>(m)])) out->push_back(m);
        };
        // Every slack in the grid is at most wide_. An infinite reach takes
        // every entry: h's keys may not be finite.
        auto take_entry = [&](const GridEntry& e, const double* q, double reach) {
            if (static_cast<int>(e.position) > h && (!std::isfinite(reach) || GridNear(q, e, reach)))
                out->push_back(static_cast<int>(e.position));
        };
        for (size_t v = key_begin_[static_cast<size_t>(h)]; v < key_begin_[static_cast<size_t>(h) + 1]; ++v) {
            const double* q = &points_[3 * v];
            for (int m : apart_) take(m, q);
            const double reach = reach_ + slack + wide_;
            CellKey lo = KeyOf(q), hi = lo;
            double cells = 1.0;
            if (!single_cell_) {
                for (int a = 0; a < 3; ++a) {
                    lo.c[a] = Cell(q[a] - reach, width_);
                    hi.c[a] = Cell(q[a] + reach, width_);
                    cells *= static_cast<double>(hi.c[a] - lo.c[a]) + 1.0;
                }
            }
            // A key whose slack spans more cells than there are: every entry.
            if (!std::isfinite(reach) || !(cells <= static_cast<double>(cells_.size()))) {
                for (const GridEntry& e : entries_) take_entry(e, q, reach);
                continue;
            }
            CellKey key;
            for (key.c[0] = lo.c[0]; key.c[0] <= hi.c[0]; ++key.c[0])
                for (key.c[1] = lo.c[1]; key.c[1] <= hi.c[1]; ++key.c[1])
                    for (key.c[2] = lo.c[2]; key.c[2] <= hi.c[2]; ++key.c[2]) {
                        const std::pair<size_t, size_t> run = CellEntries(key);
                        for (size_t a = run.first; a < run.second; ++a) take_entry(entries_[a], q, reach);
                    }
        }
    }

    // The entity of the lower id first, as zmdb_coincide takes them: the
    // test's rounding need not be symmetric, its answers must agree.
    bool Coincide(int a, int b) const {
        if (ids_[a] > ids_[b]) std::swap(a, b);
        return EntitiesCoincide(Model(), *entities_[static_cast<size_t>(a)], *entities_[static_cast<size_t>(b)],
                                tolerance_);
    }

    const int* ids_;
    int n_;
    double tolerance_;
    bool every_entity_;
    double reach_ = 0.0;    // the Tolerance, rounded up
    double in_grid_ = 0.0;  // the largest slack an entity in the grid may have
    double wide_ = 0.0;     // the largest slack in the grid
    double radius_ = 0.0;   // the reach between two keys in the grid
    double width_ = 1.0;
    bool single_cell_ = false;
    std::vector<const Entity*> entities_;  // null: takes no part
    std::vector<Looks> looks_;
    std::vector<size_t> key_begin_;   // by position: its keys in points_, and one past the last
    std::vector<double> points_;      // every key, x, y, z
    std::vector<double> slack_;       // by position
    std::vector<GridEntry> entries_;  // by cell, an entry for each key
    std::vector<CellRun> cells_;      // runs of entries_, and one past the last
    std::vector<uint32_t> table_;     // cell number + 1 by hash, 0 empty
    std::vector<int> apart_;          // positions beyond the grid's slack, or of keys not finite
};

void GroupEntities(int kind, const int* ids, int n, double tolerance, int** result, int* count, int* error) {
    GroupingInput& input = Controls().inputs[kind];
    ++input.calls;
    input.n = n;
    input.tolerance = tolerance;
    input.ids.assign(ids && n > 0 ? ids : nullptr, ids && n > 0 ? ids + n : nullptr);

    int* block = nullptr;
    int entries = 0;
    int failure = 0;
    ScriptedGrouping& script = Controls().scripted[kind];
    if (script.armed) {
        script.armed = false;
        if (!script.null_result) {
            size_t length = std::max(script.entries.size(), static_cast<size_t>(std::max(script.count, 0)));
            block = static_cast<int*>(DM_ALLOC(std::max<size_t>(length, 1) * sizeof(int)));
            if (block) {
                std::memset(block, 0, std::max<size_t>(length, 1) * sizeof(int));
                std::copy(script.entries.begin(), script.entries.end(), block);
            }
        }
        entries = script.count;
        failure = script.error;
    } else if (n < 0 || (n > 0 && !ids)) {
        failure = -1;
    } else if (n > 1) {
        std::vector<int> groups = Grouper(ids, n, tolerance).Run();
        if (!groups.empty()) {
            block = static_cast<int*>(DM_ALLOC(groups.size() * sizeof(int)));
            if (block) {
                std::copy(groups.begin(), groups.end(), block);
                entries = static_cast<int>(groups.size());
            } else {
                failure = -1;
            }
        }
    }
    if (result)
        *result = block;
    else if (block)
        DM_FREE(block, 0);
    if (count) *count = entries;
    if (error) *error = failure;
}

}  // namespace zcore

namespace {

// The list of an entity's class (1 curves, 2 surfaces), or -1.
int ListOf(int id) {
    const zcore::Entity* e = zcore::Model().Find(id);
    if (!e || e->geom_class < 1 || e->geom_class > 4) return -1;
    return (e->geom_class + 1) / 2;
}

}  // namespace

extern "C" {

int zmdb_coincide(int a, int b) {
    const int list = ListOf(a);
    if (list < 0 || ListOf(b) != list || a == b) return 0;
    // The grouping compares each later entity with an earlier head.
    const zcore::ModelDb& m = zcore::Model();
    const zcore::Entity& first = m.entities[static_cast<size_t>(std::min(a, b) - 1)];
    const zcore::Entity& second = m.entities[static_cast<size_t>(std::max(a, b) - 1)];
    if (!zcore::GeometryFinite(first) || !zcore::GeometryFinite(second)) return 0;
    return zcore::EntitiesCoincide(m, first, second, m.tolerance) ? 1 : 0;
}

int zmdb_group_heads(const int* ids, int n, int* heads) {
    if (n < 0 || (n > 0 && (!ids || !heads))) return -1;
    if (n == 0) return 0;
    const int list = ListOf(ids[0]);
    for (int k = 0; k < n; ++k)
        if (list < 0 || ListOf(ids[k]) != list) return -1;
    // In ascending order, as the library's class lists are.
    std::vector<int> sorted(ids, ids + n);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::vector<int> entries =
        zcore::Grouper(sorted.data(), static_cast<int>(sorted.size()), zcore::Model().tolerance, true).Run();
    std::unordered_map<int, int> head_of;
    int head = 0;
    for (int entry : entries) {
        if (entry < 0) head = -entry;
        head_of[entry < 0 ? -entry : entry] = head;
    }
    for (int k = 0; k < n; ++k) {
        auto it = head_of.find(ids[k]);
        heads[k] = it == head_of.end() ? ids[k] : it->second;
    }
    return 0;
}

}  // extern "C"
