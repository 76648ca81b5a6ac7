// IGES curves as exact B-splines: lines and polylines of degree 1;
// circular and conic arcs as rational quadratics (circle and ellipse in
// pieces of at most a quarter turn); parametric splines as cubic Bezier
// segments joined at their breakpoints; B-splines as written, cut to
// their parameter range; composite curves as their constituents brought
// to one degree and joined end to end.
#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/bezier.h"
#include "geometry/conics.h"
#include "geometry/curve_ops.h"
#include "geometry/homogeneous.h"
#include "geometry/knot_insertion.h"
#include "geometry/knot_vector.h"
#include "geometry/limits.h"
#include "iges_converters.h"

namespace zanitdi_iges {

namespace {

void Push(std::vector<double>* xyz, double x, double y, double z) {
    xyz->push_back(x);
    xyz->push_back(y);
    xyz->push_back(z);
}

bool Fails(const char* reason, std::string* why) {
    if (!reason) return false;
    *why = reason;
    return true;
}

}  // namespace

bool CircularArc(const Params& p, HomogeneousCurve* out, std::string* why) {
    const double zt = p.Real(1);
    const double centre[2] = {p.Real(2), p.Real(3)};
    const double start[2] = {p.Real(4), p.Real(5)}, end[2] = {p.Real(6), p.Real(7)};
    return !Fails(geometry::CircularArc(centre, start, end, zt, out), why);
}

bool ConicArc(const Params& p, HomogeneousCurve* out, std::string* why) {
    const double coefficients[6] = {p.Real(1), p.Real(2), p.Real(3), p.Real(4), p.Real(5), p.Real(6)};
    const double zt = p.Real(7);
    const double start[2] = {p.Real(8), p.Real(9)}, end[2] = {p.Real(10), p.Real(11)};
    return !Fails(geometry::ConicArc(coefficients, zt, start, end, out), why);
}

void CopiousData(const Params& p, std::vector<double>* xyz) {
    long long ip = p.Int(1);
    if (ip < 1 || ip > 3) p.Fail("copious data interpretation flag " + std::to_string(ip) + " is not 1, 2 or 3");
    const long long stride = ip == 1 ? 2 : ip == 2 ? 3 : 6;
    const size_t first = ip == 1 ? 4 : 3;
    long long n = p.Count(2, stride, first - 1, "point");
    double zt = ip == 1 ? p.Real(3) : 0.0;
    xyz->reserve(static_cast<size_t>(3 * n));
    for (long long k = 0; k < n; ++k) {
        size_t at = first + static_cast<size_t>(k * stride);
        Push(xyz, p.Real(at), p.Real(at + 1), ip == 1 ? zt : p.Real(at + 2));
    }
}

HomogeneousCurve Polyline(const std::vector<double>& xyz) {
    const size_t n = xyz.size() / 3;
    std::vector<double> inner;
    for (size_t k = 1; k + 1 < n; ++k) inner.push_back(static_cast<double>(k));
    return geometry::ToHomogeneous(1, geometry::ClampedKnots(1, inner, 0.0, static_cast<double>(n - 1)), xyz,
                                   std::vector<double>(n, 1.0));
}

void LineInto(const double a[3], const double b[3], BSplineCurve* c) {
    c->degree = 1;
    c->knots.assign({0.0, 0.0, 1.0, 1.0});
    c->weights.assign(2, 1.0);
    c->xyz.assign({a[0], a[1], a[2], b[0], b[1], b[2]});
}

// Each segment's cubics, in powers of s = t - T(i) over [0, h], as a
// Bezier segment over [T(i), T(i+1)] (the power basis to Bernstein form);
// the segments joined at the breakpoints with knots of multiplicity 3.
bool ParametricSpline(const Params& p, HomogeneousCurve* out, std::string* why) {
    // CTYPE, H, NDIM, N, T(1..N+1), 12 coefficients per segment.
    long long n = p.Count(4, 13, 5, "segment");
    if (n < 1) p.Fail("parametric spline without segments");
    const size_t coef0 = 5 + static_cast<size_t>(n) + 1;
    std::vector<HomogeneousCurve> segments;
    for (size_t seg = 0; seg < static_cast<size_t>(n); ++seg) {
        const double t0 = p.Real(5 + seg), t1 = p.Real(5 + seg + 1), h = t1 - t0;
        if (!(h > 0.0)) {
            *why = "parametric spline whose breakpoints do not increase";
            return false;
        }
        std::vector<double> xyz(12);
        for (size_t axis = 0; axis < 3; ++axis) {
            const size_t at = coef0 + 12 * seg + 4 * axis;
            const double a = p.Real(at), b = p.Real(at + 1) * h, c = p.Real(at + 2) * h * h,
                         d = p.Real(at + 3) * h * h * h;
            xyz[axis] = a;
            xyz[3 + axis] = a + b / 3;
            xyz[6 + axis] = a + 2 * b / 3 + c / 3;
            xyz[9 + axis] = a + b + c + d;
        }
        segments.push_back(
            geometry::ToHomogeneous(3, geometry::ClampedKnots(3, {}, t0, t1), xyz, std::vector<double>(4, 1.0)));
    }
    *out = geometry::Join(std::move(segments));
    return true;
}

bool PositiveWeights(const std::vector<double>& w) {
    for (double x : w)
        if (!(x > 0.0) || !std::isfinite(x)) return false;
    return true;
}

void ParameterRange(const HomogeneousCurve& c, double v0, double v1, bool given, double* a, double* b) {
    *a = geometry::DomainStart(c);
    *b = geometry::DomainEnd(c);
    if (!given) return;
    double lo = std::fmax(v0, *a), hi = std::fmin(v1, *b);
    if (lo < hi) {
        *a = lo;
        *b = hi;
    }
}

bool BSplineCurveOf(const Params& p, HomogeneousCurve* out, std::string* why) {
    // K, M, PROP1-4, K+M+2 knots, K+1 weights, K+1 control points, V(0), V(1).
    long long k = p.Int(1), m = p.Int(2);
    if (k < 0 || m < 0) p.Fail("negative B-spline index or degree");
    long long room = static_cast<long long>(p.size());
    if (k >= room || m >= room || 6 + (k + m + 2) + 4 * (k + 1) > room)
        p.Fail("B-spline counts (K " + std::to_string(k) + ", M " + std::to_string(m) +
               ") exceed the parameter data (" + std::to_string(room) + " parameters)");
    if (m > geometry::kMaxDegree) {
        *why = "B-spline of degree above " + std::to_string(geometry::kMaxDegree);
        return false;
    }
    if (m < 1 || k < m) {
        *why = "B-spline curve of degree " + std::to_string(m) + " with " + std::to_string(k + 1) +
               " control points";
        return false;
    }
    size_t at = 7;
    std::vector<double> U, w, xyz;
    for (long long i = 0; i < k + m + 2; ++i) U.push_back(p.Real(at++));
    for (long long i = 0; i <= k; ++i) w.push_back(p.Real(at++));
    for (long long i = 0; i < 3 * (k + 1); ++i) xyz.push_back(p.Real(at++));
    const bool range = static_cast<long long>(at) + 1 <= room;
    const double v0 = p.Real(at), v1 = p.Real(at + 1);
    if (!geometry::NonDecreasing(U)) return why->assign("B-spline knots that decrease"), false;
    if (!PositiveWeights(w)) return why->assign("B-spline weight that is not positive"), false;
    HomogeneousCurve c = geometry::ToHomogeneous(static_cast<int>(m), U, xyz, w);
    if (!(geometry::DomainStart(c) < geometry::DomainEnd(c)))
        return why->assign("B-spline of an empty knot domain"), false;
    double a, b;
    ParameterRange(c, v0, v1, range, &a, &b);
    geometry::ExtractSegment(&c, a, b);
    if (!geometry::RunsAtMost(c.knots, c.degree + 1))
        return why->assign("B-spline knot taken more than degree + 1 times"), false;
    *out = std::move(c);
    return true;
}

HomogeneousCurve CompositeOf(std::vector<HomogeneousCurve> parts) {
    int degree = 1;
    for (const HomogeneousCurve& part : parts) degree = std::max(degree, part.degree);
    for (HomogeneousCurve& part : parts) geometry::ElevateDegree(&part, degree);
    return geometry::Join(std::move(parts));
}

}  // namespace zanitdi_iges
