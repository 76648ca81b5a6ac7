// Basis functions and evaluation against the Cox-de Boor recursion.
#include "geometry/evaluate.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/basis.h"
#include "geometry/knot_vector.h"
#include "sample_curves.h"

namespace {

TEST(BasisFunctions, AreTheRecursionsFunctionsAndSumToOne) {
    for (const auto& s : samples::Curves()) {
        const geometry::HomogeneousCurve& c = s.curve;
        const double end = c.knots[static_cast<size_t>(c.count())];
        for (double x : samples::Parameters(c)) {
            const int span = geometry::FindSpan(c.knots.data(), c.count(), c.degree, x);
            std::vector<double> n(static_cast<size_t>(c.degree + 1));
            geometry::BasisFunctions(c.knots.data(), span, c.degree, x, n.data());
            double sum = 0.0;
            for (int j = 0; j <= c.degree; ++j) {
                sum += n[j];
                EXPECT_NEAR(
                    n[j], static_cast<double>(reference::Basis(c.knots, span - c.degree + j, c.degree, x, end)),
                    1e-14)
                    << s.name << " at " << x;
            }
            EXPECT_NEAR(sum, 1.0, 1e-15) << s.name << " at " << x;
        }
    }
}

TEST(Evaluation, DeBoorAndCurvePointAgreeWithTheRecursion) {
    for (const auto& s : samples::Curves()) {
        const geometry::HomogeneousCurve& c = s.curve;
        for (double x : samples::Parameters(c)) {
            const std::vector<double> want = reference::CurveAt(c, x);
            double got[4];
            geometry::DeBoor(c.knots.data(), c.count(), c.degree, c.points.data(), 4, x, got);
            EXPECT_LT(reference::Gap(want, std::vector<double>(got, got + 4)), 1e-13) << s.name << " at " << x;
            std::vector<double> point(4);
            geometry::CurvePoint(c, x, point.data());
            EXPECT_LT(reference::Gap(want, point), 1e-13) << s.name << " at " << x;
        }
    }
}

TEST(Evaluation, FormPointIsTheTensorProduct) {
    // Degree 2 x 1, 3 x 2 points, rational.
    const std::vector<double> tu = {0, 0, 0, 1, 1, 1}, tv = {0, 0, 1, 1};
    const std::vector<double> xyz = {0, 0, 0, 1, 0, 1, 2, 0, 0, 0, 1, 0, 1, 1, 2, 2, 1, 0};
    const std::vector<double> w = {1, 0.5, 1, 1, 2, 1};
    geometry::FormView f;
    f.degree[0] = 2;
    f.degree[1] = 1;
    f.n[0] = 3;
    f.n[1] = 2;
    f.knots[0] = tu.data();
    f.knots[1] = tv.data();
    f.weights = w.data();
    f.xyz = xyz.data();
    for (double u : {0.0, 0.3, 0.5, 1.0})
        for (double v : {0.0, 0.25, 1.0}) {
            long double h[4] = {0, 0, 0, 0};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 3; ++i) {
                    const long double b = reference::Basis(tu, i, 2, u, 1.0) *
                                          reference::Basis(tv, j, 1, v, 1.0) * w[3 * j + i];
                    for (int k = 0; k < 3; ++k) h[k] += b * xyz[3 * (3 * j + i) + k];
                    h[3] += b;
                }
            double got[3];
            geometry::FormPoint(f, u, v, got);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], static_cast<double>(h[k] / h[3]), 1e-14) << u << ", " << v;
        }
}

}  // namespace
