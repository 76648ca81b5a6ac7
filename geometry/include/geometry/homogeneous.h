// Rational control points in homogeneous form and back: (x, y, z) with
// weight w is (w x, w y, w z, w). Every exact change of a rational form
// (knot insertion, Bezier decomposition, degree elevation) works on the
// homogeneous points.
#ifndef ZANITDI_GEOMETRY_HOMOGENEOUS_H
#define ZANITDI_GEOMETRY_HOMOGENEOUS_H

#include <cstddef>
#include <vector>

#include "geometry/bspline.h"

namespace geometry {

// Points xyz (3 numbers each) with their weights w into *h (4 each).
void ToHomogeneous(const std::vector<double>& xyz, const std::vector<double>& w, std::vector<double>* h);
// The first n homogeneous points of h back into points and weights.
void FromHomogeneous(const std::vector<double>& h, size_t n, std::vector<double>* xyz, std::vector<double>* w);

HomogeneousCurve ToHomogeneous(const Curve& c);
HomogeneousCurve ToHomogeneous(int degree, std::vector<double> knots, const std::vector<double>& xyz,
                               const std::vector<double>& w);
// Into *c, whose arrays keep what room they have.
void FromHomogeneous(const HomogeneousCurve& h, Curve* c);
Curve FromHomogeneous(const HomogeneousCurve& h);
Surface FromHomogeneous(const HomogeneousSurface& h);

// A surface as a curve along v (control point j is row j, all i) or along
// u (control point i is column i, all j), and back.
HomogeneousCurve AlongV(const HomogeneousSurface& s);
void FromAlongV(const HomogeneousCurve& c, HomogeneousSurface* s);
HomogeneousCurve AlongU(const HomogeneousSurface& s);
void FromAlongU(const HomogeneousCurve& c, HomogeneousSurface* s);

}  // namespace geometry

#endif
