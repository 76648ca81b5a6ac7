// B-spline curves and surfaces as plain values. A form owns its arrays and
// knows no storage; FormView reads one that lives in someone else's
// arrays.
#ifndef ZANITDI_GEOMETRY_BSPLINE_H
#define ZANITDI_GEOMETRY_BSPLINE_H

#include <cstddef>
#include <vector>

namespace geometry {

// A rational B-spline curve in space: knots.size() == count() + degree +
// 1, positive weights, control point k at xyz[3k .. 3k+2].
struct Curve {
    int degree = 1;
    std::vector<double> knots;
    std::vector<double> weights;
    std::vector<double> xyz;
    int count() const { return static_cast<int>(weights.size()); }
};

// A rational B-spline surface of nu x nv control points, point (i, j) at
// xyz[3 * (j * nu + i)] with its weight at weights[j * nu + i], i along u.
struct Surface {
    int degree_u = 1, degree_v = 1;
    int nu = 0, nv = 0;
    std::vector<double> knots_u, knots_v;
    std::vector<double> weights;
    std::vector<double> xyz;
};

// A B-spline curve in homogeneous form: control point i is `dimension`
// numbers at points[i * dimension]. A rational curve in space has
// dimension 4 (w x, w y, w z, w); a surface seen as a curve along one of
// its directions has 4 times the points across.
struct HomogeneousCurve {
    int degree = 1;
    std::vector<double> knots;
    int dimension = 4;
    std::vector<double> points;
    int count() const { return static_cast<int>(points.size() / static_cast<size_t>(dimension)); }
};

// A surface in homogeneous form, point (i, j) at points[4 * (j * nu + i)].
struct HomogeneousSurface {
    int degree_u = 1, degree_v = 1;
    int nu = 0, nv = 0;
    std::vector<double> knots_u, knots_v;
    std::vector<double> points;
};

// A curve or surface in arrays that someone else owns: degree and control
// point count along u and v (a curve: degree[1] 0, n[1] 1, knots[1] {0,
// 1}), the knot vectors (n[d] + degree[d] + 1 values each), the weights
// (null: all 1) and the points, point (i, j) at xyz + 3 * (j * n[0] + i).
struct FormView {
    int degree[2] = {0, 0};
    int n[2] = {1, 1};
    const double* knots[2] = {nullptr, nullptr};
    const double* weights = nullptr;
    const double* xyz = nullptr;

    int Count() const { return n[0] * n[1]; }
    bool Rational() const { return weights != nullptr; }
    double Weight(size_t k) const { return weights ? weights[k] : 1.0; }
    const double* Point(size_t k) const { return xyz + 3 * k; }
};

}  // namespace geometry

#endif
