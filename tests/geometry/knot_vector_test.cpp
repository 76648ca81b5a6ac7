// Knot vectors: the span search, the checks, the maps onto [0, 1].
#include "geometry/knot_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(FindSpan, FindsTheSpanThatHoldsTheParameter) {
    // Degree 2, 6 control points: domain [0, 4], a double knot at 2.
    const std::vector<double> t = {0, 0, 0, 1, 2, 2, 4, 4, 4};
    const struct {
        double x;
        int span;
    } cases[] = {{-1, 2}, {0, 2}, {0.5, 2}, {1, 3}, {1.99, 3}, {2, 5}, {3, 5}, {4, 5}, {9, 5}};
    for (const auto& c : cases) EXPECT_EQ(geometry::FindSpan(t.data(), 6, 2, c.x), c.span) << "x " << c.x;
}

TEST(KnotChecks, AcceptOnlyClampedVectorsOfTheirDegree) {
    const struct {
        std::vector<double> t;
        int n, p;
        bool good;
    } cases[] = {
        {{0, 0, 1, 1}, 2, 1, true},
        {{0, 0, 0, 0.5, 1, 1, 1}, 4, 2, true},
        {{0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}, 6, 2, true},        // a full interior knot
        {{0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1}, 7, 2, false},  // one too many
        {{0, 0, 1, 1, 1}, 3, 1, false},                         // end taken three times
        {{0, 1, 1, 1}, 2, 1, false},                            // not clamped at the start
        {{0, 0, 0, 0}, 2, 1, false},                            // empty domain
        {{0, 0, 0.7, 0.3, 1, 1}, 4, 1, false},                  // decreasing
        {{0, 0, std::nan(""), 1, 1}, 3, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(geometry::IsClampedKnotVector(c.t.data(), c.n, c.p), c.good) << "case of " << c.t.size();
    EXPECT_TRUE(geometry::NonDecreasing({0, 0, 1, 1}));
    EXPECT_FALSE(geometry::NonDecreasing({0, 1, 0.5}));
    EXPECT_TRUE(geometry::RunsAtMost({0, 0, 0, 1, 1, 1}, 3));
    EXPECT_FALSE(geometry::RunsAtMost({0, 0, 1, 1, 1, 1}, 3));
}

TEST(UnitKnot, MapsEndsExactlyAndMirrorsFromTheEnd) {
    const std::vector<double> t = {2, 2, 3, 4.5, 6, 6};  // degree 1, 4 points
    EXPECT_EQ(geometry::UnitKnot(t.data(), 4, 1, 1, false), 0.0);
    EXPECT_EQ(geometry::UnitKnot(t.data(), 4, 1, 4, false), 1.0);
    EXPECT_EQ(geometry::UnitKnot(t.data(), 4, 1, 2, false), 0.25);
    EXPECT_EQ(geometry::UnitKnot(t.data(), 4, 1, 2, true), 0.375);  // (6 - 4.5) / 4
    EXPECT_EQ(geometry::UnitKnot(t.data(), 4, 1, 1, true), 0.0);
    // A symmetric vector need not mirror onto itself in the last bit.
    const std::vector<double> s = {0, 0, 0.3, 0.7, 1, 1};
    EXPECT_NE(geometry::UnitKnot(s.data(), 4, 1, 2, true), 0.3);
    EXPECT_NEAR(geometry::UnitKnot(s.data(), 4, 1, 2, true), 0.3, 1e-15);
}

TEST(MapOntoUnitInterval, KeepsTheKnotRatios) {
    geometry::HomogeneousCurve c;
    c.degree = 2;
    c.knots = {-3, -3, -3, -1, 5, 5, 5};
    c.points.assign(16, 1.0);
    geometry::MapOntoUnitInterval(&c);
    EXPECT_EQ(c.knots, (std::vector<double>{0, 0, 0, 0.25, 1, 1, 1}));
}

TEST(CommonBreaks, MergesTheInteriorKnotsOfBoth) {
    EXPECT_EQ(geometry::CommonBreaks({0, 0, 0.5, 1, 1}, {0, 0, 0, 0.25, 0.5, 0.5, 1, 1, 1}),
              (std::vector<double>{0.25, 0.5}));
    EXPECT_TRUE(geometry::CommonBreaks({0, 0, 1, 1}, {0, 1}).empty());
}

}  // namespace
