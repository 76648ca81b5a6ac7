// Whole-curve operations: reversal and joining end to end.
#ifndef ZANITDI_GEOMETRY_CURVE_OPS_H
#define ZANITDI_GEOMETRY_CURVE_OPS_H

#include <vector>

#include "geometry/bspline.h"

namespace geometry {

// The same curve run the other way: control points in reverse order,
// knots u -> a + b - u over the knot vector's range [a, b].
void Reverse(HomogeneousCurve* c);

// Two ends that lie closer than this, relative to the larger coordinate
// (at least 1), are one point when curves are joined: the rounding of the
// writer that computed both, far below any model's tolerance.
constexpr double kJoinGap = 1e-12;

// Curves of one degree (dimension 4) joined end to end: each curve's
// knots shifted to begin where the previous one ended, its homogeneous
// points scaled so that its first weight meets the previous last one
// (which leaves the curve itself unchanged). Where the ends meet within
// kJoinGap they share a control point (a C0 join, which moves the second
// curve's first point onto the first curve's last by at most the gap);
// where they do not, the join knot is taken degree + 1 times and both
// ends are kept. parts must not be empty.
HomogeneousCurve Join(std::vector<HomogeneousCurve> parts);

}  // namespace geometry

#endif
