// B-spline basis functions.
#ifndef ZANITDI_GEOMETRY_BASIS_H
#define ZANITDI_GEOMETRY_BASIS_H

namespace geometry {

// Basis functions, The NURBS Book A2.2: the p + 1 basis functions of
// degree p that are not zero in span i of the knot vector t (FindSpan),
// N[i - p] .. N[i] at x, into n[0 .. p], for p <= kMaxDegree. They are
// non-negative and sum to 1 inside the domain. A zero denominator (an
// empty span) gives a zero term rather than a NaN.
void BasisFunctions(const double* t, int i, int p, double x, double* n);

}  // namespace geometry

#endif
