// Exact geometry by entity type.
//
// Every curve becomes a clamped rational B-spline: lines and polylines of
// degree 1; circular and conic arcs as rational quadratics (circle and
// ellipse in pieces of at most a quarter turn); parametric splines as
// cubic Bezier segments joined at their breakpoints; B-splines as written,
// cut to their parameter range; composite curves as their constituents
// brought to one degree and joined end to end.
// Surfaces: B-splines as written, cut to their parameter ranges; ruled
// surfaces (form 1) between rails brought to one degree and knot vector;
// surfaces of revolution as the generatrix times the rational arc of the
// rotation; tabulated cylinders as the directrix times a degree-1 sweep;
// trimmed surfaces as their base surface with the boundary curves as
// parts. Planes and ruled surfaces of form 0 have no such form: they keep
// defining numbers and part curves.
// The transformation matrices (any affine matrix) apply to the control
// points, which keeps every form exact.
#include "iges_geometry.h"

#include <algorithm>
#include <cmath>

#include "iges_entity_map.h"
#include "iges_error.h"

namespace zanitdi_iges {
namespace {

constexpr int kMaxDepth = 64;
// Degrees above this are refused: raising every constituent of a
// composite curve to such a degree would take memory out of all proportion
// to the file (writers use degrees up to about 25).
constexpr long long kMaxDegree = 64;
constexpr double kPi = 3.14159265358979323846;

// Access to one entity's parameters, 1-based as IGES numbers them.
// Omitted trailing parameters and empty ones read as 0, as IGES defaults.
class Params {
public:
    Params(const ParameterData& p, int de_number) : t_(p.tokens), de_(de_number) {}

    size_t size() const { return t_.size() - 1; }

    double Real(size_t k) const {
        if (k > size()) return 0.0;
        const Token& t = t_[k];
        if (t.kind == Token::kString) Fail("parameter " + std::to_string(k) + " is a string, not a number");
        return t.real;
    }

    long long Int(size_t k) const {
        if (k > size()) return 0;
        const Token& t = t_[k];
        if (t.kind == Token::kInteger || t.kind == Token::kEmpty) return t.integer;
        if (t.kind == Token::kReal && t.real == std::floor(t.real) && std::fabs(t.real) < 1e15)
            return static_cast<long long>(t.real);
        Fail("parameter " + std::to_string(k) + " is not an integer");
    }

    // A count of items, each `stride` parameters long, that start after
    // parameter `before`: all of them must be present.
    long long Count(size_t k, long long stride, size_t before, const char* what) const {
        long long n = Int(k);
        if (n < 0) Fail(std::string("negative ") + what + " count " + std::to_string(n));
        long long room = static_cast<long long>(size()) - static_cast<long long>(before);
        if (room < 0 || n > room / stride)
            Fail(std::string(what) + " count " + std::to_string(n) + " exceeds the parameter data (" +
                 std::to_string(size()) + " parameters)");
        return n;
    }

    [[noreturn]] void Fail(const std::string& message) const { throw IgesError(de_, message); }

private:
    const TokenList& t_;
    int de_;
};

// ---------------------------------------------------------------------
// B-splines in homogeneous form: control point i is dim numbers at
// P[i * dim]; for a curve in space dim is 4 (w x, w y, w z, w), for a
// surface seen as a curve along one direction 4 times the points across.

struct HCurve {
    int p = 1;
    std::vector<double> U;
    int dim = 4;
    std::vector<double> P;
    int n() const { return static_cast<int>(P.size() / static_cast<size_t>(dim)); }
};

int Multiplicity(const std::vector<double>& U, double t) {
    return static_cast<int>(std::count(U.begin(), U.end(), t));
}

// Inserts the knot t (within the knot domain) once.
void InsertKnot(HCurve* c, double t) {
    const int n = c->n(), p = c->p, d = c->dim;
    int k = p;
    while (k + 1 < n + 1 && c->U[static_cast<size_t>(k + 1)] <= t) ++k;  // last k <= n with U[k] <= t
    std::vector<double> Q(static_cast<size_t>((n + 1) * d));
    auto at = [d](std::vector<double>& v, int i) { return &v[static_cast<size_t>(i * d)]; };
    for (int i = 0; i <= n; ++i) {
        double* q = at(Q, i);
        if (i <= k - p) {
            std::copy(at(c->P, i), at(c->P, i) + d, q);
        } else if (i <= k) {
            double a = (t - c->U[static_cast<size_t>(i)]) /
                       (c->U[static_cast<size_t>(i + p)] - c->U[static_cast<size_t>(i)]);
            const double* prev = at(c->P, i - 1);
            for (int x = 0; x < d; ++x) q[x] = (1 - a) * prev[x];
            if (a != 0.0) {
                const double* cur = at(c->P, i);
                for (int x = 0; x < d; ++x) q[x] += a * cur[x];
            }
        } else {
            std::copy(at(c->P, i - 1), at(c->P, i - 1) + d, q);
        }
    }
    c->P = std::move(Q);
    c->U.insert(c->U.begin() + k + 1, t);
}

void InsertUpTo(HCurve* c, double t, int multiplicity) {
    for (int m = Multiplicity(c->U, t); m < multiplicity; ++m) InsertKnot(c, t);
}

// The curve over [a, b] (within its domain, a < b), clamped there.
void Restrict(HCurve* c, double a, double b) {
    const int p = c->p;
    InsertUpTo(c, a, p);
    InsertUpTo(c, b, p);
    const std::vector<double>& U = c->U;
    int ia = static_cast<int>(std::upper_bound(U.begin(), U.end(), a) - U.begin()) - 1;
    int ib = static_cast<int>(std::lower_bound(U.begin(), U.end(), b) - U.begin());
    int s = ia - p, e = ib - 1;
    std::vector<double> knots(static_cast<size_t>(p + 1), a);
    knots.insert(knots.end(), U.begin() + ia + 1, U.begin() + ib);
    knots.insert(knots.end(), static_cast<size_t>(p + 1), b);
    std::vector<double> P(c->P.begin() + s * c->dim, c->P.begin() + (e + 1) * c->dim);
    c->U = std::move(knots);
    c->P = std::move(P);
}

double DomainStart(const HCurve& c) { return c.U[static_cast<size_t>(c.p)]; }
double DomainEnd(const HCurve& c) { return c.U[static_cast<size_t>(c.n())]; }

double Binomial(int n, int k) {
    double r = 1;
    for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// Raises the degree to q >= p: the curve is cut into Bezier pieces, each
// piece raised, and the pieces joined again (C0 where they met, apart
// where the curve had a break).
void Elevate(HCurve* c, int q) {
    const int p = c->p, d = c->dim;
    if (q <= p) return;
    std::vector<double> inner;
    for (size_t k = static_cast<size_t>(p + 1); k + static_cast<size_t>(p + 1) < c->U.size(); ++k)
        if (inner.empty() || inner.back() != c->U[k]) inner.push_back(c->U[k]);
    for (double t : inner) InsertUpTo(c, t, p);
    std::vector<bool> broken;  // a break after piece k
    std::vector<size_t> first(1, 0);
    for (double knot : inner) {
        broken.push_back(Multiplicity(c->U, knot) > p);
        first.push_back(first.back() + static_cast<size_t>(broken.back() ? p + 1 : p));
    }
    const int t = q - p;
    std::vector<double> U(static_cast<size_t>(q + 1), DomainStart(*c));
    std::vector<double> P;
    for (size_t piece = 0; piece < first.size(); ++piece) {
        const double* B = &c->P[first[piece] * static_cast<size_t>(d)];
        const bool shares_start = piece > 0 && !broken[piece - 1];
        for (int i = shares_start ? 1 : 0; i <= q; ++i) {
            for (int x = 0; x < d; ++x) {
                double v = 0;
                for (int j = std::max(0, i - t); j <= std::min(p, i); ++j)
                    v += Binomial(p, j) * Binomial(t, i - j) / Binomial(q, i) * B[j * d + x];
                P.push_back(v);
            }
        }
        if (piece < inner.size())
            U.insert(U.end(), static_cast<size_t>(broken[piece] ? q + 1 : q), inner[piece]);
    }
    U.insert(U.end(), static_cast<size_t>(q + 1), DomainEnd(*c));
    c->p = q;
    c->U = std::move(U);
    c->P = std::move(P);
}

void Reverse(HCurve* c) {
    const int n = c->n(), d = c->dim;
    for (int i = 0; i < n / 2; ++i)
        std::swap_ranges(c->P.begin() + i * d, c->P.begin() + (i + 1) * d, c->P.begin() + (n - 1 - i) * d);
    const double a = c->U.front(), b = c->U.back();
    std::reverse(c->U.begin(), c->U.end());
    for (double& u : c->U) u = a + b - u;
}

// Maps the knots affinely onto [0, 1].
void Normalize(HCurve* c) {
    const double a = c->U.front(), b = c->U.back();
    for (double& u : c->U) u = (u - a) / (b - a);
    c->U.front() = 0.0;
    c->U.back() = 1.0;
    for (int k = 0; k <= c->p; ++k) {
        c->U[static_cast<size_t>(k)] = 0.0;
        c->U[c->U.size() - 1 - static_cast<size_t>(k)] = 1.0;
    }
}

// Inserts into each of two curves of one degree and domain [0, 1] the
// knots of the other, so that both have one knot vector; knots closer
// than 1e-12 count as one.
void Unify(HCurve* a, HCurve* b) {
    for (int round = 0; round < 2; ++round) {
        HCurve* to = round == 0 ? a : b;
        const HCurve* from = round == 0 ? b : a;
        std::vector<double> wanted;
        for (double u : from->U) {
            auto near = std::find_if(to->U.begin(), to->U.end(),
                                     [u](double v) { return std::fabs(u - v) <= 1e-12; });
            wanted.push_back(near == to->U.end() ? u : *near);
        }
        for (size_t k = 0; k < wanted.size();) {
            size_t e = k;
            while (e < wanted.size() && wanted[e] == wanted[k]) ++e;
            InsertUpTo(to, wanted[k], static_cast<int>(e - k));
            k = e;
        }
    }
}

void Scale(HCurve* c, double factor) {
    for (double& v : c->P) v *= factor;
}

// Curves of one degree joined end to end: each curve's knots shifted to
// begin where the previous one ended, its weights scaled to meet the
// previous end's weight. Where the ends meet (within `meet`), they share
// a control point (the join is C0); where they do not, the join knot is
// taken degree + 1 times and both ends are kept.
HCurve Join(std::vector<HCurve> parts, double meet) {
    HCurve out = std::move(parts[0]);
    const int p = out.p;
    for (size_t k = 1; k < parts.size(); ++k) {
        HCurve& next = parts[k];
        const double end = out.U.back();
        const double shift = end - next.U.front();
        for (double& u : next.U) u += shift;
        next.U.front() = end;
        for (int j = 0; j <= p; ++j) next.U[static_cast<size_t>(j)] = end;
        const double* last = &out.P[out.P.size() - 4];
        const double* head = &next.P[0];
        Scale(&next, last[3] / head[3]);
        double gap = 0, size = 1;
        for (int x = 0; x < 3; ++x) {
            gap = std::fmax(gap, std::fabs(last[x] / last[3] - head[x] / head[3]));
            size = std::fmax(size, std::fabs(last[x] / last[3]));
        }
        const bool shared = gap <= meet * size;
        out.U.resize(out.U.size() - static_cast<size_t>(p + 1));
        out.U.insert(out.U.end(), static_cast<size_t>(shared ? p : p + 1), end);
        out.U.insert(out.U.end(), next.U.begin() + p + 1, next.U.end());
        out.P.insert(out.P.end(), next.P.begin() + (shared ? 4 : 0), next.P.end());
    }
    return out;
}

// Control points x, y, z with their weights w as homogeneous points
// (w x, w y, w z, w), and back.
void HomogeneousPoints(const std::vector<double>& xyz, const std::vector<double>& w, std::vector<double>* P) {
    P->resize(4 * w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        for (size_t x = 0; x < 3; ++x) (*P)[4 * i + x] = xyz[3 * i + x] * w[i];
        (*P)[4 * i + 3] = w[i];
    }
}

void EuclideanPoints(const std::vector<double>& P, size_t n, std::vector<double>* xyz, std::vector<double>* w) {
    w->resize(n);
    xyz->resize(3 * n);
    for (size_t i = 0; i < n; ++i) {
        const double weight = P[4 * i + 3];
        (*w)[i] = weight;
        for (size_t x = 0; x < 3; ++x) (*xyz)[3 * i + x] = P[4 * i + x] / weight;
    }
}

HCurve FromEuclidean(int p, std::vector<double> U, const std::vector<double>& xyz,
                     const std::vector<double>& w) {
    HCurve c;
    c.p = p;
    c.U = std::move(U);
    c.dim = 4;
    HomogeneousPoints(xyz, w, &c.P);
    return c;
}

HCurve Homogeneous(const BSplineCurve& c) { return FromEuclidean(c.degree, c.knots, c.xyz, c.weights); }

// Into *c, whose arrays keep what room they have.
void EuclideanInto(const HCurve& h, BSplineCurve* c) {
    c->degree = h.p;
    c->knots.assign(h.U.begin(), h.U.end());
    EuclideanPoints(h.P, static_cast<size_t>(h.n()), &c->xyz, &c->weights);
}

BSplineCurve Euclidean(const HCurve& h) {
    BSplineCurve c;
    EuclideanInto(h, &c);
    return c;
}

// The line from a to b as Euclidean(Polyline(...)) makes it: degree 1,
// knots 0, 0, 1, 1, weights 1.
void LineInto(const double a[3], const double b[3], BSplineCurve* c) {
    c->degree = 1;
    c->knots.assign({0.0, 0.0, 1.0, 1.0});
    c->weights.assign(2, 1.0);
    c->xyz.assign({a[0], a[1], a[2], b[0], b[1], b[2]});
}

// A surface in homogeneous form, point (i, j) at P[4 * (j * nu + i)].
struct HSurface {
    int pu = 1, pv = 1, nu = 0, nv = 0;
    std::vector<double> Uu, Uv;
    std::vector<double> P;
};

// The surface as a curve along v: control point j is row j, all i.
HCurve AlongV(const HSurface& s) {
    HCurve c;
    c.p = s.pv;
    c.U = s.Uv;
    c.dim = 4 * s.nu;
    c.P = s.P;
    return c;
}

void FromAlongV(const HCurve& c, HSurface* s) {
    s->pv = c.p;
    s->Uv = c.U;
    s->nv = c.n();
    s->P = c.P;
}

// The surface as a curve along u: control point i is column i, all j.
HCurve AlongU(const HSurface& s) {
    HCurve c;
    c.p = s.pu;
    c.U = s.Uu;
    c.dim = 4 * s.nv;
    c.P.resize(s.P.size());
    for (int j = 0; j < s.nv; ++j)
        for (int i = 0; i < s.nu; ++i)
            for (int x = 0; x < 4; ++x)
                c.P[static_cast<size_t>((i * s.nv + j) * 4 + x)] =
                    s.P[static_cast<size_t>((j * s.nu + i) * 4 + x)];
    return c;
}

void FromAlongU(const HCurve& c, HSurface* s) {
    s->pu = c.p;
    s->Uu = c.U;
    s->nu = c.n();
    s->P.resize(c.P.size());
    for (int j = 0; j < s->nv; ++j)
        for (int i = 0; i < s->nu; ++i)
            for (int x = 0; x < 4; ++x)
                s->P[static_cast<size_t>((j * s->nu + i) * 4 + x)] =
                    c.P[static_cast<size_t>((i * s->nv + j) * 4 + x)];
}

BSplineSurface Euclidean(const HSurface& h) {
    BSplineSurface s;
    s.degree_u = h.pu;
    s.degree_v = h.pv;
    s.nu = h.nu;
    s.nv = h.nv;
    s.knots_u = h.Uu;
    s.knots_v = h.Uv;
    EuclideanPoints(h.P, static_cast<size_t>(h.nu) * static_cast<size_t>(h.nv), &s.xyz, &s.weights);
    return s;
}

// The boundary of a surface as four curves: v = 0, u = 1, v = 1, u = 0.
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

void Push(std::vector<double>* xyz, double x, double y, double z) {
    xyz->push_back(x);
    xyz->push_back(y);
    xyz->push_back(z);
}

std::vector<double> Clamped(int p, const std::vector<double>& inner, double a, double b) {
    std::vector<double> U(static_cast<size_t>(p + 1), a);
    U.insert(U.end(), inner.begin(), inner.end());
    U.insert(U.end(), static_cast<size_t>(p + 1), b);
    return U;
}

// Degree 1 through the points, knots 0, 1, 2, ...
HCurve Polyline(const std::vector<double>& xyz) {
    const size_t n = xyz.size() / 3;
    std::vector<double> inner;
    for (size_t k = 1; k + 1 < n; ++k) inner.push_back(static_cast<double>(k));
    return FromEuclidean(1, Clamped(1, inner, 0.0, static_cast<double>(n - 1)), xyz,
                         std::vector<double>(n, 1.0));
}

// The pieces of the rational quadratic unit circle from angle a1 through
// `sweep` (0 < sweep <= 2 pi), at most a quarter turn each: control
// points (x, y) of the unit circle (the middle ones outside it) and their
// weights, knots 0 .. 1 with double knots between the pieces.
void UnitArc(double a1, double sweep, std::vector<double>* xy, std::vector<double>* w, std::vector<double>* U) {
    int pieces = sweep <= kPi / 2 + 1e-12 ? 1 : sweep <= kPi + 1e-12 ? 2 : sweep <= 1.5 * kPi + 1e-12 ? 3 : 4;
    const double step = sweep / pieces, half = step / 2, wm = std::cos(half);
    xy->clear();
    w->clear();
    std::vector<double> inner;
    for (int k = 0; k < pieces; ++k) {
        double a = a1 + k * step;
        if (k == 0) {
            xy->push_back(std::cos(a));
            xy->push_back(std::sin(a));
            w->push_back(1.0);
        }
        xy->push_back(std::cos(a + half) / wm);
        xy->push_back(std::sin(a + half) / wm);
        w->push_back(wm);
        xy->push_back(std::cos(a + step));
        xy->push_back(std::sin(a + step));
        w->push_back(1.0);
        if (k + 1 < pieces) {
            inner.push_back(static_cast<double>(k + 1) / pieces);
            inner.push_back(static_cast<double>(k + 1) / pieces);
        }
    }
    *U = Clamped(2, inner, 0.0, 1.0);
}

// Angle from start to end, counter-clockwise, in (0, 2 pi]; a closed arc
// (start equal to end) is the whole turn.
double SweepAngle(double a1, double a2) {
    double sweep = a2 - a1;
    while (sweep <= 1e-12) sweep += 2 * kPi;
    while (sweep > 2 * kPi + 1e-12) sweep -= 2 * kPi;
    return sweep;
}

// ---------------------------------------------------------------------
// Curves in their definition space.

bool CircularArc(const Params& p, HCurve* out, std::string* why) {
    const double zt = p.Real(1), cx = p.Real(2), cy = p.Real(3);
    const double sx = p.Real(4), sy = p.Real(5), ex = p.Real(6), ey = p.Real(7);
    const double r = std::hypot(sx - cx, sy - cy);
    if (!(r > 0.0)) {
        *why = "circular arc of radius 0";
        return false;
    }
    const double a1 = std::atan2(sy - cy, sx - cx);
    std::vector<double> xy, w, U;
    UnitArc(a1, SweepAngle(a1, std::atan2(ey - cy, ex - cx)), &xy, &w, &U);
    std::vector<double> xyz;
    for (size_t k = 0; k < w.size(); ++k) Push(&xyz, cx + r * xy[2 * k], cy + r * xy[2 * k + 1], zt);
    xyz[0] = sx;  // the start point as written
    xyz[1] = sy;
    *out = FromEuclidean(2, U, xyz, w);
    return true;
}

// A conic arc from the implicit form A x^2 + B xy + C y^2 + D x + E y + F
// = 0 in the plane z = ZT: the quadratic part is turned onto its
// principal axes e1, e2, and the arc is the image of a unit circle arc
// (ellipse, counter-clockwise from start to end), of a unit hyperbola arc
// (x = cosh t, y = sinh t) or a parabola arc (a polynomial quadratic),
// from the start to the end point.
bool ConicArc(const Params& p, HCurve* out, std::string* why) {
    const double A = p.Real(1), B = p.Real(2), C = p.Real(3), D = p.Real(4), E = p.Real(5), F = p.Real(6);
    const double zt = p.Real(7), x1 = p.Real(8), y1 = p.Real(9), x2 = p.Real(10), y2 = p.Real(11);
    const double scale = std::fmax(std::fabs(A), std::fmax(std::fabs(B), std::fabs(C)));
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        *why = "conic arc without a quadratic term";
        return false;
    }
    const double th = 0.5 * std::atan2(B, A - C), c = std::cos(th), s = std::sin(th);
    const double Ap = A * c * c + B * c * s + C * s * s, Cp = A * s * s - B * c * s + C * c * c;
    const double Dp = D * c + E * s, Ep = -D * s + E * c;
    const double X1 = c * x1 + s * y1, Y1 = -s * x1 + c * y1, X2 = c * x2 + s * y2, Y2 = -s * x2 + c * y2;
    std::vector<double> XY, w, U;  // in the principal frame
    auto degenerate = [&](const char* what) {
        *why = what;
        return false;
    };
    if (std::fabs(Ap) <= 1e-12 * scale || std::fabs(Cp) <= 1e-12 * scale) {
        // Parabola: one coordinate a quadratic polynomial of the other.
        const bool of_y = std::fabs(Ap) <= std::fabs(Cp);  // X as a function of Y
        const double q = of_y ? Cp : Ap, l = of_y ? Dp : Ep, m = of_y ? Ep : Dp;
        if (l == 0.0) return degenerate("degenerate conic arc (no parabola)");
        auto f = [&](double t) { return -(q * t * t + m * t + F) / l; };
        auto df = [&](double t) { return -(2 * q * t + m) / l; };
        const double t1 = of_y ? Y1 : X1, t2 = of_y ? Y2 : X2;
        if (t1 == t2) return degenerate("conic arc of no length");
        const double mid[2] = {f(t1) + (t2 - t1) / 2 * df(t1), (t1 + t2) / 2};
        const double pts[6] = {f(t1), t1, mid[0], mid[1], f(t2), t2};
        for (int k = 0; k < 3; ++k) {
            XY.push_back(of_y ? pts[2 * k] : pts[2 * k + 1]);
            XY.push_back(of_y ? pts[2 * k + 1] : pts[2 * k]);
            w.push_back(1.0);
        }
        U = Clamped(2, {}, 0.0, 1.0);
    } else {
        const double X0 = -Dp / (2 * Ap), Y0 = -Ep / (2 * Cp);
        const double Fpp = F - Dp * Dp / (4 * Ap) - Ep * Ep / (4 * Cp);
        if (Fpp == 0.0) return degenerate("degenerate conic arc (a point or two lines)");
        if ((Ap > 0) == (Cp > 0)) {
            const double a2 = -Fpp / Ap, b2 = -Fpp / Cp;
            if (!(a2 > 0) || !(b2 > 0)) return degenerate("conic arc of an empty ellipse");
            const double a = std::sqrt(a2), b = std::sqrt(b2);
            const double t1 = std::atan2((Y1 - Y0) / b, (X1 - X0) / a);
            const double t2 = std::atan2((Y2 - Y0) / b, (X2 - X0) / a);
            std::vector<double> unit;
            UnitArc(t1, SweepAngle(t1, t2), &unit, &w, &U);
            for (size_t k = 0; k < w.size(); ++k) {
                XY.push_back(X0 + a * unit[2 * k]);
                XY.push_back(Y0 + b * unit[2 * k + 1]);
            }
        } else {
            const bool along_e1 = -Fpp / Ap > 0;  // the branches open along e1
            const double a = std::sqrt(std::fabs(Fpp / Ap)), b = std::sqrt(std::fabs(Fpp / Cp));
            const double side = along_e1 ? (X1 - X0 < 0 ? -1.0 : 1.0) : (Y1 - Y0 < 0 ? -1.0 : 1.0);
            const double t1 = along_e1 ? std::asinh((Y1 - Y0) / b) : std::asinh((X1 - X0) / a);
            const double t2 = along_e1 ? std::asinh((Y2 - Y0) / b) : std::asinh((X2 - X0) / a);
            if (t1 == t2) return degenerate("conic arc of no length");
            if (!(std::fabs(t2 - t1) < 1e4))
                return degenerate("conic arc whose hyperbola parameter is not finite");
            const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(t2 - t1))));
            std::vector<double> inner;
            auto put = [&](double ch, double sh, double weight) {
                XY.push_back(along_e1 ? X0 + side * a * ch : X0 + a * sh);
                XY.push_back(along_e1 ? Y0 + b * sh : Y0 + side * b * ch);
                w.push_back(weight);
            };
            for (int k = 0; k < pieces; ++k) {
                const double ta = t1 + (t2 - t1) * k / pieces, tb = t1 + (t2 - t1) * (k + 1) / pieces;
                const double h = (tb - ta) / 2, tm = (ta + tb) / 2;
                if (k == 0) put(std::cosh(ta), std::sinh(ta), 1.0);
                put(std::cosh(tm) / std::cosh(h), std::sinh(tm) / std::cosh(h), std::cosh(h));
                put(std::cosh(tb), std::sinh(tb), 1.0);
                if (k + 1 < pieces) {
                    inner.push_back(static_cast<double>(k + 1) / pieces);
                    inner.push_back(static_cast<double>(k + 1) / pieces);
                }
            }
            U = Clamped(2, inner, 0.0, 1.0);
        }
    }
    std::vector<double> xyz;
    for (size_t k = 0; k < w.size(); ++k)
        Push(&xyz, c * XY[2 * k] - s * XY[2 * k + 1], s * XY[2 * k] + c * XY[2 * k + 1], zt);
    *out = FromEuclidean(2, U, xyz, w);
    return true;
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

// Each segment's cubics, in powers of s = t - T(i) over [0, h], as a
// Bezier segment over [T(i), T(i+1)]; the segments joined at the
// breakpoints with knots of multiplicity 3.
bool ParametricSpline(const Params& p, HCurve* out, std::string* why) {
    // CTYPE, H, NDIM, N, T(1..N+1), 12 coefficients per segment.
    long long n = p.Count(4, 13, 5, "segment");
    if (n < 1) p.Fail("parametric spline without segments");
    const size_t coef0 = 5 + static_cast<size_t>(n) + 1;
    std::vector<HCurve> segments;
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
        segments.push_back(FromEuclidean(3, Clamped(3, {}, t0, t1), xyz, std::vector<double>(4, 1.0)));
    }
    *out = Join(std::move(segments), 1e-12);
    return true;
}

bool NonDecreasing(const std::vector<double>& v) {
    for (size_t k = 1; k < v.size(); ++k)
        if (!(v[k - 1] <= v[k])) return false;
    return true;
}

// No knot more than degree + 1 times: a basis function of such a knot
// vector is 0 everywhere, and its control point would belong to nothing.
bool MultiplicitiesFit(const std::vector<double>& U, int p) {
    for (size_t k = 0; k < U.size();) {
        size_t e = k;
        while (e < U.size() && U[e] == U[k]) ++e;
        if (e - k > static_cast<size_t>(p + 1)) return false;
        k = e;
    }
    return true;
}

bool Positive(const std::vector<double>& w) {
    for (double x : w)
        if (!(x > 0.0) || !std::isfinite(x)) return false;
    return true;
}

// The domain [a, b] that a parameter range cuts from the knot domain: the
// range where it lies within the domain and is not empty, else the domain.
void Range(const HCurve& c, double v0, double v1, bool given, double* a, double* b) {
    *a = DomainStart(c);
    *b = DomainEnd(c);
    if (!given) return;
    double lo = std::fmax(v0, *a), hi = std::fmin(v1, *b);
    if (lo < hi) {
        *a = lo;
        *b = hi;
    }
}

bool BSplineCurveOf(const Params& p, HCurve* out, std::string* why) {
    // K, M, PROP1-4, K+M+2 knots, K+1 weights, K+1 control points, V(0), V(1).
    long long k = p.Int(1), m = p.Int(2);
    if (k < 0 || m < 0) p.Fail("negative B-spline index or degree");
    long long room = static_cast<long long>(p.size());
    if (k >= room || m >= room || 6 + (k + m + 2) + 4 * (k + 1) > room)
        p.Fail("B-spline counts (K " + std::to_string(k) + ", M " + std::to_string(m) +
               ") exceed the parameter data (" + std::to_string(room) + " parameters)");
    if (m > kMaxDegree) {
        *why = "B-spline of degree above " + std::to_string(kMaxDegree);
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
    if (!NonDecreasing(U)) return why->assign("B-spline knots that decrease"), false;
    if (!Positive(w)) return why->assign("B-spline weight that is not positive"), false;
    HCurve c = FromEuclidean(static_cast<int>(m), U, xyz, w);
    if (!(DomainStart(c) < DomainEnd(c))) return why->assign("B-spline of an empty knot domain"), false;
    double a, b;
    Range(c, v0, v1, range, &a, &b);
    Restrict(&c, a, b);
    if (!MultiplicitiesFit(c.U, c.p))
        return why->assign("B-spline knot taken more than degree + 1 times"), false;
    *out = std::move(c);
    return true;
}

bool BSplineSurfaceOf(const Params& p, HSurface* out, std::string* why) {
    // K1, K2, M1, M2, PROP1-5, knots, (K1+1)(K2+1) weights and points,
    // U(0), U(1), V(0), V(1).
    long long k1 = p.Int(1), k2 = p.Int(2), m1 = p.Int(3), m2 = p.Int(4);
    if (k1 < 0 || k2 < 0 || m1 < 0 || m2 < 0) p.Fail("negative B-spline index or degree");
    long long room = static_cast<long long>(p.size());
    if (k1 >= room || k2 >= room || m1 >= room || m2 >= room || (k1 + 1) * (k2 + 1) > room)
        p.Fail("B-spline counts exceed the parameter data (" + std::to_string(room) + " parameters)");
    long long knots = (k1 + m1 + 2) + (k2 + m2 + 2);
    long long net = (k1 + 1) * (k2 + 1);
    if (9 + knots + 4 * net > room)
        p.Fail("B-spline counts (K1 " + std::to_string(k1) + ", K2 " + std::to_string(k2) +
               ") exceed the parameter data (" + std::to_string(room) + " parameters)");
    if (m1 > kMaxDegree || m2 > kMaxDegree) {
        *why = "B-spline of degree above " + std::to_string(kMaxDegree);
        return false;
    }
    if (m1 < 1 || m2 < 1 || k1 < m1 || k2 < m2) {
        *why = "B-spline surface of degree " + std::to_string(m1) + " x " + std::to_string(m2) + " with " +
               std::to_string(k1 + 1) + " x " + std::to_string(k2 + 1) + " control points";
        return false;
    }
    size_t at = 10;
    HSurface s;
    s.pu = static_cast<int>(m1);
    s.pv = static_cast<int>(m2);
    s.nu = static_cast<int>(k1 + 1);
    s.nv = static_cast<int>(k2 + 1);
    for (long long i = 0; i < k1 + m1 + 2; ++i) s.Uu.push_back(p.Real(at++));
    for (long long i = 0; i < k2 + m2 + 2; ++i) s.Uv.push_back(p.Real(at++));
    std::vector<double> w, xyz;
    for (long long i = 0; i < net; ++i) w.push_back(p.Real(at++));
    for (long long i = 0; i < 3 * net; ++i) xyz.push_back(p.Real(at++));
    const bool range = static_cast<long long>(at) + 3 <= room;
    const double u0 = p.Real(at), u1 = p.Real(at + 1), v0 = p.Real(at + 2), v1 = p.Real(at + 3);
    if (!NonDecreasing(s.Uu) || !NonDecreasing(s.Uv)) return why->assign("B-spline knots that decrease"), false;
    if (!Positive(w)) return why->assign("B-spline weight that is not positive"), false;
    HomogeneousPoints(xyz, w, &s.P);
    HCurve cu = AlongU(s);
    if (!(DomainStart(cu) < DomainEnd(cu))) return why->assign("B-spline of an empty knot domain"), false;
    double a, b;
    Range(cu, u0, u1, range, &a, &b);
    Restrict(&cu, a, b);
    FromAlongU(cu, &s);
    HCurve cv = AlongV(s);
    if (!(DomainStart(cv) < DomainEnd(cv))) return why->assign("B-spline of an empty knot domain"), false;
    Range(cv, v0, v1, range, &a, &b);
    Restrict(&cv, a, b);
    FromAlongV(cv, &s);
    if (!MultiplicitiesFit(s.Uu, s.pu) || !MultiplicitiesFit(s.Uv, s.pv))
        return why->assign("B-spline knot taken more than degree + 1 times"), false;
    *out = std::move(s);
    return true;
}

// ---------------------------------------------------------------------
// Transformations.

void Apply(const Matrix& t, std::vector<double>* xyz) {
    const double* m = t.m;
    for (size_t k = 0; k + 2 < xyz->size(); k += 3) {
        double x = (*xyz)[k], y = (*xyz)[k + 1], z = (*xyz)[k + 2];
        (*xyz)[k] = m[0] * x + m[1] * y + m[2] * z + m[3];
        (*xyz)[k + 1] = m[4] * x + m[5] * y + m[6] * z + m[7];
        (*xyz)[k + 2] = m[8] * x + m[9] * y + m[10] * z + m[11];
    }
}

bool IsIdentity(const Matrix& t) {
    static const Matrix kIdentity;
    for (int k = 0; k < 12; ++k)
        if (t.m[k] != kIdentity.m[k]) return false;
    return true;
}

Matrix Compose(const Matrix& outer, const Matrix& inner) {
    Matrix r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k) v += outer.m[4 * i + k] * inner.m[4 * k + j];
            if (j == 3) v += outer.m[4 * i + 3];
            r.m[4 * i + j] = v;
        }
    }
    return r;
}

// A plane n . x = d (n of unit length) under x' = R x + T: (R^-T n) . x'
// = d + (R^-T n) . T, normalised again, its sign chosen so that the
// first component of the normal that is not 0 is positive.
bool PlaneUnder(const Matrix& t, std::vector<double>* plane) {
    const double* m = t.m;
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
    // Rows of R^-1 (the cofactors over det); R^-T n = (n . column k of R^-1).
    const double inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                           (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                           (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    const double* n = plane->data();
    double nn[3];
    for (int k = 0; k < 3; ++k) nn[k] = n[0] * inv[0 + k] + n[1] * inv[3 + k] + n[2] * inv[6 + k];
    double dd = (*plane)[3] + nn[0] * m[3] + nn[1] * m[7] + nn[2] * m[11];
    double len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    *plane = {nn[0] / len, nn[1] / len, nn[2] / len, dd / len};
    return true;
}

void CanonicalSign(std::vector<double>* plane) {
    for (int k = 0; k < 3; ++k) {
        if (std::fabs((*plane)[static_cast<size_t>(k)]) <= 1e-15) continue;
        if ((*plane)[static_cast<size_t>(k)] < 0)
            for (double& v : *plane) v = -v;
        return;
    }
}

bool Finite(const std::vector<double>& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

bool Finite(const BSplineCurve& c) { return Finite(c.knots) && Finite(c.weights) && Finite(c.xyz); }

bool Finite(const Geometry& g) {
    if (!std::isfinite(g.point[0]) || !std::isfinite(g.point[1]) || !std::isfinite(g.point[2])) return false;
    if (!Finite(g.curve) || !Finite(g.numbers)) return false;
    const BSplineSurface& s = g.surface;
    if (!Finite(s.knots_u) || !Finite(s.knots_v) || !Finite(s.weights) || !Finite(s.xyz)) return false;
    for (const BSplineCurve& c : g.parts)
        if (!Finite(c)) return false;
    return true;
}

// *g as Geometry() has it, its arrays emptied but keeping their room, so
// that one Geometry read into entity after entity allocates only while
// its arrays still grow.
void Reset(Geometry* g) {
    g->kind = Geometry::kPoint;
    for (double& c : g->point) c = 0.0;
    g->curve.degree = 1;
    g->curve.knots.clear();
    g->curve.weights.clear();
    g->curve.xyz.clear();
    BSplineSurface& s = g->surface;
    s.degree_u = s.degree_v = 1;
    s.nu = s.nv = 0;
    s.knots_u.clear();
    s.knots_v.clear();
    s.weights.clear();
    s.xyz.clear();
    g->numbers.clear();
    g->parts.clear();
}

// Guards one entity on the current reference path.
class PathGuard {
public:
    PathGuard(std::vector<unsigned char>* active, size_t index, int de_number) : active_(active), index_(index) {
        if ((*active_)[index_]) throw IgesEntityError(de_number, "its pointers form a cycle back to itself");
        (*active_)[index_] = 1;
    }
    ~PathGuard() { (*active_)[index_] = 0; }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    std::vector<unsigned char>* active_;
    size_t index_;
};

}  // namespace

GeometryReader::GeometryReader(const IgesDocument& doc)
    : doc_(doc), active_(doc.directory().size(), 0),
      work_left_(16 * static_cast<long long>(doc.records().parameters().size()) + 100000),
      refund_left_(work_left_) {}

int GeometryReader::Resolve(long long pointer, size_t from) const {
    int index = DirectoryIndex(pointer, doc_.directory().size());
    if (index < 0)
        throw IgesError(doc_.directory()[from].de_number,
                        "points at DE " + std::to_string(pointer) + ", which does not exist");
    return index;
}

void GeometryReader::Charge(size_t index) {
    work_left_ -= doc_.directory()[index].pd_count;
    if (work_left_ < 0)
        throw IgesEntityError(top_de_, "its references repeat so many times over that the model would not fit");
}

bool GeometryReader::Read(size_t index, const ParameterData& params, Geometry* out, std::string* why) {
    top_de_ = doc_.directory()[index].de_number;
    const long long work_before = work_left_;
    try {
        return ReadOwn(index, params, out, why, 0);
    } catch (const IgesEntityError&) {
        // The entity is left out: the work it spent comes back once over,
        // so that it does not hold back the entities after it.
        const long long spent = work_before - work_left_;
        const long long refund = spent < refund_left_ ? spent : refund_left_;
        refund_left_ -= refund;
        work_left_ += refund;
        throw;
    }
}

bool GeometryReader::ReadOwn(size_t index, const ParameterData& params, Geometry* out, std::string* why,
                             int depth) {
    const DirectoryEntry& e = doc_.directory()[index];
    if (depth > kMaxDepth)
        throw IgesEntityError(e.de_number, "entities nest deeper than " + std::to_string(kMaxDepth));
    PathGuard guard(&active_, index, e.de_number);
    const EntityMapping* m = FindMapping(e.type, e.form);
    if (!m) {
        *why = "type " + std::to_string(e.type) + " form " + std::to_string(e.form) + " is not taken";
        return false;
    }
    Reset(out);
    bool ok;
    if (IsPointClass(m->geometry_class)) {
        Params p(params, e.de_number);
        out->kind = Geometry::kPoint;
        out->point[0] = p.Real(1);
        out->point[1] = p.Real(2);
        out->point[2] = p.Real(3);
        ok = true;
    } else if (IsCurveClass(m->geometry_class)) {
        ok = Curve(index, params, out, why, depth);
    } else {
        ok = Surface(index, params, out, why, depth);
    }
    if (!ok) return false;
    if (!Finite(*out)) {
        *why = "geometry that is not finite";
        return false;
    }
    const Matrix& chain = TransformChain(index);
    if (!IsIdentity(chain)) {
        std::vector<double> point(out->point, out->point + 3);
        Apply(chain, &point);
        std::copy(point.begin(), point.end(), out->point);
        Apply(chain, &out->curve.xyz);
        Apply(chain, &out->surface.xyz);
        for (BSplineCurve& c : out->parts) Apply(chain, &c.xyz);
        if (e.type == 108 && !PlaneUnder(chain, &out->numbers)) {
            *why = "plane under a transformation matrix that cannot be inverted";
            return false;
        }
        if (!Finite(*out)) {
            *why = "geometry that is not finite after its transformation";
            return false;
        }
    }
    if (e.type == 108) CanonicalSign(&out->numbers);
    return true;
}

bool GeometryReader::ReadReferenced(long long pointer, size_t from, Want want, Geometry* out, std::string* why,
                                    int depth) {
    const int index = Resolve(pointer, from);
    const DirectoryEntry& target = doc_.directory()[static_cast<size_t>(index)];
    const EntityMapping* m = FindMapping(target.type, target.form);
    bool fits = m && (want == kWantSurface ? IsSurfaceClass(m->geometry_class)
                                           : IsCurveClass(m->geometry_class) || IsPointClass(m->geometry_class));
    if (!fits) {
        *why = "refers to DE " + std::to_string(pointer) + " (type " + std::to_string(target.type) + " form " +
               std::to_string(target.form) + "), which is not a " +
               (want == kWantSurface ? "surface" : "curve") + " that is taken";
        return false;
    }
    Charge(static_cast<size_t>(index));
    ParameterData params;
    doc_.Parameters(static_cast<size_t>(index), &params);
    if (ReadOwn(static_cast<size_t>(index), params, out, why, depth + 1)) return true;
    *why = "refers to DE " + std::to_string(pointer) + ": " + *why;
    return false;
}

// A referenced curve; a point counts as a curve of no length.
bool GeometryReader::CurveOf(long long pointer, size_t from, BSplineCurve* out, std::string* why, int depth) {
    Geometry g;
    if (!ReadReferenced(pointer, from, kWantCurve, &g, why, depth)) return false;
    if (g.kind == Geometry::kPoint) {
        std::vector<double> xyz(g.point, g.point + 3);
        xyz.insert(xyz.end(), g.point, g.point + 3);
        *out = Euclidean(Polyline(xyz));
    } else {
        *out = std::move(g.curve);
    }
    return true;
}

bool GeometryReader::Curve(size_t index, const ParameterData& params, Geometry* out, std::string* why,
                           int depth) {
    const DirectoryEntry& e = doc_.directory()[index];
    Params p(params, e.de_number);
    HCurve c;
    switch (e.type) {
        case 110: {
            const double a[3] = {p.Real(1), p.Real(2), p.Real(3)};
            const double b[3] = {p.Real(4), p.Real(5), p.Real(6)};
            out->kind = Geometry::kCurve;
            LineInto(a, b, &out->curve);
            return true;
        }
        case 100:
            if (!CircularArc(p, &c, why)) return false;
            break;
        case 104:
            if (!ConicArc(p, &c, why)) return false;
            break;
        case 106: {
            std::vector<double> xyz;
            CopiousData(p, &xyz);
            if (xyz.empty()) {
                *why = "no points";
                return false;
            }
            if (xyz.size() == 3) xyz.insert(xyz.end(), xyz.begin(), xyz.end());  // one point: no length
            c = Polyline(xyz);
            break;
        }
        case 112:
            if (!ParametricSpline(p, &c, why)) return false;
            break;
        case 126:
            if (!BSplineCurveOf(p, &c, why)) return false;
            break;
        case 102: {
            long long n = p.Count(1, 1, 1, "constituent");
            std::vector<HCurve> parts;
            int degree = 1;
            for (long long k = 0; k < n; ++k) {
                Geometry part;
                long long pointer = p.Int(2 + static_cast<size_t>(k));
                if (!ReadReferenced(pointer, index, kWantCurve, &part, why, depth)) return false;
                if (part.kind != Geometry::kCurve) continue;  // a point adds no geometry
                parts.push_back(Homogeneous(part.curve));
                degree = std::max(degree, parts.back().p);
            }
            if (parts.empty()) {
                *why = "composite curve without curves";
                return false;
            }
            for (HCurve& part : parts) Elevate(&part, degree);
            c = Join(std::move(parts), 1e-12);
            break;
        }
        default: *why = "not a curve"; return false;
    }
    out->kind = Geometry::kCurve;
    EuclideanInto(c, &out->curve);
    return true;
}

bool GeometryReader::Boundary(long long pointer, size_t from, BSplineCurve* out, std::string* why, int depth) {
    const int index = Resolve(pointer, from);
    const DirectoryEntry& e = doc_.directory()[static_cast<size_t>(index)];
    if (e.type != 142) return CurveOf(pointer, from, out, why, depth);
    // Curve on a surface: its model-space curve, else its curve in the
    // surface's parameter space as it stands.
    if (depth > kMaxDepth)
        throw IgesEntityError(e.de_number, "entities nest deeper than " + std::to_string(kMaxDepth));
    PathGuard guard(&active_, static_cast<size_t>(index), e.de_number);
    Charge(static_cast<size_t>(index));
    ParameterData params;
    doc_.Parameters(static_cast<size_t>(index), &params);
    Params p(params, e.de_number);
    long long model_curve = p.Int(4), parameter_curve = p.Int(3);
    if (model_curve != 0) {
        if (!CurveOf(model_curve, static_cast<size_t>(index), out, why, depth + 1)) return false;
        const Matrix& chain = TransformChain(static_cast<size_t>(index));
        if (!IsIdentity(chain)) Apply(chain, &out->xyz);
        return true;
    }
    if (parameter_curve != 0) return CurveOf(parameter_curve, static_cast<size_t>(index), out, why, depth + 1);
    *why = "curve on a surface without a curve";
    return false;
}

bool GeometryReader::Surface(size_t index, const ParameterData& params, Geometry* out, std::string* why,
                             int depth) {
    const DirectoryEntry& e = doc_.directory()[index];
    Params p(params, e.de_number);
    auto curve_of = [&](long long pointer, BSplineCurve* c) { return CurveOf(pointer, index, c, why, depth); };
    switch (e.type) {
        case 128: {
            HSurface s;
            if (!BSplineSurfaceOf(p, &s, why)) return false;
            out->kind = Geometry::kSurface;
            out->surface = Euclidean(s);
            return true;
        }
        case 108: {
            // No B-spline form: the plane's normalised coefficients, and
            // the bounding curve (forms 1 and -1) as a part.
            std::vector<double> plane = {p.Real(1), p.Real(2), p.Real(3), p.Real(4)};
            double len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            if (!(len > 0.0) || !std::isfinite(len)) {
                *why = "plane without a normal";
                return false;
            }
            for (double& v : plane) v /= len;
            out->kind = Geometry::kDefined;
            out->numbers = plane;
            long long bound = p.Int(5);
            if (e.form != 0 && bound != 0) {
                out->parts.emplace_back();
                if (!curve_of(bound, &out->parts.back())) return false;
            }
            return true;
        }
        case 118: {
            BSplineCurve a, b;
            if (!curve_of(p.Int(1), &a) || !curve_of(p.Int(2), &b)) return false;
            HCurve ha = Homogeneous(a), hb = Homogeneous(b);
            if (p.Int(3) == 1) Reverse(&hb);
            if (e.form == 1) {
                // Ruled by equal relative parameter: (1 - v) C1(t) + v C2(t),
                // a B-spline once both rails share degree and knots, when
                // their weights agree up to one factor.
                Normalize(&ha);
                Normalize(&hb);
                const int q = std::max(ha.p, hb.p);
                Elevate(&ha, q);
                Elevate(&hb, q);
                Unify(&ha, &hb);
                bool same = ha.n() == hb.n() && ha.U == hb.U;
                const double factor = same ? ha.P[3] / hb.P[3] : 1.0;
                for (int i = 0; same && i < ha.n(); ++i) {
                    double wa = ha.P[static_cast<size_t>(4 * i + 3)],
                           wb = hb.P[static_cast<size_t>(4 * i + 3)] * factor;
                    same = std::fabs(wa - wb) <= 1e-12 * std::fabs(wa);
                }
                if (same) {
                    // The second rail's weights scaled onto the first's
                    // (its points unchanged), so the rows share them.
                    for (int i = 0; i < hb.n(); ++i) {
                        const size_t at = static_cast<size_t>(4 * i);
                        const double r = ha.P[at + 3] / hb.P[at + 3];
                        for (size_t x = 0; x < 4; ++x) hb.P[at + x] *= r;
                    }
                    HSurface s;
                    s.pu = q;
                    s.pv = 1;
                    s.nu = ha.n();
                    s.nv = 2;
                    s.Uu = ha.U;
                    s.Uv = Clamped(1, {}, 0.0, 1.0);
                    s.P = ha.P;
                    s.P.insert(s.P.end(), hb.P.begin(), hb.P.end());
                    out->kind = Geometry::kSurface;
                    out->surface = Euclidean(s);
                    return true;
                }
            }
            // Ruled by equal relative arc length (form 0), or rails whose
            // weights differ: the rails themselves.
            out->kind = Geometry::kDefined;
            out->parts.push_back(a);
            out->parts.push_back(Euclidean(hb));
            return true;
        }
        case 120: {
            BSplineCurve axis, gen;
            if (!curve_of(p.Int(1), &axis) || !curve_of(p.Int(2), &gen)) return false;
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
            const double sa = p.Real(3), ta = p.Real(4), sweep = ta - sa;
            if (!(sweep > 0.0) || sweep > 2 * kPi + 1e-9) {
                *why = "surface of revolution whose angles do not give a turn of up to 2 pi";
                return false;
            }
            std::vector<double> arc, aw, av;
            UnitArc(sa, std::fmin(sweep, 2 * kPi), &arc, &aw, &av);
            HSurface s;
            s.pu = gen.degree;
            s.pv = 2;
            s.nu = gen.count();
            s.nv = static_cast<int>(aw.size());
            s.Uu = gen.knots;
            s.Uv = av;
            s.P.resize(static_cast<size_t>(4 * s.nu * s.nv));
            for (int i = 0; i < s.nu; ++i) {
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
                    double* q = &s.P[static_cast<size_t>(4 * (j * s.nu + i))];
                    for (int k = 0; k < 3; ++k) q[k] = w * (O[k] + cx * X[k] + cy * Y[k]);
                    q[3] = w;
                }
            }
            out->kind = Geometry::kSurface;
            out->surface = Euclidean(s);
            return true;
        }
        case 122: {
            BSplineCurve dir;
            if (!curve_of(p.Int(1), &dir)) return false;
            const double v[3] = {p.Real(2) - dir.xyz[0], p.Real(3) - dir.xyz[1], p.Real(4) - dir.xyz[2]};
            BSplineSurface& s = out->surface;
            s.degree_u = dir.degree;
            s.degree_v = 1;
            s.nu = dir.count();
            s.nv = 2;
            s.knots_u = dir.knots;
            s.knots_v = Clamped(1, {}, 0.0, 1.0);
            s.weights = dir.weights;
            s.weights.insert(s.weights.end(), dir.weights.begin(), dir.weights.end());
            s.xyz = dir.xyz;
            for (size_t k = 0; k + 2 < dir.xyz.size(); k += 3)
                Push(&s.xyz, dir.xyz[k] + v[0], dir.xyz[k + 1] + v[1], dir.xyz[k + 2] + v[2]);
            out->kind = Geometry::kSurface;
            return true;
        }
        case 144: {
            // The base surface, with the boundaries as parts: without them
            // a trimmed surface would be a copy of its own base.
            if (!ReadReferenced(p.Int(1), index, kWantSurface, out, why, depth)) return false;
            long long outer_given = p.Int(2);
            long long inner = p.Count(3, 1, 4, "inner boundary");
            if (outer_given != 0 && p.Int(4) != 0) {
                out->parts.emplace_back();
                if (!Boundary(p.Int(4), index, &out->parts.back(), why, depth)) return false;
            } else if (out->kind == Geometry::kSurface) {
                for (BSplineCurve& c : Perimeter(out->surface)) out->parts.push_back(std::move(c));
            } else {
                *why = "trimmed surface without an outer boundary on a base of no B-spline form";
                return false;
            }
            for (long long k = 0; k < inner; ++k) {
                out->parts.emplace_back();
                if (!Boundary(p.Int(5 + static_cast<size_t>(k)), index, &out->parts.back(), why, depth))
                    return false;
            }
            return true;
        }
        default: *why = "not a surface"; return false;
    }
}

const Matrix& GeometryReader::TransformChain(size_t index) {
    static const Matrix kIdentity;
    const DirectoryEntry& e = doc_.directory()[index];
    if (e.transform == 0) return kIdentity;
    int t = DirectoryIndex(e.transform, doc_.directory().size());
    if (t < 0)
        throw IgesError(e.de_number, "its transformation matrix pointer names DE " +
                                         std::to_string(e.transform) + ", which does not exist");
    const size_t ti = static_cast<size_t>(t);
    const DirectoryEntry& te = doc_.directory()[ti];
    if (te.type != 124)
        throw IgesError(e.de_number, "its transformation matrix pointer names DE " +
                                         std::to_string(e.transform) + ", a type " + std::to_string(te.type) +
                                         " entity");
    int& state = chain_state_[ti];
    if (state == 2) return chains_[ti];
    if (state == 1)
        throw IgesEntityError(te.de_number, "transformation matrices refer to each other in a cycle");
    if (chain_depth_ > kMaxDepth)
        throw IgesEntityError(te.de_number,
                              "transformation matrices chain deeper than " + std::to_string(kMaxDepth));
    // A chain that fails leaves no matrix half composed behind it.
    struct Composing {
        int& state;
        int& depth;
        bool done = false;
        ~Composing() {
            --depth;
            if (!done) state = 0;
        }
    } composing{state, chain_depth_};
    state = 1;
    ++chain_depth_;
    ParameterData params;
    doc_.Parameters(ti, &params);
    Params p(params, te.de_number);
    Matrix own;
    for (size_t k = 0; k < 12; ++k) own.m[k] = p.Real(k + 1);
    // A matrix's own transformation applies after it.
    const Matrix& outer = TransformChain(ti);
    Matrix composed = Compose(outer, own);
    composing.done = true;
    chain_state_[ti] = 2;
    return chains_[ti] = composed;
}

}  // namespace zanitdi_iges
