// Knot insertion, refinement and segment extraction keep the curve.
#include "geometry/knot_insertion.h"

#include "geometry/curve_ops.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/knot_vector.h"
#include "sample_curves.h"

namespace {

void ExpectSameCurve(const geometry::HomogeneousCurve& before, const geometry::HomogeneousCurve& after,
                     const std::string& what) {
    ASSERT_EQ(after.knots.size(), static_cast<size_t>(after.count() + after.degree + 1)) << what;
    EXPECT_TRUE(geometry::NonDecreasing(after.knots)) << what;
    for (double x : samples::Parameters(before, 31))
        EXPECT_LT(reference::Gap(reference::SpaceAt(before, x), reference::SpaceAt(after, x)), 1e-12)
            << what << " at " << x;
}

TEST(KnotInsertion, KeepsTheCurveWhereverTheKnotGoes) {
    for (const auto& s : samples::Curves()) {
        const double a = geometry::DomainStart(s.curve), b = geometry::DomainEnd(s.curve);
        for (double f : {0.1, 0.5, 0.77}) {
            for (int times = 1; times <= s.curve.degree; ++times) {
                geometry::HomogeneousCurve c = s.curve;
                geometry::InsertKnot(&c, a + f * (b - a), times);
                EXPECT_EQ(c.count(), s.curve.count() + times);
                ExpectSameCurve(s.curve, c, s.name + " inserting " + std::to_string(f));
            }
        }
    }
}

TEST(KnotInsertion, InsertUpToCountsWhatIsThere) {
    geometry::HomogeneousCurve c = samples::Curves()[2].curve;  // a double knot at 3
    geometry::InsertKnotUpTo(&c, 3.0, 2);
    EXPECT_EQ(c.count(), samples::Curves()[2].curve.count());
    geometry::InsertKnotUpTo(&c, 3.0, 3);
    EXPECT_EQ(geometry::Multiplicity(c.knots, 3.0), 3);
}

TEST(KnotRefinement, GivesTheFormOfRepeatedInsertion) {
    for (const auto& s : samples::Curves()) {
        const double a = geometry::DomainStart(s.curve), b = geometry::DomainEnd(s.curve);
        const std::vector<double> x = {a + 0.2 * (b - a), a + 0.2 * (b - a), a + 0.6 * (b - a),
                                       a + 0.9 * (b - a)};
        geometry::HomogeneousCurve refined = s.curve, inserted = s.curve;
        geometry::RefineKnotVector(&refined, x);
        for (double u : x) geometry::InsertKnot(&inserted, u);
        ExpectSameCurve(s.curve, refined, s.name);
        ASSERT_EQ(refined.knots, inserted.knots) << s.name;
        EXPECT_LT(reference::Gap(refined.points, inserted.points), 1e-12) << s.name;
    }
}

TEST(ExtractSegment, IsTheCurveOverThePartOfItsDomain) {
    for (const auto& s : samples::Curves()) {
        const double a = geometry::DomainStart(s.curve), b = geometry::DomainEnd(s.curve);
        const double lo = a + 0.3 * (b - a), hi = a + 0.8 * (b - a);
        geometry::HomogeneousCurve c = s.curve;
        geometry::ExtractSegment(&c, lo, hi);
        EXPECT_TRUE(geometry::IsClampedKnotVector(c.knots.data(), c.count(), c.degree)) << s.name;
        EXPECT_EQ(geometry::DomainStart(c), lo);
        EXPECT_EQ(geometry::DomainEnd(c), hi);
        for (double x : samples::Parameters(c))
            EXPECT_LT(reference::Gap(reference::SpaceAt(s.curve, x), reference::SpaceAt(c, x)), 1e-12)
                << s.name << " at " << x;
    }
}

}  // namespace

namespace {

TEST(MakeKnotsCompatible, InsertsTheOtherCurvesKnotsButNoNearCopies) {
    using reference::Rational;
    const geometry::HomogeneousCurve a0 = Rational(2, {0, 0, 0, 0.5, 1, 1, 1},
                                                   {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0}, {1, 2, 1, 1});
    const geometry::HomogeneousCurve b0 = Rational(2, {0, 0, 0, 0.25, 0.5 + 1e-13, 1, 1, 1},
                                                   {0, 1, 0, 1, 2, 0, 2, 3, 0, 3, 2, 0, 4, 1, 0},
                                                   {1, 1, 1, 1, 1});
    geometry::HomogeneousCurve a = a0, b = b0;
    geometry::MakeKnotsCompatible(&a, &b);
    // Each takes the other's knots, but none within 1e-12 of its own.
    EXPECT_EQ(a.knots, (std::vector<double>{0, 0, 0, 0.25, 0.5, 1, 1, 1}));
    EXPECT_EQ(b.knots, (std::vector<double>{0, 0, 0, 0.25, 0.5 + 1e-13, 1, 1, 1}));
    for (double x : samples::Parameters(a0, 20)) {
        EXPECT_LT(reference::Gap(reference::SpaceAt(a0, x), reference::SpaceAt(a, x)), 1e-12) << x;
        EXPECT_LT(reference::Gap(reference::SpaceAt(b0, x), reference::SpaceAt(b, x)), 1e-11) << x;
    }
}

}  // namespace
