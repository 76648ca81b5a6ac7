// Whole-curve operations: reversal, joining end to end, and making two
// curves compatible (one degree, one knot vector).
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

// A knot of one curve within this distance of a knot of the other is
// not inserted there: it would make a span shorter than the rounding of
// the writer that computed both. No point moves; the two knot vectors
// then differ in that knot, which the caller sees (a ruled surface whose
// rails still differ stays without a B-spline form).
constexpr double kKnotSnap = 1e-12;

// Inserts into each of two curves of one degree and domain [0, 1] the
// knots of the other, with their multiplicities, except those within
// kKnotSnap of one it has (the knot step of making curves compatible,
// The NURBS Book 8.4).
void MakeKnotsCompatible(HomogeneousCurve* a, HomogeneousCurve* b);

}  // namespace geometry

#endif
