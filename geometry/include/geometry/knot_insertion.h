// Knot insertion and refinement: changes of a curve's form that leave the
// curve exactly as it is (in exact arithmetic; each new control point is
// a convex combination of two old ones, so it carries the rounding of one
// such combination).
#ifndef ZANITDI_GEOMETRY_KNOT_INSERTION_H
#define ZANITDI_GEOMETRY_KNOT_INSERTION_H

#include <vector>

#include "geometry/bspline.h"

namespace geometry {

// Knot insertion, The NURBS Book A5.1, one insertion at a time: inserts u
// (within the knot vector's range) `times` times. u goes into the span of
// the last knot at or below it (at most the one after the domain), so
// that inserting the end of an unclamped domain clamps it there.
void InsertKnot(HomogeneousCurve* c, double u, int times = 1);

// Inserts u until it occurs `multiplicity` times (nothing when it already
// does).
void InsertKnotUpTo(HomogeneousCurve* c, double u, int multiplicity);

// Knot refinement, The NURBS Book A5.4: inserts every knot of x
// (ascending, each inside the clamped domain) in one pass.
void RefineKnotVector(HomogeneousCurve* c, const std::vector<double>& x);

// The curve over [a, b] (within its domain, a < b), clamped there: a and
// b inserted up to multiplicity p and what lies outside cut away.
void ExtractSegment(HomogeneousCurve* c, double a, double b);

}  // namespace geometry

#endif
