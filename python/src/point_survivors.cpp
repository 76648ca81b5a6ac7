// The survivors of a weld: for each removed point, the nearest point that
// stays on its level, found in a k-d tree (nanoflann) of the points that
// stay. Points that stay at the very same place are one entry of the tree,
// the lowest index, so that many coincident protected points cost one; a
// tie between different places is settled by a search of the tied radius.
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

// The kept points of one level, as nanoflann reads them: entries
// [begin, end) of the sorted index list.
struct LevelCloud {
    const PointsView* points = nullptr;
    const size_t* index = nullptr;
    size_t size = 0;

    size_t kdtree_get_point_count() const { return size; }
    double kdtree_get_pt(size_t i, size_t d) const { return points->At(index[i], static_cast<int>(d)); }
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

bool Finite(const PointsView& points, size_t k) {
    return std::isfinite(points.At(k, 0)) && std::isfinite(points.At(k, 1)) && std::isfinite(points.At(k, 2));
}

}  // namespace

std::vector<std::int64_t> NearestSurvivors(const PointsView& points, const std::int64_t* levels,
                                           const std::vector<std::int64_t>& removed, double tolerance) {
    std::vector<std::int64_t> survivors(removed.size(), -1);
    if (removed.empty()) return survivors;
    auto level = [levels](size_t k) { return levels ? levels[k] : 0; };

    // The points that stay and can be within the Tolerance of another: a
    // coordinate that is not finite makes every distance infinite or NaN.
    std::vector<char> gone(points.count, 0);
    for (std::int64_t r : removed) gone[static_cast<size_t>(r)] = 1;
    std::vector<size_t> kept;
    for (size_t k = 0; k < points.count; ++k)
        if (!gone[k] && Finite(points, k)) kept.push_back(k);
    gone = std::vector<char>();
    auto place_less = [&](size_t a, size_t b) {
        if (level(a) != level(b)) return level(a) < level(b);
        for (int d = 0; d < 3; ++d)
            if (points.At(a, d) != points.At(b, d)) return points.At(a, d) < points.At(b, d);
        return false;
    };
    std::sort(kept.begin(), kept.end(),
              [&](size_t a, size_t b) { return place_less(a, b) || (!place_less(b, a) && a < b); });
    // One entry for each place: the lowest index there.
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [&](size_t a, size_t b) { return !place_less(a, b) && !place_less(b, a); }),
               kept.end());

    std::unordered_map<std::int64_t, Level> by_level;
    for (size_t begin = 0; begin < kept.size();) {
        size_t end = begin + 1;
        while (end < kept.size() && level(kept[end]) == level(kept[begin])) ++end;
        Level& l = by_level[level(kept[begin])];
        l.cloud.points = &points;
        l.cloud.index = kept.data() + begin;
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
        size_t best = l.cloud.index[nearest[0]];
        if (two.size() == 2 && d2[1] == d2[0]) {
            // Two places equally near: the lowest index of all of them.
            tied.clear();
            l.tree->radiusSearch(q, std::nextafter(d2[0], std::numeric_limits<double>::infinity()), tied,
                                 nanoflann::SearchParams());
            for (const auto& t : tied)
                if (t.second == d2[0]) best = std::min(best, l.cloud.index[t.first]);
        }
        const double p[3] = {points.At(best, 0), points.At(best, 1), points.At(best, 2)};
        if (distd(&dimension, q, p) <= tolerance) survivors[r] = static_cast<std::int64_t>(best);
    }
    return survivors;
}

}  // namespace zanitdi_python
