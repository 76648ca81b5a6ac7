// The weld: a model of the points, the library's pass, what it deleted.
#include "point_weld.h"

#include <climits>
#include <stdexcept>
#include <vector>

#include "model_lock.h"
#include "zanitcore_model.h"
#include "zanitdi.h"

namespace zanitdi_python {
namespace {

// The attributes the point pass reads: two points are duplicates only on
// the same level (4); a point with attribute 15 or 17 set is never chosen.
constexpr int kAttributeLevel = 4;
constexpr int kAttributeKeep = 17;

}  // namespace

WeldResult WeldPoints(const WeldInput& input) {
    const PointsView& points = input.points;
    // Ids are positive ints, and the driver counts up to the highest.
    if (points.count >= static_cast<size_t>(INT_MAX))
        throw std::invalid_argument("at most " + std::to_string(INT_MAX - 1) + " points can be welded at once");
    WeldResult result;
    if (points.count < 2) return result;
    {
        ModelSession session;
        zmdb_set_tolerance(input.tolerance);
        for (size_t k = 0; k < points.count; ++k) {
            const int id = zmdb_add_point(points.At(k, 0), points.At(k, 1), points.At(k, 2));
            if (id != static_cast<int>(k) + 1) throw std::runtime_error("the model database refused a point");
            if (input.levels && input.levels[k] != 0)
                zmdb_set_attribute(id, kAttributeLevel, static_cast<int>(input.levels[k]));
            if (input.protected_mask && input.protected_mask[k]) zmdb_set_attribute(id, kAttributeKeep, 1);
        }
        di_deldup();
        for (size_t k = 0; k < points.count; ++k)
            if (!zmdb_is_live(static_cast<int>(k) + 1)) result.removed.push_back(static_cast<std::int64_t>(k));
        // The model names each removed point's nearest partner that stays.
        if (input.survivors && !result.removed.empty()) {
            std::vector<int> ids(result.removed.size()), found(result.removed.size(), 0);
            for (size_t r = 0; r < ids.size(); ++r) ids[r] = static_cast<int>(result.removed[r]) + 1;
            if (zmdb_survivors(ids.data(), static_cast<int>(ids.size()), found.data(), nullptr) != 0)
                throw std::runtime_error("the model database could not name the survivors");
            result.survivors.reserve(found.size());
            for (int s : found) result.survivors.push_back(s > 0 ? static_cast<std::int64_t>(s) - 1 : -1);
        }
    }
    return result;
}

}  // namespace zanitdi_python
