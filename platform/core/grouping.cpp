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
// Comparing all pairs would take hours for a large model. Every form of a
// curve passes through its first and last control points, and of a
// surface through its corner control points, so an entity can only
// coincide with those whose anchor (first control point; corner (0, 0))
// lies within the Tolerance of one of its ends (first or last point; one
// of the four corners), whatever their degrees, knots and control-point
// counts. Anchors are kept in a uniform grid of cells at least twice the
// search radius wide.
#include "model_db.h"
#include "test_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "coincidence.h"

namespace zcore {

namespace {

struct CellKey {
    int64_t c[3];
    bool operator==(const CellKey& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};

struct CellKeyHash {
    size_t operator()(const CellKey& k) const {
        uint64_t h = static_cast<uint64_t>(k.c[0]) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.c[1]) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
        h ^= static_cast<uint64_t>(k.c[2]) * 0x165667B19E3779F9ull + (h >> 31);
        return static_cast<size_t>(h);
    }
};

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
                if (m <= h || grouped[static_cast<size_t>(m)] || !Agree(h, m) || !Coincide(h, m)) continue;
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
        // Cells at least twice the search radius wide, at least 2^-40 of the
        // largest coordinate (so no cell number loses its meaning), and
        // wide enough for about one anchor per cell where anchors are
        // sparse: fewer look-ups, each a little fuller.
        radius_ = tolerance_ * (1.0 + 0x1p-20) + 0x1p-500;
        double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        double largest = 0.0;
        int anchored = 0;
        anchors_.clear();
        for (int k = 0; k < n_; ++k) {
            const Entity* e = entities_[static_cast<size_t>(k)];
            if (!e) continue;
            ++anchored;
            double ends[4][3];
            const int count = EntityEnds(Model(), *e, ends);
            for (int p = 0; p < count; ++p)
                for (int a = 0; a < 3; ++a) {
                    largest = std::max(largest, std::fabs(ends[p][a]));
                    lo[a] = std::min(lo[a], ends[p][a]);
                    hi[a] = std::max(hi[a], ends[p][a]);
                }
        }
        double spread = 0.0;
        if (anchored > 0) {
            double log_volume = 0.0;
            int dims = 0;
            for (int a = 0; a < 3; ++a) {
                double extent = hi[a] * 0.5 - lo[a] * 0.5;
                if (extent > 4.0 * radius_) {
                    log_volume += std::log(extent);
                    ++dims;
                }
            }
            if (dims > 0) spread = std::exp((log_volume - std::log(static_cast<double>(anchored))) / dims);
        }
        width_ = std::max({4.0 * radius_, largest * 0x1p-40, spread});
        single_cell_ = !std::isfinite(width_);

        anchors_.reserve(static_cast<size_t>(anchored));
        for (int k = 0; k < n_; ++k) {
            const Entity* e = entities_[static_cast<size_t>(k)];
            if (!e) continue;
            double ends[4][3];
            EntityEnds(Model(), *e, ends);
            anchors_.push_back({KeyOf(ends[0]), k});
        }
        std::sort(anchors_.begin(), anchors_.end(), [](const Anchor& a, const Anchor& b) {
            return std::lexicographical_compare(a.key.c, a.key.c + 3, b.key.c, b.key.c + 3);
        });
        cells_.reserve(anchors_.size());
        for (size_t s = 0; s < anchors_.size();) {
            size_t e = s;
            while (e < anchors_.size() && anchors_[e].key == anchors_[s].key) ++e;
            cells_.emplace(anchors_[s].key, std::make_pair(s, e));
            s = e;
        }
    }

    CellKey KeyOf(const double* p) const {
        if (single_cell_) return CellKey{{0, 0, 0}};
        return CellKey{{Cell(p[0], width_), Cell(p[1], width_), Cell(p[2], width_)}};
    }

    void Candidates(int h, std::vector<int>* out) const {
        double ends[4][3];
        const int count = EntityEnds(Model(), *entities_[static_cast<size_t>(h)], ends);
        for (int e = 0; e < count; ++e) {
            const double* p = ends[e];
            CellKey lo = KeyOf(p), hi = lo;
            if (!single_cell_) {
                for (int a = 0; a < 3; ++a) {
                    lo.c[a] = Cell(p[a] - radius_, width_);
                    hi.c[a] = Cell(p[a] + radius_, width_);
                }
            }
            CellKey key;
            for (key.c[0] = lo.c[0]; key.c[0] <= hi.c[0]; ++key.c[0])
                for (key.c[1] = lo.c[1]; key.c[1] <= hi.c[1]; ++key.c[1])
                    for (key.c[2] = lo.c[2]; key.c[2] <= hi.c[2]; ++key.c[2]) {
                        auto it = cells_.find(key);
                        if (it == cells_.end()) continue;
                        for (size_t a = it->second.first; a < it->second.second; ++a)
                            if (anchors_[a].position > h) out->push_back(anchors_[a].position);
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
    double radius_ = 0.0;
    double width_ = 1.0;
    bool single_cell_ = false;
    struct Anchor {
        CellKey key;
        int position;
    };
    std::vector<const Entity*> entities_;  // null: takes no part
    std::vector<Looks> looks_;
    std::vector<Anchor> anchors_;                                                // by cell
    std::unordered_map<CellKey, std::pair<size_t, size_t>, CellKeyHash> cells_;  // runs of anchors_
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
