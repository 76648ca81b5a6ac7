// Transformations of geometry (iges_transforms.h).
#include "iges_transforms.h"

#include <cmath>

namespace zanitdi_iges {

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
        if (std::fabs((*plane)[static_cast<size_t>(k)]) <= kNormalZero) continue;
        if ((*plane)[static_cast<size_t>(k)] < 0)
            for (double& v : *plane) v = -v;
        return;
    }
}

namespace {

bool Finite(const std::vector<double>& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

bool Finite(const BSplineCurve& c) { return Finite(c.knots) && Finite(c.weights) && Finite(c.xyz); }

}  // namespace

bool Finite(const Geometry& g) {
    if (!std::isfinite(g.point[0]) || !std::isfinite(g.point[1]) || !std::isfinite(g.point[2])) return false;
    if (!Finite(g.curve) || !Finite(g.numbers)) return false;
    const BSplineSurface& s = g.surface;
    if (!Finite(s.knots_u) || !Finite(s.knots_v) || !Finite(s.weights) || !Finite(s.xyz)) return false;
    for (const BSplineCurve& c : g.parts)
        if (!Finite(c)) return false;
    return true;
}

}  // namespace zanitdi_iges
