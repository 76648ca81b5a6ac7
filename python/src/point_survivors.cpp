// The survivors of a weld: for each removed point, the nearest point that
// stays on its level, found in a k-d tree (nanoflann) of the points that
// stay, copied out once. Points that stay at the very same place are one
// entry of the tree, the lowest index, so that many coincident protected
// points cost one; a tie between different places is settled by a search
// of the tied radius.
#include "point_survivors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <nanoflann.hpp>
#include <unordered_map>
#include <utility>

#include "core/core_services.h"

namespace zanitdi_python {
namespace {

// A point that stays, copied out of the caller's array so that the sort
// and the tree read it in sequence.
struct Place {
    std::int64_t level;
    double xyz[3];
    size_t index;
};

bool SamePlace(const Place& a, const Place& b) {
    return a.level == b.level && a.xyz[0] == b.xyz[0] && a.xyz[1] == b.xyz[1] && a.xyz[2] == b.xyz[2];
}

bool PlaceLess(const Place& a, const Place& b) {
    if (a.level != b.level) return a.level < b.level;
    for (int d = 0; d < 3; ++d)
        if (a.xyz[d] != b.xyz[d]) return a.xyz[d] < b.xyz[d];
    return a.index < b.index;
}

// The kept points of one level, as nanoflann reads them.
struct LevelCloud {
    const Place* places = nullptr;
    size_t size = 0;

    size_t kdtree_get_point_count() const { return size; }
    double kdtree_get_pt(size_t i, size_t d) const { return places[i].xyz[d]; }
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};

using Tree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, LevelCloud>, LevelCloud, 3, size_t>;

struct Level {
    LevelCloud cloud;
    std::unique_ptr<Tree> tree;  // made at the first query
};

}  // namespace

std::vector<std::int64_t> NearestSurvivors(const PointsView& points, const std::int64_t* levels,
                                           const std::vector<std::int64_t>& removed, double tolerance) {
    std::vector<std::int64_t> survivors(removed.size(), -1);
    if (removed.empty()) return survivors;
    auto level = [levels](size_t k) { return levels ? levels[k] : 0; };

    // The points that stay and can be within the Tolerance of another: a
    // coordinate that is not finite makes every distance infinite or NaN.
    std::vector<Place> kept;
    kept.reserve(points.count - removed.size());
    for (size_t k = 0, r = 0; k < points.count; ++k) {
        if (r < removed.size() && static_cast<size_t>(removed[r]) == k) {
            ++r;
            continue;
        }
        Place p{level(k), {points.At(k, 0), points.At(k, 1), points.At(k, 2)}, k};
        if (std::isfinite(p.xyz[0]) && std::isfinite(p.xyz[1]) && std::isfinite(p.xyz[2])) kept.push_back(p);
    }
    // One entry for each place: the lowest index there.
    std::sort(kept.begin(), kept.end(), PlaceLess);
    kept.erase(std::unique(kept.begin(), kept.end(), SamePlace), kept.end());

    std::unordered_map<std::int64_t, Level> by_level;
    for (size_t begin = 0; begin < kept.size();) {
        size_t end = begin + 1;
        while (end < kept.size() && kept[end].level == kept[begin].level) ++end;
        Level& l = by_level[kept[begin].level];
        l.cloud.places = kept.data() + begin;
        l.cloud.size = end - begin;
        begin = end;
    }

    const int dimension = 3;
    std::vector<std::pair<size_t, double>> tied;
    for (size_t r = 0; r < removed.size(); ++r) {
        const size_t k = static_cast<size_t>(removed[r]);
        auto found = by_level.find(level(k));
        if (found == by_level.end()) continue;
        Level& l = found->second;
        if (!l.tree) l.tree = std::make_unique<Tree>(3, l.cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
        const double q[3] = {points.At(k, 0), points.At(k, 1), points.At(k, 2)};
        size_t nearest[2] = {0, 0};
        double d2[2] = {0, 0};
        nanoflann::KNNResultSet<double, size_t> two(2);
        two.init(nearest, d2);
        l.tree->findNeighbors(two, q, nanoflann::SearchParams());
        if (two.size() == 0) continue;
        const Place* best = &l.cloud.places[nearest[0]];
        if (two.size() == 2 && d2[1] == d2[0]) {
            // Two places equally near: the lowest index of all of them.
            tied.clear();
            l.tree->radiusSearch(q, std::nextafter(d2[0], std::numeric_limits<double>::infinity()), tied,
                                 nanoflann::SearchParams());
            for (const auto& t : tied)
                if (t.second == d2[0] && l.cloud.places[t.first].index < best->index)
                    best = &l.cloud.places[t.first];
        }
        if (distd(&dimension, q, best->xyz) <= tolerance) survivors[r] = static_cast<std::int64_t>(best->index);
    }
    return survivors;
}

}  // namespace zanitdi_python
