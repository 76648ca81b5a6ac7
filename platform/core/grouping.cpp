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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

uint64_t Hash(const CellKey& k) {
    uint64_t h = static_cast<uint64_t>(k.c[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(k.c[1]) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= static_cast<uint64_t>(k.c[2]) * 0x165667B19E3779F9ull + (h >> 31);
    return h ^ (h >> 32);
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
    // One key of one entity.
    struct Entry {
        double key[3];
        int position;
    };
    // A run of entries_ in one cell; the next cell's begin ends it.
    struct CellRun {
        CellKey key;
        uint32_t begin;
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
        std::vector<double> scratch;
        std::vector<EntityKeys> keys(static_cast<size_t>(n_));
        double most_steps = 0.0;
        for (int k = 0; k < n_; ++k) {
            const Entity* e = entities_[static_cast<size_t>(k)];
            if (!e) continue;
            KeysOf(Model(), *e, &scratch, &keys[static_cast<size_t>(k)]);
            most_steps = std::max(most_steps, keys[static_cast<size_t>(k)].steps);
        }
        // The coincidence test never builds a common form of more than a
        // few million points.
        most_steps = std::min(most_steps, 0x1p23);

        // Slacks up to `wide` go into the grid: at least the Tolerance, and
        // that of all but the largest hundredth.
        slack_.assign(static_cast<size_t>(n_), 0.0);
        std::vector<double> slacks;
        for (int k = 0; k < n_; ++k) {
            const EntityKeys& ek = keys[static_cast<size_t>(k)];
            if (!entities_[static_cast<size_t>(k)]) continue;
            double& s = slack_[static_cast<size_t>(k)];
            s = KeySlack(ek.magnitude, most_steps);
            for (int v = 0; v < ek.count; ++v)
                if (!Finite(ek.point[v])) s = HUGE_VAL;
            if (!std::isfinite(s)) s = HUGE_VAL;
            slacks.push_back(s);
        }
        wide_ = reach_;
        if (!slacks.empty()) {
            auto at = slacks.begin() + static_cast<std::ptrdiff_t>((slacks.size() - 1) * 99 / 100);
            std::nth_element(slacks.begin(), at, slacks.end());
            if (std::isfinite(*at)) wide_ = std::max(wide_, *at);
        }
        radius_ = reach_ + 2.0 * wide_;

        // Cells at least twice the search radius wide, at least 2^-40 of the
        // largest coordinate (so no cell number loses its meaning), and
        // wide enough for about one key per cell where keys are sparse:
        // fewer look-ups, each a little fuller.
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        double largest = 0.0;
        size_t gridded = 0;
        apart_.clear();
        for (int k = 0; k < n_; ++k) {
            if (!entities_[static_cast<size_t>(k)]) continue;
            const EntityKeys& ek = keys[static_cast<size_t>(k)];
            if (!(slack_[static_cast<size_t>(k)] <= wide_)) {
                for (int v = 0; v < ek.count; ++v) apart_.push_back(MakeEntry(ek.point[v], k));
                continue;
            }
            for (int v = 0; v < ek.count; ++v, ++gridded)
                for (int a = 0; a < 3; ++a) {
                    largest = std::max(largest, std::fabs(ek.point[v][a]));
                    lo[a] = std::min(lo[a], ek.point[v][a]);
                    hi[a] = std::max(hi[a], ek.point[v][a]);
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

        // The entries in cell order; a key that an entity's other key
        // repeats exactly is kept once.
        std::vector<std::pair<CellKey, Entry>> sorted;
        sorted.reserve(gridded);
        for (int k = 0; k < n_; ++k) {
            if (!entities_[static_cast<size_t>(k)] || !(slack_[static_cast<size_t>(k)] <= wide_)) continue;
            const EntityKeys& ek = keys[static_cast<size_t>(k)];
            for (int v = 0; v < ek.count; ++v) {
                bool repeated = false;
                for (int w = 0; w < v; ++w)
                    repeated = repeated || std::equal(ek.point[v], ek.point[v] + 3, ek.point[w]);
                if (!repeated) sorted.emplace_back(KeyOf(ek.point[v]), MakeEntry(ek.point[v], k));
            }
        }
        keys.clear();
        keys.shrink_to_fit();
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::pair<CellKey, Entry>& a, const std::pair<CellKey, Entry>& b) {
                      return a.first < b.first;
                  });
        entries_.clear();
        entries_.reserve(sorted.size());
        cells_.clear();
        for (size_t s = 0; s < sorted.size(); ++s) {
            if (s == 0 || !(sorted[s].first == sorted[s - 1].first))
                cells_.push_back({sorted[s].first, static_cast<uint32_t>(s)});
            entries_.push_back(sorted[s].second);
        }
        cells_.push_back({CellKey{{0, 0, 0}}, static_cast<uint32_t>(entries_.size())});
        size_t slots = 16;
        while (slots < 2 * cells_.size()) slots *= 2;
        table_.assign(slots, 0);
        for (size_t c = 0; c + 1 < cells_.size(); ++c) {
            size_t at = Hash(cells_[c].key) & (slots - 1);
            while (table_[at] != 0) at = (at + 1) & (slots - 1);
            table_[at] = static_cast<uint32_t>(c + 1);
        }
    }

    static Entry MakeEntry(const double* key, int position) {
        Entry e;
        std::copy(key, key + 3, e.key);
        e.position = position;
        return e;
    }

    CellKey KeyOf(const double* p) const {
        if (single_cell_) return CellKey{{0, 0, 0}};
        return CellKey{{Cell(p[0], width_), Cell(p[1], width_), Cell(p[2], width_)}};
    }

    // The run of entries in a cell, empty when none lies there.
    std::pair<uint32_t, uint32_t> CellEntries(const CellKey& key) const {
        const size_t mask = table_.size() - 1;
        for (size_t at = Hash(key) & mask; table_[at] != 0; at = (at + 1) & mask) {
            const size_t c = table_[at] - 1;
            if (cells_[c].key == key) return {cells_[c].begin, cells_[c + 1].begin};
        }
        return {0, 0};
    }

    void Candidates(int h, std::vector<int>* out) const {
        EntityKeys own;
        KeysOf(Model(), *entities_[static_cast<size_t>(h)], &scratch_, &own);
        const double slack = slack_[static_cast<size_t>(h)];
        auto take = [&](const Entry& e, const double* q) {
            if (e.position <= h) return;
            const double reach = reach_ + slack + slack_[static_cast<size_t>(e.position)];
            // An infinite reach takes every entity: its keys may not be finite.
            if (!std::isfinite(reach) || Near(q, e.key, reach)) out->push_back(e.position);
        };
        for (int v = 0; v < own.count; ++v) {
            const double* q = own.point[v];
            for (const Entry& e : apart_) take(e, q);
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
                for (const Entry& e : entries_) take(e, q);
                continue;
            }
            CellKey key;
            for (key.c[0] = lo.c[0]; key.c[0] <= hi.c[0]; ++key.c[0])
                for (key.c[1] = lo.c[1]; key.c[1] <= hi.c[1]; ++key.c[1])
                    for (key.c[2] = lo.c[2]; key.c[2] <= hi.c[2]; ++key.c[2]) {
                        const std::pair<uint32_t, uint32_t> run = CellEntries(key);
                        for (uint32_t a = run.first; a < run.second; ++a) take(entries_[a], q);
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
    double reach_ = 0.0;   // the Tolerance, rounded up
    double wide_ = 0.0;    // the largest slack in the grid
    double radius_ = 0.0;  // the reach between two keys in the grid
    double width_ = 1.0;
    bool single_cell_ = false;
    std::vector<const Entity*> entities_;  // null: takes no part
    std::vector<Looks> looks_;
    std::vector<double> slack_;    // by position
    std::vector<Entry> entries_;   // the grid's, by cell
    std::vector<CellRun> cells_;   // runs of entries_, and one past the last
    std::vector<uint32_t> table_;  // cell number + 1 by hash, 0 empty
    std::vector<Entry> apart_;     // keys beyond the grid's slack, or not finite
    mutable std::vector<double> scratch_;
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
