// IGES surfaces as exact B-splines: B-spline surfaces as written, cut to
// their parameter ranges; ruled surfaces (form 1) between rails brought
// to one degree and knot vector; surfaces of revolution as the generatrix
// times the rational arc of the rotation; tabulated cylinders as the
// directrix times a degree-1 sweep. Planes and ruled surfaces of form 0
// have no such form: they keep defining numbers and part curves.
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

constexpr double kPi = 3.14159265358979323846;

// The rails of a ruled surface share one row of weights when theirs
// agree, after one common factor, within this relative amount: the second
// rail then takes the first's weights, which moves its interior points by
// up to about this fraction of its extent.
constexpr double kRailWeightAgreement = 1e-12;

// A surface of revolution may turn by 2 pi and this much more (the
// rounding of angles that a writer computed); it turns by at most 2 pi.
constexpr double kTurnSlack = 1e-9;

bool CheckedBSplineSurface(const Params& p, long long* k1, long long* k2, long long* m1, long long* m2,
                           std::string* why) {
    *k1 = p.Int(1), *k2 = p.Int(2), *m1 = p.Int(3), *m2 = p.Int(4);
    if (*k1 < 0 || *k2 < 0 || *m1 < 0 || *m2 < 0) p.Fail("negative B-spline index or degree");
    long long room = static_cast<long long>(p.size());
    if (*k1 >= room || *k2 >= room || *m1 >= room || *m2 >= room || (*k1 + 1) * (*k2 + 1) > room)
        p.Fail("B-spline counts exceed the parameter data (" + std::to_string(room) + " parameters)");
    long long knots = (*k1 + *m1 + 2) + (*k2 + *m2 + 2);
    long long net = (*k1 + 1) * (*k2 + 1);
    if (9 + knots + 4 * net > room)
        p.Fail("B-spline counts (K1 " + std::to_string(*k1) + ", K2 " + std::to_string(*k2) +
               ") exceed the parameter data (" + std::to_string(room) + " parameters)");
    if (*m1 > geometry::kMaxDegree || *m2 > geometry::kMaxDegree) {
        *why = "B-spline of degree above " + std::to_string(geometry::kMaxDegree);
        return false;
    }
    if (*m1 < 1 || *m2 < 1 || *k1 < *m1 || *k2 < *m2) {
        *why = "B-spline surface of degree " + std::to_string(*m1) + " x " + std::to_string(*m2) + " with " +
               std::to_string(*k1 + 1) + " x " + std::to_string(*k2 + 1) + " control points";
        return false;
    }
    return true;
}

}  // namespace

bool BSplineSurfaceOf(const Params& p, HomogeneousSurface* out, std::string* why) {
    // K1, K2, M1, M2, PROP1-5, knots, (K1+1)(K2+1) weights and points,
    // U(0), U(1), V(0), V(1).
    long long k1, k2, m1, m2;
    if (!CheckedBSplineSurface(p, &k1, &k2, &m1, &m2, why)) return false;
    const long long room = static_cast<long long>(p.size()), net = (k1 + 1) * (k2 + 1);
    size_t at = 10;
    HomogeneousSurface s;
    s.degree_u = static_cast<int>(m1);
    s.degree_v = static_cast<int>(m2);
    s.nu = static_cast<int>(k1 + 1);
    s.nv = static_cast<int>(k2 + 1);
    for (long long i = 0; i < k1 + m1 + 2; ++i) s.knots_u.push_back(p.Real(at++));
    for (long long i = 0; i < k2 + m2 + 2; ++i) s.knots_v.push_back(p.Real(at++));
    std::vector<double> w, xyz;
    for (long long i = 0; i < net; ++i) w.push_back(p.Real(at++));
    for (long long i = 0; i < 3 * net; ++i) xyz.push_back(p.Real(at++));
    const bool range = static_cast<long long>(at) + 3 <= room;
    const double u0 = p.Real(at), u1 = p.Real(at + 1), v0 = p.Real(at + 2), v1 = p.Real(at + 3);
    if (!geometry::NonDecreasing(s.knots_u) || !geometry::NonDecreasing(s.knots_v))
        return why->assign("B-spline knots that decrease"), false;
    if (!PositiveWeights(w)) return why->assign("B-spline weight that is not positive"), false;
    geometry::ToHomogeneous(xyz, w, &s.points);
    HomogeneousCurve cu = geometry::AlongU(s);
    if (!(geometry::DomainStart(cu) < geometry::DomainEnd(cu)))
        return why->assign("B-spline of an empty knot domain"), false;
    double a, b;
    ParameterRange(cu, u0, u1, range, &a, &b);
    geometry::ExtractSegment(&cu, a, b);
    geometry::FromAlongU(cu, &s);
    HomogeneousCurve cv = geometry::AlongV(s);
    if (!(geometry::DomainStart(cv) < geometry::DomainEnd(cv)))
        return why->assign("B-spline of an empty knot domain"), false;
    ParameterRange(cv, v0, v1, range, &a, &b);
    geometry::ExtractSegment(&cv, a, b);
    geometry::FromAlongV(cv, &s);
    if (!geometry::RunsAtMost(s.knots_u, s.degree_u + 1) || !geometry::RunsAtMost(s.knots_v, s.degree_v + 1))
        return why->assign("B-spline knot taken more than degree + 1 times"), false;
    *out = std::move(s);
    return true;
}

bool PlaneOf(const Params& p, std::vector<double>* plane, std::string* why) {
    *plane = {p.Real(1), p.Real(2), p.Real(3), p.Real(4)};
    double len = std::sqrt((*plane)[0] * (*plane)[0] + (*plane)[1] * (*plane)[1] + (*plane)[2] * (*plane)[2]);
    if (!(len > 0.0) || !std::isfinite(len)) {
        *why = "plane without a normal";
        return false;
    }
    for (double& v : *plane) v /= len;
    return true;
}

void RuledSurface(const BSplineCurve& a, const BSplineCurve& b, bool reverse, int form, Geometry* out) {
    HomogeneousCurve ha = geometry::ToHomogeneous(a), hb = geometry::ToHomogeneous(b);
    if (reverse) geometry::Reverse(&hb);
    if (form == 1) {
        // Ruled by equal relative parameter: (1 - v) C1(t) + v C2(t), a
        // B-spline once both rails share degree and knots, when their
        // weights agree up to one factor.
        geometry::MapOntoUnitInterval(&ha);
        geometry::MapOntoUnitInterval(&hb);
        const int q = std::max(ha.degree, hb.degree);
        geometry::ElevateDegree(&ha, q);
        geometry::ElevateDegree(&hb, q);
        geometry::MakeKnotsCompatible(&ha, &hb);
        bool same = ha.count() == hb.count() && ha.knots == hb.knots;
        const double factor = same ? ha.points[3] / hb.points[3] : 1.0;
        for (int i = 0; same && i < ha.count(); ++i) {
            double wa = ha.points[static_cast<size_t>(4 * i + 3)],
                   wb = hb.points[static_cast<size_t>(4 * i + 3)] * factor;
            same = std::fabs(wa - wb) <= kRailWeightAgreement * std::fabs(wa);
        }
        if (same) {
            // The second rail's weights scaled onto the first's (its
            // points unchanged), so the rows share them.
            for (int i = 0; i < hb.count(); ++i) {
                const size_t at = static_cast<size_t>(4 * i);
                const double r = ha.points[at + 3] / hb.points[at + 3];
                for (size_t x = 0; x < 4; ++x) hb.points[at + x] *= r;
            }
            HomogeneousSurface s;
            s.degree_u = q;
            s.degree_v = 1;
            s.nu = ha.count();
            s.nv = 2;
            s.knots_u = ha.knots;
            s.knots_v = geometry::ClampedKnots(1, {}, 0.0, 1.0);
            s.points = ha.points;
            s.points.insert(s.points.end(), hb.points.begin(), hb.points.end());
            out->kind = Geometry::kSurface;
            out->surface = geometry::FromHomogeneous(s);
            return;
        }
    }
    // Ruled by equal relative arc length (form 0), or rails whose weights
    // differ: the rails themselves.
    out->kind = Geometry::kDefined;
    out->parts.push_back(a);
    out->parts.push_back(geometry::FromHomogeneous(hb));
}

bool RevolutionSurface(const BSplineCurve& axis, const BSplineCurve& gen, double sa, double ta,
                       BSplineSurface* out, std::string* why) {
    if (axis.degree != 1 || axis.count() != 2) {
        *why = "surface of revolution whose axis is not a line";
        return false;
    }
    double u[3] = {axis.xyz[3] - axis.xyz[0], axis.xyz[4] - axis.xyz[1], axis.xyz[5] - axis.xyz[2]};
    double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(len > 0.0) || !std::isfinite(len)) {
        *why = "surface of revolution with a degenerate axis";
        return false;
    }
    for (double& v : u) v /= len;
    const double sweep = ta - sa;
    if (!(sweep > 0.0) || sweep > 2 * kPi + kTurnSlack) {
        *why = "surface of revolution whose angles do not give a turn of up to 2 pi";
        return false;
    }
    std::vector<double> arc, aw, av;
    geometry::UnitArc(sa, std::fmin(sweep, 2 * kPi), &arc, &aw, &av);
    HomogeneousSurface s;
    s.degree_u = gen.degree;
    s.degree_v = 2;
    s.nu = gen.count();
    s.nv = static_cast<int>(aw.size());
    s.knots_u = gen.knots;
    s.knots_v = av;
    s.points.resize(static_cast<size_t>(4 * s.nu * s.nv));
    for (int i = 0; i < s.nu; ++i) {
        // The control point's circle: centre O on the axis, X from O to
        // the point, Y = axis x X.
        const double* P = &gen.xyz[static_cast<size_t>(3 * i)];
        const double along = (P[0] - axis.xyz[0]) * u[0] + (P[1] - axis.xyz[1]) * u[1] +
                             (P[2] - axis.xyz[2]) * u[2];
        double O[3], X[3], Y[3];
        for (int k = 0; k < 3; ++k) O[k] = axis.xyz[static_cast<size_t>(k)] + along * u[k];
        for (int k = 0; k < 3; ++k) X[k] = P[k] - O[k];
        Y[0] = u[1] * X[2] - u[2] * X[1];
        Y[1] = u[2] * X[0] - u[0] * X[2];
        Y[2] = u[0] * X[1] - u[1] * X[0];
        for (int j = 0; j < s.nv; ++j) {
            const double w = gen.weights[static_cast<size_t>(i)] * aw[static_cast<size_t>(j)];
            const double cx = arc[static_cast<size_t>(2 * j)], cy = arc[static_cast<size_t>(2 * j + 1)];
            double* q = &s.points[static_cast<size_t>(4 * (j * s.nu + i))];
            for (int k = 0; k < 3; ++k) q[k] = w * (O[k] + cx * X[k] + cy * Y[k]);
            q[3] = w;
        }
    }
    *out = geometry::FromHomogeneous(s);
    return true;
}

void TabulatedCylinder(const BSplineCurve& dir, const double end[3], BSplineSurface* s) {
    const double v[3] = {end[0] - dir.xyz[0], end[1] - dir.xyz[1], end[2] - dir.xyz[2]};
    s->degree_u = dir.degree;
    s->degree_v = 1;
    s->nu = dir.count();
    s->nv = 2;
    s->knots_u = dir.knots;
    s->knots_v = geometry::ClampedKnots(1, {}, 0.0, 1.0);
    s->weights = dir.weights;
    s->weights.insert(s->weights.end(), dir.weights.begin(), dir.weights.end());
    s->xyz = dir.xyz;
    for (size_t k = 0; k + 2 < dir.xyz.size(); k += 3) {
        s->xyz.push_back(dir.xyz[k] + v[0]);
        s->xyz.push_back(dir.xyz[k + 1] + v[1]);
        s->xyz.push_back(dir.xyz[k + 2] + v[2]);
    }
}

std::vector<BSplineCurve> Perimeter(const BSplineSurface& s) {
    std::vector<BSplineCurve> out(4);
    auto row = [&](int j, bool along_u) {
        BSplineCurve c;
        c.degree = along_u ? s.degree_u : s.degree_v;
        c.knots = along_u ? s.knots_u : s.knots_v;
        const int n = along_u ? s.nu : s.nv;
        for (int k = 0; k < n; ++k) {
            size_t at = along_u ? static_cast<size_t>(j * s.nu + k) : static_cast<size_t>(k * s.nu + j);
            c.weights.push_back(s.weights[at]);
            c.xyz.insert(c.xyz.end(), &s.xyz[3 * at], &s.xyz[3 * at] + 3);
        }
        return c;
    };
    out[0] = row(0, true);
    out[1] = row(s.nu - 1, false);
    out[2] = row(s.nv - 1, true);
    out[3] = row(0, false);
    return out;
}

}  // namespace zanitdi_iges
