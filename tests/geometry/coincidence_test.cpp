// The coincidence proof: one curve or surface in different forms
// coincides with itself, and a copy moved by more than the Tolerance does
// not.
#include "geometry/coincidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/bezier.h"
#include "geometry/curve_ops.h"
#include "geometry/homogeneous.h"
#include "geometry/knot_insertion.h"
#include "sample_curves.h"

namespace {

// A curve that owns the arrays a FormView reads.
struct Held {
    geometry::Curve c;
    std::vector<double> v_knots = {0, 1};
    bool rational = true;

    explicit Held(const geometry::HomogeneousCurve& h) : c(geometry::FromHomogeneous(h)) {}
    geometry::FormView View() const {
        geometry::FormView f;
        f.degree[0] = c.degree;
        f.n[0] = c.count();
        f.knots[0] = c.knots.data();
        f.knots[1] = v_knots.data();
        f.weights = rational ? c.weights.data() : nullptr;
        f.xyz = c.xyz.data();
        return f;
    }
};

TEST(FormsCoincide, OneCurveInOtherFormsCoincides) {
    for (const auto& s : samples::Curves()) {
        const Held original(s.curve);
        geometry::HomogeneousCurve refined = s.curve, elevated = s.curve, reversed = s.curve, scaled = s.curve;
        geometry::InsertKnot(&refined, 0.4 * s.curve.knots.front() + 0.6 * s.curve.knots.back(), 2);
        geometry::ElevateDegree(&elevated, s.curve.degree + 2);
        geometry::Reverse(&reversed);
        for (double& v : scaled.points) v *= 3.0;  // the same weights up to a common factor
        for (const auto* other : {&refined, &elevated, &reversed, &scaled})
            EXPECT_TRUE(geometry::FormsCoincide(original.View(), Held(*other).View(), false, 1e-9)) << s.name;
        EXPECT_TRUE(geometry::FormsCoincide(original.View(), original.View(), false, 0.0)) << s.name;
    }
}

TEST(FormsCoincide, AMovedCopyCoincidesOnlyWithinTheTolerance) {
    const geometry::HomogeneousCurve c = samples::Curves()[2].curve;
    Held moved(c);
    for (size_t k = 0; k < moved.c.xyz.size(); k += 3) moved.c.xyz[k + 2] += 0.01;
    const Held original(c);
    EXPECT_TRUE(geometry::FormsCoincide(original.View(), moved.View(), false, 0.0101));
    EXPECT_FALSE(geometry::FormsCoincide(original.View(), moved.View(), false, 0.0099));
    // One inner control point moved: the ends meet, the curves do not.
    Held bent(c);
    bent.c.xyz[3 * 3 + 1] += 1.0;
    EXPECT_FALSE(geometry::FormsCoincide(original.View(), bent.View(), false, 0.1));
    for (double bad : {-1.0, std::nan("")})
        EXPECT_FALSE(geometry::FormsCoincide(original.View(), original.View(), false, bad));
}

TEST(FormsCoincide, WeightsThatDifferAreNotOneCurve) {
    const geometry::HomogeneousCurve c = samples::Curves()[1].curve;  // rational quadratic
    Held other(c);
    other.c.weights[1] *= 1.1;
    EXPECT_FALSE(geometry::FormsCoincide(Held(c).View(), other.View(), false, 1e-6));
}

TEST(FormsCoincide, ASurfaceCoincidesWithItsTranspose) {
    // Degree 2 x 1 with 3 x 2 points, and the same surface with u and v
    // swapped and v reversed.
    const std::vector<double> tu = {0, 0, 0, 1, 1, 1}, tv = {0, 0, 1, 1};
    const std::vector<double> xyz = {0, 0, 0, 1, 0, 1, 2, 0, 0, 0, 1, 0, 1, 1, 2, 2, 1, 0};
    std::vector<double> swapped;
    for (int i = 0; i < 3; ++i)
        for (int j = 1; j >= 0; --j)
            swapped.insert(swapped.end(), &xyz[3 * (3 * j + i)], &xyz[3 * (3 * j + i)] + 3);
    geometry::FormView a, b;
    a.degree[0] = 2, a.degree[1] = 1, a.n[0] = 3, a.n[1] = 2, a.knots[0] = tu.data(), a.knots[1] = tv.data();
    a.xyz = xyz.data();
    b.degree[0] = 1, b.degree[1] = 2, b.n[0] = 2, b.n[1] = 3, b.knots[0] = tv.data(), b.knots[1] = tu.data();
    b.xyz = swapped.data();
    EXPECT_TRUE(geometry::FormsCoincide(a, b, true, 0.0));
    EXPECT_FALSE(geometry::FormsCoincide(a, b, false, 0.0)) << "a curve's test tries no transposition";
}

}  // namespace
