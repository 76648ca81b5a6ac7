// Evaluation (evaluate.h).
#include "geometry/evaluate.h"

#include <algorithm>
#include <vector>

#include "geometry/basis.h"
#include "geometry/knot_vector.h"

namespace geometry {

void DeBoor(const double* t, int n, int p, const double* h, size_t stride, double x, double out[4]) {
    const int i = FindSpan(t, n, p, x);
    std::vector<double> d(4 * static_cast<size_t>(p + 1));
    for (int j = 0; j <= p; ++j)
        std::copy(h + stride * static_cast<size_t>(i - p + j), h + stride * static_cast<size_t>(i - p + j) + 4,
                  d.begin() + 4 * j);
    DeBoorSpan(t, p, i, x, d.data());
    std::copy(d.begin() + 4 * p, d.begin() + 4 * p + 4, out);
}

void DeBoorSpan(const double* t, int p, int i, double x, double* d) {
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const double left = t[j + i - p], right = t[j + 1 + i - r];
            const double alpha = (x - left) / (right - left);
            for (int c = 0; c < 4; ++c) d[4 * j + c] = (1.0 - alpha) * d[4 * (j - 1) + c] + alpha * d[4 * j + c];
        }
}

void CurvePoint(const HomogeneousCurve& c, double x, double* out) {
    const int p = c.degree, dim = c.dimension;
    const int i = FindSpan(c.knots.data(), c.count(), p, x);
    std::vector<double> n(static_cast<size_t>(p + 1));
    BasisFunctions(c.knots.data(), i, p, x, n.data());
    for (int k = 0; k < dim; ++k) out[k] = 0.0;
    for (int j = 0; j <= p; ++j) {
        const double* q = &c.points[static_cast<size_t>(i - p + j) * static_cast<size_t>(dim)];
        for (int k = 0; k < dim; ++k) out[k] += n[static_cast<size_t>(j)] * q[k];
    }
}

void FormPoint(const FormView& f, double u, double v, double xyz[3]) {
    const double* tv = f.knots[1];
    const int q = f.degree[1];
    const int jv = FindSpan(tv, f.n[1], q, v);
    std::vector<double> row(4 * static_cast<size_t>(f.n[0]));
    std::vector<double> column(4 * static_cast<size_t>(f.n[1]), 0.0);
    for (int j = jv - q; j <= jv; ++j) {
        for (int i = 0; i < f.n[0]; ++i) {
            const size_t k = static_cast<size_t>(j) * f.n[0] + i;
            const double w = f.Weight(k);
            for (int c = 0; c < 3; ++c) row[4 * i + c] = w * f.xyz[3 * k + c];
            row[4 * i + 3] = w;
        }
        DeBoor(f.knots[0], f.n[0], f.degree[0], row.data(), 4, u, &column[4 * static_cast<size_t>(j)]);
    }
    double h[4];
    DeBoor(tv, f.n[1], q, column.data(), 4, v, h);
    for (int c = 0; c < 3; ++c) xyz[c] = h[c] / h[3];
}

}  // namespace geometry
