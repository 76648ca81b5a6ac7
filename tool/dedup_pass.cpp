// Rounds of duplicate removal, and the survivor of each removed entity.
//
// Curves and surfaces: the core's grouping (zmdb_group_heads) over every
// loaded entity of the class list, removed ones included, puts each
// removed entity with the entities it coincides with; its survivor is the
// first live entity of its group (the head first) that the core proves
// coincident with it. Points: the nearest kept point of the same level and
// visual values, found in a k-d tree (nanoflann).
#include "dedup_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <nanoflann.hpp>
#include <vector>

#include "iges_entity_map.h"
#include "iges_references.h"
#include "zanitcore_model.h"
#include "zanitdi.h"

namespace zanitdi_tool {
namespace {

using zanitdi_iges::LoadedEntity;

constexpr int kSamples = 32;

double Distance(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The largest distance between two curves at equal parameters, the second
// taken in the direction that fits better. eval(k, u, xyz) evaluates curve
// k (0 or 1); false when it cannot.
template <class Eval>
bool CurveDistance(Eval eval, double* out) {
    double same = 0, reversed = 0;
    for (int i = 0; i <= kSamples; ++i) {
        const double u = static_cast<double>(i) / kSamples;
        double a[3], b[3], c[3];
        if (!eval(0, u, a) || !eval(1, u, b) || !eval(1, 1 - u, c)) return false;
        same = std::fmax(same, Distance(a, b));
        reversed = std::fmax(reversed, Distance(a, c));
    }
    *out = std::fmin(same, reversed);
    return true;
}

// The largest distance between two entities' geometry as the grouping
// pairs it: curves in either direction, surfaces under the flips and
// transposes of their parameters; 0 for geometry that is not a B-spline
// (then the parts, where they can be evaluated).
double PairDistance(int a, int b, bool surface) {
    double d = 0;
    if (!surface) {
        if (CurveDistance(
                [&](int k, double u, double* xyz) { return zmdb_evaluate(k == 0 ? a : b, u, 0, xyz) == 0; }, &d))
            return d;
    } else {
        const int grid = 8;
        double best = HUGE_VAL;
        bool any = false;
        for (int variant = 0; variant < 8; ++variant) {
            double worst = 0;
            bool ok = true;
            for (int i = 0; i <= grid && ok; ++i) {
                for (int j = 0; j <= grid && ok; ++j) {
                    double u = static_cast<double>(i) / grid, v = static_cast<double>(j) / grid;
                    double bu = variant & 1 ? 1 - u : u, bv = variant & 2 ? 1 - v : v;
                    if (variant & 4) std::swap(bu, bv);
                    double p[3], q[3];
                    ok = zmdb_evaluate(a, u, v, p) == 0 && zmdb_evaluate(b, bu, bv, q) == 0;
                    if (ok) worst = std::fmax(worst, Distance(p, q));
                }
            }
            if (ok) {
                best = std::fmin(best, worst);
                any = true;
            }
        }
        if (any) d = best;
    }
    const int parts = zmdb_part_count(a);
    if (parts < 0 || parts != zmdb_part_count(b)) return d;
    for (int k = 0; k < parts; ++k) {
        double pd = 0;
        if (CurveDistance([&](int which, double u,
                              double* xyz) { return zmdb_evaluate_part(which == 0 ? a : b, k, u, xyz) == 0; },
                          &pd))
            d = std::fmax(d, pd);
    }
    return d;
}

bool SameKey(const LoadedEntity& a, const LoadedEntity& b, bool with_level) {
    return (!with_level || a.level == b.level) && std::equal(a.visual, a.visual + 4, b.visual);
}

// Survivors of the removed curves (or surfaces) among `removed`
// (positions in load.entities): survivor[position] = position of the
// survivor.
void GroupSurvivors(const std::vector<LoadedEntity>& entities, const std::vector<size_t>& removed, bool surfaces,
                    std::vector<int>* survivor) {
    std::vector<int> ids;
    std::vector<size_t> where;
    bool any = false;
    for (size_t k = 0; k < entities.size(); ++k) {
        const int c = entities[k].geometry_class;
        if (surfaces ? !zanitdi_iges::IsSurfaceClass(c) : !zanitdi_iges::IsCurveClass(c)) continue;
        ids.push_back(entities[k].model_id);
        where.push_back(k);
    }
    for (size_t k : removed) {
        const int c = entities[k].geometry_class;
        any = any || (surfaces ? zanitdi_iges::IsSurfaceClass(c) : zanitdi_iges::IsCurveClass(c));
    }
    if (!any || ids.size() < 2) return;
    std::vector<int> heads(ids.size());
    if (zmdb_group_heads(ids.data(), static_cast<int>(ids.size()), heads.data()) != 0) return;
    // Members of each group, in id order (ids ascend already).
    std::map<int, std::vector<size_t>> groups;
    std::vector<int> head_of(entities.size(), 0);
    for (size_t k = 0; k < ids.size(); ++k) {
        groups[heads[k]].push_back(where[k]);
        head_of[where[k]] = heads[k];
    }
    for (size_t k : removed) {
        const int c = entities[k].geometry_class;
        if (surfaces ? !zanitdi_iges::IsSurfaceClass(c) : !zanitdi_iges::IsCurveClass(c)) continue;
        const std::vector<size_t>& members = groups[head_of[k]];
        for (size_t m : members) {
            if (m == k || !zmdb_is_live(entities[m].model_id)) continue;
            if (!SameKey(entities[k], entities[m], !surfaces)) continue;
            if (zmdb_coincide(entities[k].model_id, entities[m].model_id) != 1) continue;
            (*survivor)[k] = static_cast<int>(m);
            break;
        }
    }
}

struct Cloud {
    std::vector<double> xyz;
    std::vector<size_t> position;
    size_t kdtree_get_point_count() const { return position.size(); }
    double kdtree_get_pt(size_t i, size_t d) const { return xyz[3 * i + d]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};
using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3>;

// Survivors of the removed points: the nearest live point of the same
// level and visual values; distance[position] the distance to it.
void PointSurvivors(const std::vector<LoadedEntity>& entities, const std::vector<size_t>& removed,
                    std::vector<int>* survivor, std::vector<double>* distance) {
    using Key = std::array<int, 5>;
    auto key = [&](const LoadedEntity& e) {
        return Key{e.level, e.visual[0], e.visual[1], e.visual[2], e.visual[3]};
    };
    std::map<Key, Cloud> kept;
    bool any = false;
    for (size_t k : removed) any = any || zanitdi_iges::IsPointClass(entities[k].geometry_class);
    if (!any) return;
    for (size_t k = 0; k < entities.size(); ++k) {
        const LoadedEntity& e = entities[k];
        if (!zanitdi_iges::IsPointClass(e.geometry_class) || !zmdb_is_live(e.model_id)) continue;
        double xyz[3];
        if (zmdb_get_points(e.model_id, xyz, 1) != 1) continue;
        Cloud& c = kept[key(e)];
        c.xyz.insert(c.xyz.end(), xyz, xyz + 3);
        c.position.push_back(k);
    }
    std::map<Key, std::unique_ptr<Tree>> trees;
    for (size_t k : removed) {
        const LoadedEntity& e = entities[k];
        if (!zanitdi_iges::IsPointClass(e.geometry_class)) continue;
        auto c = kept.find(key(e));
        if (c == kept.end() || c->second.position.empty()) continue;
        std::unique_ptr<Tree>& tree = trees[key(e)];
        if (!tree) tree = std::make_unique<Tree>(3, c->second, nanoflann::KDTreeSingleIndexAdaptorParams(16));
        double q[3];
        if (zmdb_get_points(e.model_id, q, 1) != 1) continue;
        size_t nearest = 0;
        double d2 = 0;
        nanoflann::KNNResultSet<double> result(1);
        result.init(&nearest, &d2);
        tree->findNeighbors(result, q, nanoflann::SearchParams());
        (*survivor)[k] = static_cast<int>(c->second.position[nearest]);
        (*distance)[k] = std::sqrt(d2);
    }
}

}  // namespace

void RemoveDuplicates(const zanitdi_iges::IgesDocument& doc, DedupRun* run) {
    const std::vector<LoadedEntity>& entities = run->load.entities;
    const size_t count = doc.directory().size();
    std::vector<int> position(count, -1);  // directory index -> position in entities
    for (size_t k = 0; k < entities.size(); ++k)
        position[static_cast<size_t>(entities[k].de_number - 1) / 2] = static_cast<int>(k);
    std::vector<int> refs = run->load.referenced;
    refs.resize(count, 0);
    std::vector<char> gone(count, 0), keep(count, 0);
    std::vector<int> survivor(entities.size(), -1);
    std::vector<double> distance(entities.size(), 0.0);
    std::vector<size_t> removed;  // positions, all rounds
    std::vector<std::pair<size_t, size_t>>
        nulled;  // directory index, index of the removed entity it belonged to
    zanitdi_iges::ParameterData params;
    std::vector<size_t> targets;

    int rounds = 0;  // rounds that removed something
    for (;; ++rounds) {
        di_deldup();
        std::vector<size_t> fresh;
        for (size_t k = 0; k < entities.size(); ++k) {
            const size_t index = static_cast<size_t>(entities[k].de_number - 1) / 2;
            if (!gone[index] && !zmdb_is_live(entities[k].model_id)) {
                fresh.push_back(k);
                gone[index] = 1;
            }
        }
        if (fresh.empty()) break;
        removed.insert(removed.end(), fresh.begin(), fresh.end());
        GroupSurvivors(entities, fresh, false, &survivor);
        GroupSurvivors(entities, fresh, true, &survivor);
        PointSurvivors(entities, fresh, &survivor, &distance);
        for (size_t k : fresh)
            if (survivor[k] >= 0)
                keep[static_cast<size_t>(entities[static_cast<size_t>(survivor[k])].de_number - 1) / 2] = 1;

        // What the removed entities pointed at has lost a pointer; parts
        // of their geometry that nothing else points at go with them.
        std::vector<size_t> work;
        for (size_t k : fresh) {
            const size_t index = static_cast<size_t>(entities[k].de_number - 1) / 2;
            work.push_back(index);
        }
        while (!work.empty()) {
            const size_t index = work.back();
            work.pop_back();
            doc.Parameters(index, &params);
            zanitdi_iges::ReferenceTargets(doc, index, params, &targets);
            for (size_t t : targets) {
                if (refs[t] > 0) --refs[t];
                if (position[t] >= 0 && !gone[t])
                    zmdb_set_attribute(entities[static_cast<size_t>(position[t])].model_id,
                                       zanitdi_iges::kAttributeReferenced, refs[t]);
            }
            for (size_t c : zanitdi_iges::SubordinateTargets(doc, index, params)) {
                if (gone[c] || keep[c] || refs[c] != 0) continue;
                gone[c] = 1;
                nulled.push_back({c, index});
                if (position[c] >= 0) zmdb_set_live(entities[static_cast<size_t>(position[c])].model_id, 0);
                work.push_back(c);
            }
        }
    }

    // A survivor that a later round removed hands on its own survivor.
    for (size_t k : removed) {
        if (zanitdi_iges::IsPointClass(entities[k].geometry_class)) continue;
        int s = survivor[k];
        for (int hops = 0; s >= 0 && !zmdb_is_live(entities[static_cast<size_t>(s)].model_id) && hops < 64;
             ++hops)
            s = survivor[static_cast<size_t>(s)];
        survivor[k] = s >= 0 && zmdb_is_live(entities[static_cast<size_t>(s)].model_id) ? s : -1;
    }
    // Points: the nearest point that stays at the end (after one round
    // the survivors found in it still stay).
    if (rounds > 1) PointSurvivors(entities, removed, &survivor, &distance);

    std::sort(removed.begin(), removed.end());
    run->removed.clear();
    run->duplicates.clear();
    for (size_t k : removed) {
        const LoadedEntity& e = entities[k];
        run->removed.push_back(e);
        Duplicate d;
        if (survivor[k] >= 0) {
            const LoadedEntity& s = entities[static_cast<size_t>(survivor[k])];
            d.survivor_de = s.de_number;
            d.across_types = s.iges_type != e.iges_type;
            d.distance = zanitdi_iges::IsPointClass(e.geometry_class)
                             ? distance[k]
                             : PairDistance(e.model_id, s.model_id,
                                            zanitdi_iges::IsSurfaceClass(e.geometry_class));
        }
        run->duplicates.push_back(d);
    }
    std::sort(nulled.begin(), nulled.end());
    run->subordinates.clear();
    for (const auto& n : nulled) {
        const zanitdi_iges::DirectoryEntry& e = doc.directory()[n.first];
        run->subordinates.push_back({e.de_number, e.type, e.form, e.level, doc.directory()[n.second].de_number});
    }
}

}  // namespace zanitdi_tool
