// Evaluation of curves and surfaces.
#ifndef ZANITDI_GEOMETRY_EVALUATE_H
#define ZANITDI_GEOMETRY_EVALUATE_H

#include <cstddef>

#include "geometry/bspline.h"

namespace geometry {

// de Boor's algorithm (The NURBS Book 5.3): the point at x inside the
// knot domain of a curve of degree p with n homogeneous control points (4
// doubles each, `stride` doubles apart); writes 4 doubles. The repeated
// convex combinations keep every intermediate within the hull of the
// control points.
void DeBoor(const double* t, int n, int p, const double* h, size_t stride, double x, double out[4]);

// de Boor's algorithm in place on the p + 1 homogeneous points d (4
// doubles each) of span i of t (FindSpan) at x: the point is left in the
// last of them, d[4p .. 4p+3]. For callers that gather a span's points
// themselves, in whatever order they read the form.
void DeBoorSpan(const double* t, int p, int i, double x, double* d);

// The point of a homogeneous curve at x in its knot domain (dimension
// numbers; a rational curve in space gives w x, w y, w z, w).
void CurvePoint(const HomogeneousCurve& c, double x, double* out);

// The point of a form at (u, v) in its knot domain, projected out of
// homogeneous space: the rows that the v span needs are evaluated along u
// with DeBoor, then the column along v.
void FormPoint(const FormView& f, double u, double v, double xyz[3]);

}  // namespace geometry

#endif
