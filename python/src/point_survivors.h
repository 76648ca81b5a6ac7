// Which point stays in the place of each point that a weld removed.
#ifndef ZANITDI_PYTHON_POINT_SURVIVORS_H
#define ZANITDI_PYTHON_POINT_SURVIVORS_H

#include <cstdint>
#include <vector>

#include "point_weld.h"

namespace zanitdi_python {

// For each removed index (ascending), the nearest point that is not
// removed, of the same level (levels null: all 0), within the Tolerance
// by distd's distance; of equally near points the lowest index; -1 when
// none is within the Tolerance.
std::vector<std::int64_t> NearestSurvivors(const PointsView& points, const std::int64_t* levels,
                                           const std::vector<std::int64_t>& removed, double tolerance);

}  // namespace zanitdi_python

#endif
