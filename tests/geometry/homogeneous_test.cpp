// Homogeneous form and back, and a surface seen as a curve along u or v.
#include "geometry/homogeneous.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/knot_insertion.h"
#include "reference_eval.h"

namespace {

TEST(Homogeneous, RoundTripsPointsAndWeights) {
    const geometry::Curve c{2, {0, 0, 0, 1, 1, 1}, {1, 0.5, 2}, {1, 2, 3, -4, 5, 6, 0.25, 0, 1e6}};
    const geometry::HomogeneousCurve h = geometry::ToHomogeneous(c);
    EXPECT_EQ(h.dimension, 4);
    EXPECT_EQ(h.points, (std::vector<double>{1, 2, 3, 1, -2, 2.5, 3, 0.5, 0.5, 0, 2e6, 2}));
    const geometry::Curve back = geometry::FromHomogeneous(h);
    EXPECT_EQ(back.weights, c.weights);
    EXPECT_EQ(back.xyz, c.xyz);
    EXPECT_EQ(back.knots, c.knots);
}

TEST(Homogeneous, ASurfaceAlongUOrVIsTheSameNet) {
    geometry::HomogeneousSurface s;
    s.degree_u = 2;
    s.degree_v = 1;
    s.nu = 3;
    s.nv = 2;
    s.knots_u = {0, 0, 0, 1, 1, 1};
    s.knots_v = {0, 0, 1, 1};
    for (int k = 0; k < 4 * 6; ++k) s.points.push_back(k % 4 == 3 ? 1.0 : k);
    const geometry::HomogeneousCurve along_u = geometry::AlongU(s), along_v = geometry::AlongV(s);
    EXPECT_EQ(along_u.count(), 3);
    EXPECT_EQ(along_v.count(), 2);
    // Column 1 of the net is control point 1 along u: points (1, 0), (1, 1).
    EXPECT_EQ(std::vector<double>(along_u.points.begin() + 8, along_u.points.begin() + 16),
              std::vector<double>({4, 5, 6, 1, 16, 17, 18, 1}));
    geometry::HomogeneousSurface copy = s;
    geometry::FromAlongU(along_u, &copy);
    EXPECT_EQ(copy.points, s.points);
    // A knot inserted along u gives every row the knot.
    geometry::HomogeneousCurve refined = along_u;
    geometry::InsertKnot(&refined, 0.5);
    geometry::FromAlongU(refined, &copy);
    EXPECT_EQ(copy.nu, 4);
    EXPECT_EQ(copy.points.size(), 4u * 4 * 2);
    geometry::FromAlongV(geometry::AlongV(copy), &copy);
    EXPECT_EQ(copy.nv, 2);
}

}  // namespace
