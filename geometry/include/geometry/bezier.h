// Decomposition into Bezier pieces and degree elevation.
#ifndef ZANITDI_GEOMETRY_BEZIER_H
#define ZANITDI_GEOMETRY_BEZIER_H

#include <vector>

#include "geometry/bspline.h"

namespace geometry {

// The binomial coefficient C(n, k) for 0 <= k <= n <= kMaxDegree, from
// Pascal's triangle: exact up to n = 56, rounded once per addition above.
double Binomial(int n, int k);

// Decomposition into Bezier pieces (the refinement step of The NURBS Book
// A5.6, done with A5.4): every value of `breaks` (ascending, inside the
// domain) inserted until it occurs at least max(p, 1) times. Afterwards
// each non-empty span is one Bezier piece.
void DecomposeIntoBezier(HomogeneousCurve* c, const std::vector<double>& breaks);
// The knots that DecomposeIntoBezier inserts into a knot vector of degree
// p, for many curves of one knot vector.
std::vector<double> BezierRefinement(const std::vector<double>& knots, int p, const std::vector<double>& breaks);

// Degree elevation of one Bezier piece, the coefficients of The NURBS
// Book A5.9 (C(p, k) C(q - p, j - k) / C(q, j)): p + 1 points of
// `dimension` numbers raised to degree q, p <= q <= kMaxDegree, q + 1
// points into out. The end points stay the end points exactly.
void ElevateBezier(const double* piece, int p, int q, int dimension, double* out);

// The Bezier pieces of a curve whose interior knots all occur at least p
// times (DecomposeIntoBezier), each raised to degree q >= p, appended to
// out: q + 1 points a piece, piece by piece, one for each non-empty span.
void AppendBezierPieces(const HomogeneousCurve& c, int q, std::vector<double>* out);

// Degree elevation to q <= kMaxDegree: the curve decomposed into Bezier pieces, each
// piece raised (ElevateBezier), and the pieces joined again, C0 where they
// met and apart where the curve had a break. Unlike the whole of A5.9 no
// knot is removed afterwards: the result has interior knots of
// multiplicity q (q + 1 at a break).
void ElevateDegree(HomogeneousCurve* c, int q);

}  // namespace geometry

#endif
