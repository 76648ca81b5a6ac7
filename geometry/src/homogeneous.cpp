// Homogeneous form (homogeneous.h).
#include "geometry/homogeneous.h"

#include <utility>

namespace geometry {

void ToHomogeneous(const std::vector<double>& xyz, const std::vector<double>& w, std::vector<double>* h) {
    h->resize(4 * w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        for (size_t x = 0; x < 3; ++x) (*h)[4 * i + x] = xyz[3 * i + x] * w[i];
        (*h)[4 * i + 3] = w[i];
    }
}

void FromHomogeneous(const std::vector<double>& h, size_t n, std::vector<double>* xyz, std::vector<double>* w) {
    w->resize(n);
    xyz->resize(3 * n);
    for (size_t i = 0; i < n; ++i) {
        const double weight = h[4 * i + 3];
        (*w)[i] = weight;
        for (size_t x = 0; x < 3; ++x) (*xyz)[3 * i + x] = h[4 * i + x] / weight;
    }
}

HomogeneousCurve ToHomogeneous(int degree, std::vector<double> knots, const std::vector<double>& xyz,
                               const std::vector<double>& w) {
    HomogeneousCurve c;
    c.degree = degree;
    c.knots = std::move(knots);
    c.dimension = 4;
    ToHomogeneous(xyz, w, &c.points);
    return c;
}

HomogeneousCurve ToHomogeneous(const Curve& c) { return ToHomogeneous(c.degree, c.knots, c.xyz, c.weights); }

void FromHomogeneous(const HomogeneousCurve& h, Curve* c) {
    c->degree = h.degree;
    c->knots.assign(h.knots.begin(), h.knots.end());
    FromHomogeneous(h.points, static_cast<size_t>(h.count()), &c->xyz, &c->weights);
}

Curve FromHomogeneous(const HomogeneousCurve& h) {
    Curve c;
    FromHomogeneous(h, &c);
    return c;
}

Surface FromHomogeneous(const HomogeneousSurface& h) {
    Surface s;
    s.degree_u = h.degree_u;
    s.degree_v = h.degree_v;
    s.nu = h.nu;
    s.nv = h.nv;
    s.knots_u = h.knots_u;
    s.knots_v = h.knots_v;
    FromHomogeneous(h.points, static_cast<size_t>(h.nu) * static_cast<size_t>(h.nv), &s.xyz, &s.weights);
    return s;
}

HomogeneousCurve AlongV(const HomogeneousSurface& s) {
    HomogeneousCurve c;
    c.degree = s.degree_v;
    c.knots = s.knots_v;
    c.dimension = 4 * s.nu;
    c.points = s.points;
    return c;
}

void FromAlongV(const HomogeneousCurve& c, HomogeneousSurface* s) {
    s->degree_v = c.degree;
    s->knots_v = c.knots;
    s->nv = c.count();
    s->points = c.points;
}

HomogeneousCurve AlongU(const HomogeneousSurface& s) {
    HomogeneousCurve c;
    c.degree = s.degree_u;
    c.knots = s.knots_u;
    c.dimension = 4 * s.nv;
    c.points.resize(s.points.size());
    for (int j = 0; j < s.nv; ++j)
        for (int i = 0; i < s.nu; ++i)
            for (int x = 0; x < 4; ++x)
                c.points[static_cast<size_t>((i * s.nv + j) * 4 + x)] =
                    s.points[static_cast<size_t>((j * s.nu + i) * 4 + x)];
    return c;
}

void FromAlongU(const HomogeneousCurve& c, HomogeneousSurface* s) {
    s->degree_u = c.degree;
    s->knots_u = c.knots;
    s->nu = c.count();
    s->points.resize(c.points.size());
    for (int j = 0; j < s->nv; ++j)
        for (int i = 0; i < s->nu; ++i)
            for (int x = 0; x < 4; ++x)
                s->points[static_cast<size_t>((j * s->nu + i) * 4 + x)] =
                    c.points[static_cast<size_t>((i * s->nv + j) * 4 + x)];
}

}  // namespace geometry
