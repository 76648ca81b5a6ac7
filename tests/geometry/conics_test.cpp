// Arcs and conics: every point of the form lies on the curve it stands
// for, from the start to the end point.
#include "geometry/conics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sample_curves.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(CircularArc, LiesOnTheCircleFromStartToEnd) {
    const struct {
        double start_angle, end_angle;
        int pieces;
    } cases[] = {{0, kPi / 2, 1}, {0.3, 0.3 + kPi, 2}, {-1, 2, 2}, {1, 1 + 1.6 * kPi, 4}, {2, 2, 4}};
    const double centre[2] = {1, -2}, r = 3;
    for (const auto& c : cases) {
        const double start[2] = {centre[0] + r * std::cos(c.start_angle),
                                 centre[1] + r * std::sin(c.start_angle)};
        const double end[2] = {centre[0] + r * std::cos(c.end_angle), centre[1] + r * std::sin(c.end_angle)};
        geometry::HomogeneousCurve arc;
        ASSERT_EQ(geometry::CircularArc(centre, start, end, 5.0, &arc), nullptr);
        EXPECT_EQ(arc.count(), 2 * c.pieces + 1) << c.start_angle;
        for (double x : samples::Parameters(arc, 40)) {
            const std::vector<double> p = reference::SpaceAt(arc, x);
            EXPECT_NEAR(std::hypot(p[0] - centre[0], p[1] - centre[1]), r, 1e-12)
                << c.start_angle << " at " << x;
            EXPECT_NEAR(p[2], 5.0, 1e-14);
        }
        const std::vector<double> last = reference::SpaceAt(arc, 1.0);
        EXPECT_NEAR(last[0], end[0], 1e-12);
        EXPECT_NEAR(last[1], end[1], 1e-12);
    }
    const double same[2] = {1, -2};
    geometry::HomogeneousCurve arc;
    EXPECT_STREQ(geometry::CircularArc(centre, same, same, 0.0, &arc), "circular arc of radius 0");
}

TEST(ConicArc, LiesOnTheConicFromStartToEnd) {
    const struct {
        const char* name;
        double coefficients[6];
        double start[2], end[2];
    } cases[] = {
        // x^2 / 4 + y^2 = 1, turned by the xy term of the rotated form.
        {"ellipse", {0.25, 0, 1, 0, 0, -1}, {2, 0}, {0, 1}},
        {"rotated ellipse", {2, 1, 2, -1, 0, -3}, {0, std::sqrt(1.5)}, {0, -std::sqrt(1.5)}},
        {"hyperbola", {1, 0, -1, 0, 0, -1}, {1, 0}, {std::cosh(2.5), std::sinh(2.5)}},
        {"parabola", {1, 0, 0, 0, -1, 0}, {-1, 1}, {2, 4}},
    };
    for (const auto& c : cases) {
        geometry::HomogeneousCurve arc;
        ASSERT_EQ(geometry::ConicArc(c.coefficients, 1.5, c.start, c.end, &arc), nullptr) << c.name;
        const double* k = c.coefficients;
        for (double x : samples::Parameters(arc, 40)) {
            const std::vector<double> p = reference::SpaceAt(arc, x);
            const double value = k[0] * p[0] * p[0] + k[1] * p[0] * p[1] + k[2] * p[1] * p[1] + k[3] * p[0] +
                                 k[4] * p[1] + k[5];
            EXPECT_NEAR(value, 0.0, 1e-10) << c.name << " at " << x;
            EXPECT_NEAR(p[2], 1.5, 1e-14);
        }
        for (int e = 0; e < 2; ++e) {
            const std::vector<double> p = reference::SpaceAt(arc, e);
            const double* want = e == 0 ? c.start : c.end;
            EXPECT_NEAR(p[0], want[0], 1e-9) << c.name;
            EXPECT_NEAR(p[1], want[1], 1e-9) << c.name;
        }
    }
}

TEST(ConicArc, NamesWhatIsDegenerate) {
    const struct {
        double coefficients[6];
        const char* why;
    } cases[] = {
        {{0, 0, 0, 1, 1, 0}, "conic arc without a quadratic term"},
        {{1, 0, 1, 0, 0, 0}, "degenerate conic arc (a point or two lines)"},
        {{1, 0, 1, 0, 0, 1}, "conic arc of an empty ellipse"},
        {{1, 0, 0, 0, 0, -1}, "degenerate conic arc (no parabola)"},
    };
    const double start[2] = {1, 0}, end[2] = {0, 1};
    for (const auto& c : cases) {
        geometry::HomogeneousCurve arc;
        EXPECT_STREQ(geometry::ConicArc(c.coefficients, 0, start, end, &arc), c.why);
    }
}

}  // namespace
