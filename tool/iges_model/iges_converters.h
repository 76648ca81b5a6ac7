// The converters from IGES entities to exact geometry, one for each
// entity type, in the entity's definition space (the reader applies the
// transformation matrices). Each builds its form with the geometry
// library; false with a reason for geometry that cannot be loaded;
// IgesError (through Params) for malformed parameter data.
#ifndef ZANITDI_IGES_CONVERTERS_H
#define ZANITDI_IGES_CONVERTERS_H

#include <string>
#include <vector>

#include "geometry/bspline.h"
#include "iges_geometry.h"
#include "iges_params.h"

namespace zanitdi_iges {

using geometry::HomogeneousCurve;
using geometry::HomogeneousSurface;

// ---- curves (iges_curve_converters.cpp) ----

// 100: circular arcs and circles, in pieces of at most a quarter turn.
bool CircularArc(const Params& p, HomogeneousCurve* out, std::string* why);
// 104: conic arcs (ellipse, hyperbola, parabola) as rational quadratics.
bool ConicArc(const Params& p, HomogeneousCurve* out, std::string* why);
// 106: the points of copious data (forms 1 to 3), 3 numbers each.
void CopiousData(const Params& p, std::vector<double>* xyz);
// Degree 1 through the points (at least two), knots 0, 1, 2, ...
HomogeneousCurve Polyline(const std::vector<double>& xyz);
// 110: the line from a to b as Polyline makes it: degree 1, knots 0, 0,
// 1, 1, weights 1. Into *c, whose arrays keep what room they have.
void LineInto(const double a[3], const double b[3], BSplineCurve* c);
// 112: each segment's cubics as a Bezier segment, joined at the
// breakpoints.
bool ParametricSpline(const Params& p, HomogeneousCurve* out, std::string* why);
// 126: as written, cut to its parameter range.
bool BSplineCurveOf(const Params& p, HomogeneousCurve* out, std::string* why);
// 102: the constituent curves brought to one degree and joined end to
// end (parts not empty).
HomogeneousCurve CompositeOf(std::vector<HomogeneousCurve> parts);

// Shared by the B-spline converters: whether every weight is positive
// and finite; and the domain [a, b] that a parameter range cuts from the
// knot domain (the range where it lies within the domain and is not
// empty, else the whole domain).
bool PositiveWeights(const std::vector<double>& w);
void ParameterRange(const HomogeneousCurve& c, double v0, double v1, bool given, double* a, double* b);

// ---- surfaces (iges_surface_converters.cpp) ----

// 128: as written, cut to its parameter ranges.
bool BSplineSurfaceOf(const Params& p, HomogeneousSurface* out, std::string* why);
// 108: the plane's coefficients A, B, C, D normalised (no B-spline form).
bool PlaneOf(const Params& p, std::vector<double>* plane, std::string* why);
// 118: a ruled surface between rails a and b (b reversed first when
// asked). Form 1 with rails whose weights agree up to one factor is a
// B-spline surface; otherwise (form 0, ruled by equal relative arc
// length, or weights that differ) defined geometry with the two rails as
// parts.
void RuledSurface(const BSplineCurve& a, const BSplineCurve& b, bool reverse, int form, Geometry* out);
// 120: the generatrix turned about the axis (a line) from angle start to
// end: the generatrix times the rational arc of the rotation.
bool RevolutionSurface(const BSplineCurve& axis, const BSplineCurve& generatrix, double start, double end,
                       BSplineSurface* out, std::string* why);
// 122: the directrix swept along the vector from its first point to
// `end`, degree 1 across.
void TabulatedCylinder(const BSplineCurve& directrix, const double end[3], BSplineSurface* out);
// The boundary of a surface as four curves: v = 0, u = 1, v = 1, u = 0
// (the outer boundary of a trimmed surface that gives none).
std::vector<BSplineCurve> Perimeter(const BSplineSurface& s);

}  // namespace zanitdi_iges

#endif
