// The transformation matrix entity (124) applied to geometry: x' = R x +
// T on control points, which keeps every B-spline form exact, and on a
// plane's coefficients.
#ifndef ZANITDI_IGES_TRANSFORMS_H
#define ZANITDI_IGES_TRANSFORMS_H

#include <vector>

#include "iges_geometry.h"

namespace zanitdi_iges {

// Each point of xyz (3 numbers each) under the matrix.
void Apply(const Matrix& t, std::vector<double>* xyz);
bool IsIdentity(const Matrix& t);
// outer after inner.
Matrix Compose(const Matrix& outer, const Matrix& inner);

// A plane n . x = d (n of unit length) under x' = R x + T: (R^-T n) . x'
// = d + (R^-T n) . T, normalised again. False for a matrix that cannot be
// inverted.
bool PlaneUnder(const Matrix& t, std::vector<double>* plane);

// A normal component at most this far from 0 counts as 0 when the sign
// of a plane is chosen: the rounding of normalising a written normal,
// which may leave -1e-17 where the writer meant 0. Only the sign choice
// reads it; no coefficient changes.
constexpr double kNormalZero = 1e-15;

// The plane's sign chosen so that the first normal component that is not
// 0 (beyond kNormalZero) is positive.
void CanonicalSign(std::vector<double>* plane);

// Whether every number of the geometry is finite.
bool Finite(const Geometry& g);

}  // namespace zanitdi_iges

#endif
