// Bezier decomposition, degree elevation, reversal and joining.
#include "geometry/bezier.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/curve_ops.h"
#include "geometry/knot_vector.h"
#include "geometry/limits.h"
#include "sample_curves.h"

namespace {

// A Bezier piece of degree q over [a, b] as a curve of its own.
geometry::HomogeneousCurve Piece(const std::vector<double>& points, size_t first, int q, double a, double b) {
    geometry::HomogeneousCurve c;
    c.degree = q;
    c.knots = geometry::ClampedKnots(q, {}, a, b);
    c.points.assign(points.begin() + static_cast<long>(first),
                    points.begin() + static_cast<long>(first + 4 * (q + 1)));
    return c;
}

TEST(Binomial, IsPascalsTriangle) {
    EXPECT_EQ(geometry::Binomial(0, 0), 1.0);
    EXPECT_EQ(geometry::Binomial(5, 2), 10.0);
    EXPECT_EQ(geometry::Binomial(25, 12), 5200300.0);
    EXPECT_EQ(geometry::Binomial(56, 28), 7648690600760440.0);  // still exact
    EXPECT_EQ(geometry::Binomial(geometry::kMaxDegree, 0), 1.0);
}

TEST(BezierDecomposition, EachPieceIsTheCurveOverItsSpan) {
    for (const auto& s : samples::Curves()) {
        for (int raise = 0; raise <= 2; ++raise) {
            geometry::HomogeneousCurve c = s.curve;
            std::vector<double> inner;
            for (size_t k = static_cast<size_t>(c.degree + 1); k < static_cast<size_t>(c.count()); ++k)
                if (inner.empty() || inner.back() != c.knots[k]) inner.push_back(c.knots[k]);
            geometry::DecomposeIntoBezier(&c, inner);
            const int q = c.degree + raise;
            std::vector<double> pieces;
            geometry::AppendBezierPieces(c, q, &pieces);
            std::vector<double> ends = {geometry::DomainStart(c)};
            ends.insert(ends.end(), inner.begin(), inner.end());
            ends.push_back(geometry::DomainEnd(c));
            ASSERT_EQ(pieces.size(), 4 * static_cast<size_t>(q + 1) * (ends.size() - 1)) << s.name;
            for (size_t k = 0; k + 1 < ends.size(); ++k) {
                const geometry::HomogeneousCurve piece = Piece(pieces, 4 * (q + 1) * k, q, ends[k], ends[k + 1]);
                // Inside the span: at a break the curve has two points.
                for (double x : samples::Parameters(piece, 9)) {
                    if (x == ends[k] || x == ends[k + 1]) continue;
                    EXPECT_LT(reference::Gap(reference::SpaceAt(s.curve, x), reference::SpaceAt(piece, x)),
                              1e-12)
                        << s.name << " piece " << k << " raised " << raise << " at " << x;
                }
            }
        }
    }
}

TEST(DegreeElevation, KeepsTheCurveAndItsBreaks) {
    for (const auto& s : samples::Curves()) {
        for (int q : {s.curve.degree + 1, s.curve.degree + 3, 12}) {
            geometry::HomogeneousCurve c = s.curve;
            geometry::ElevateDegree(&c, q);
            EXPECT_EQ(c.degree, q) << s.name;
            EXPECT_TRUE(geometry::IsClampedKnotVector(c.knots.data(), c.count(), c.degree)) << s.name;
            for (double x : samples::Parameters(s.curve, 23))
                EXPECT_LT(reference::Gap(reference::SpaceAt(s.curve, x), reference::SpaceAt(c, x)), 1e-12)
                    << s.name << " to " << q << " at " << x;
        }
    }
    // A break stays a break: the cubic's knot at 1 goes to 4 + 1 times.
    geometry::HomogeneousCurve broken = samples::Curves()[3].curve;
    geometry::ElevateDegree(&broken, 4);
    EXPECT_EQ(geometry::Multiplicity(broken.knots, 1.0), 5);
}

TEST(Reverse, RunsTheCurveBackOverTheSameRange) {
    for (const auto& s : samples::Curves()) {
        geometry::HomogeneousCurve c = s.curve;
        geometry::Reverse(&c);
        const double a = c.knots.front(), b = c.knots.back();
        EXPECT_EQ(a, s.curve.knots.front());
        for (double x : samples::Parameters(s.curve))
            EXPECT_LT(reference::Gap(reference::SpaceAt(s.curve, x), reference::SpaceAt(c, a + b - x)), 1e-12)
                << s.name << " at " << x;
    }
}

TEST(Join, SharesMeetingEndsAndKeepsGaps) {
    using reference::Rational;
    const geometry::HomogeneousCurve first = Rational(2, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0},
                                                      {1, 2, 1});
    const geometry::HomogeneousCurve meets = Rational(2, {5, 5, 5, 7, 7, 7}, {2, 0, 0, 3, -1, 0, 4, 0, 0},
                                                      {2, 1, 2});
    const geometry::HomogeneousCurve apart = Rational(2, {0, 0, 0, 1, 1, 1}, {2, 1, 0, 3, 1, 0, 4, 1, 0},
                                                      {1, 1, 1});
    const geometry::HomogeneousCurve joined = geometry::Join({first, meets});
    EXPECT_EQ(joined.count(), 5);
    EXPECT_EQ(joined.knots, (std::vector<double>{0, 0, 0, 1, 1, 3, 3, 3}));
    for (double x : {0.0, 0.5, 1.0})
        EXPECT_LT(reference::Gap(reference::SpaceAt(first, x), reference::SpaceAt(joined, x)), 1e-14);
    for (double x : {5.0, 6.0, 7.0})
        EXPECT_LT(reference::Gap(reference::SpaceAt(meets, x), reference::SpaceAt(joined, x - 4)), 1e-14);
    const geometry::HomogeneousCurve gap = geometry::Join({first, apart});
    EXPECT_EQ(gap.count(), 6);
    EXPECT_EQ(geometry::Multiplicity(gap.knots, 1.0), 3);
}

}  // namespace
