// Defining points of each entity type that the loader takes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "iges_test_models.h"

namespace zanitdi_test {
namespace {

using zanitdi_iges::Grid;

IgesBuilder::Fields Form(int form) {
    IgesBuilder::Fields f;
    f.form = form;
    return f;
}

IgesBuilder::Fields Moved(int transform) {
    IgesBuilder::Fields f;
    f.transform = transform;
    return f;
}

const double kHalf = std::sqrt(0.5);

struct GeometryCase {
    const char* name;
    std::function<void(IgesBuilder*)> build;  // the last entity is read
    int nu, nv;
    std::vector<double> xyz;
};

std::vector<GeometryCase> Cases() {
    return {
        {"point", [](IgesBuilder* b) { b->Add(116, R({1, 2, 3})); }, 1, 1, {1, 2, 3}},
        {"line", [](IgesBuilder* b) { b->Add(110, R({1, 2, 3, 4, 5, 6})); }, 2, 1, {1, 2, 3, 4, 5, 6}},
        {"quarter circle: start, middle, end",
         [](IgesBuilder* b) { b->Add(100, R({2, 0, 0, 1, 0, 0, 1})); }, 3, 1, {1, 0, 2, kHalf, kHalf, 2, 0, 1, 2}},
        {"full circle: the middle is opposite the start",
         [](IgesBuilder* b) { b->Add(100, R({0, 5, 5, 6, 5, 6, 5})); }, 3, 1, {6, 5, 0, 4, 5, 0, 6, 5, 0}},
        {"upper half of an ellipse",
         [](IgesBuilder* b) { b->Add(104, R({0.25, 0, 1, 0, 0, -1, 0, 2, 0, -2, 0}), Form(1)); }, 3, 1,
         {2, 0, 0, 0, 1, 0, -2, 0, 0}},
        {"parabola y = x^2",
         [](IgesBuilder* b) { b->Add(104, R({1, 0, 0, 0, -1, 0, 0, -1, 1, 3, 9}), Form(3)); }, 3, 1,
         {-1, 1, 0, 1, 1, 0, 3, 9, 0}},
        {"hyperbola x^2 - y^2 = 1, right branch",
         [](IgesBuilder* b) {
             double y = std::sinh(1.0), x = std::cosh(1.0);
             b->Add(104, R({1, 0, -1, 0, 0, -1, 0, x, -y, x, y}), Form(2));
         },
         3, 1, {std::cosh(1.0), -std::sinh(1.0), 0, 1, 0, 0, std::cosh(1.0), std::sinh(1.0), 0}},
        {"planar polyline (form 11)",
         [](IgesBuilder* b) { b->Add(106, R({1, 3, 7, 0, 0, 1, 0, 1, 1}), Form(11)); }, 3, 1,
         {0, 0, 7, 1, 0, 7, 1, 1, 7}},
        {"polyline with vectors (form 13)",
         [](IgesBuilder* b) { b->Add(106, R({3, 2, 0, 0, 0, 9, 9, 9, 1, 2, 3, 9, 9, 9}), Form(13)); }, 2, 1,
         {0, 0, 0, 1, 2, 3}},
        {"parametric spline of one segment: breakpoints and middle",
         [](IgesBuilder* b) {
             // x = s, y = s^2, z = 0 over s in [0, 2].
             std::vector<double> p = {3, 2, 3, 1, 0, 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
             for (int k = 0; k < 12; ++k) p.push_back(0);
             b->Add(112, R(p));
         },
         3, 1, {0, 0, 0, 1, 1, 0, 2, 4, 0}},
        {"B-spline curve: its control points",
         [](IgesBuilder* b) {
             b->Add(126, R({2, 2, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 1, 0, 0, 1}));
         },
         3, 1, {0, 0, 0, 1, 1, 0, 2, 0, 0}},
        {"composite curve: its constituents one after the other",
         [](IgesBuilder* b) {
             int a = b->Add(110, R({0, 0, 0, 1, 0, 0}));
             int c = b->Add(110, R({1, 0, 0, 1, 1, 0}));
             b->Add(102, {"2", std::to_string(a), std::to_string(c)});
         },
         4, 1, {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0}},
        {"translated line, matrix of a matrix",
         [](IgesBuilder* b) {
             int outer = b->Add(124, R({1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 0}));
             int inner = b->Add(124, R({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 5}), Moved(outer));
             b->Add(110, R({1, 0, 0, 2, 0, 0}), Moved(inner));
         },
         2, 1, {100, 1, 5, 100, 2, 5}},
        {"B-spline surface: its control net",
         [](IgesBuilder* b) {
             b->Add(128, R({1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1,
                            0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1}));
         },
         2, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}},
        {"plane z = 5: nearest point and its normal",
         [](IgesBuilder* b) { b->Add(108, R({0, 0, 2, 10, 0, 0, 0, 0, 0})); }, 2, 1, {0, 0, 5, 0, 0, 6}},
        {"ruled surface between two lines, the second reversed",
         [](IgesBuilder* b) {
             int a = b->Add(110, R({0, 0, 0, 1, 0, 0}));
             int c = b->Add(110, R({1, 1, 0, 0, 1, 0}));
             b->Add(118, {std::to_string(a), std::to_string(c), "1", "0"}, Form(0));
         },
         2, 2, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}},
        {"surface of revolution: generatrix at start, middle and end angle",
         [](IgesBuilder* b) {
             int axis = b->Add(110, R({0, 0, 0, 0, 0, 1}));
             int gen = b->Add(110, R({1, 0, 0, 1, 0, 1}));
             b->Add(120, {std::to_string(axis), std::to_string(gen), "0.", IgesBuilder::Real(3.14159265358979323846)});
         },
         2, 3, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, -1, 0, 0, -1, 0, 1}},
        {"tabulated cylinder: directrix and the directrix moved",
         [](IgesBuilder* b) {
             int d = b->Add(110, R({0, 0, 0, 1, 0, 0}));
             b->Add(122, {std::to_string(d), "0.", "0.", "3."});
         },
         2, 2, {0, 0, 0, 1, 0, 0, 0, 0, 3, 1, 0, 3}},
        {"trimmed surface: base net, then its outer boundary's model-space curve",
         [](IgesBuilder* b) {
             int base = b->Add(128, R({1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1,
                                       0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1}));
             int uv = b->Add(110, R({0, 0, 0, 1, 0, 0}));
             int xyz = b->Add(110, R({0, 0, 0, 1, 0, 0}));
             int cos = b->Add(142, {"1", std::to_string(base), std::to_string(uv), std::to_string(xyz), "2"});
             b->Add(144, {std::to_string(base), "1", "0", std::to_string(cos)});
         },
         6, 1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0}},
        {"untrimmed trimmed surface: base net, then its perimeter",
         [](IgesBuilder* b) {
             int base = b->Add(128, R({1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1,
                                       0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1}));
             b->Add(144, {std::to_string(base), "0", "0", "0"});
         },
         8, 1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}},
    };
}

TEST(IgesGeometry, DefiningPointsByType) {
    for (const GeometryCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        IgesBuilder b;
        c.build(&b);
        Grid g;
        std::string why;
        ASSERT_TRUE(ReadLast(b, &g, &why)) << why;
        EXPECT_EQ(g.nu, c.nu);
        EXPECT_EQ(g.nv, c.nv);
        ASSERT_EQ(g.xyz.size(), c.xyz.size());
        for (size_t k = 0; k < c.xyz.size(); ++k) EXPECT_NEAR(g.xyz[k], c.xyz[k], 1e-9) << "coordinate " << k;
    }
}

TEST(IgesGeometry, ComplementaryArcsHaveDifferentPoints) {
    IgesBuilder upper, lower;
    upper.Add(100, R({0, 0, 0, 1, 0, -1, 0}));
    lower.Add(100, R({0, 0, 0, -1, 0, 1, 0}));
    Grid a, b;
    std::string why;
    ASSERT_TRUE(ReadLast(upper, &a, &why));
    ASSERT_TRUE(ReadLast(lower, &b, &why));
    // Reversed, the lower half's points would be the upper half's if the
    // centre stood in the middle; the point halfway along tells them apart.
    EXPECT_NEAR(a.xyz[4], 1.0, 1e-12);
    EXPECT_NEAR(b.xyz[4], -1.0, 1e-12);
}

TEST(IgesGeometry, EntitiesThatCannotBeRepresentedAreLeftOut) {
    struct Case {
        const char* name;
        std::function<void(IgesBuilder*)> build;
        const char* why;
    } const cases[] = {
        {"conic not in standard position",
         [](IgesBuilder* b) { b->Add(104, R({1, 1, 1, 0, 0, -1, 0, 1, 0, 0, 1}), Form(1)); }, "standard position"},
        {"composite of one curve",
         [](IgesBuilder* b) {
             int a = b->Add(110, R({0, 0, 0, 1, 0, 0}));
             b->Add(102, {"1", std::to_string(a)});
         },
         "single constituent"},
        {"composite containing a surface",
         [](IgesBuilder* b) {
             int a = b->Add(110, R({0, 0, 0, 1, 0, 0}));
             int p = b->Add(108, R({0, 0, 1, 0, 0, 0, 0, 0, 0}));
             b->Add(102, {"2", std::to_string(a), std::to_string(p)});
         },
         "not a curve"},
        {"ruled surface of an untaken type",
         [](IgesBuilder* b) {
             int a = b->Add(110, R({0, 0, 0, 1, 0, 0}));
             int o = b->Add(130, R({0}));
             b->Add(118, {std::to_string(a), std::to_string(o), "0", "0"});
         },
         "type 130"},
        {"plane without a normal", [](IgesBuilder* b) { b->Add(108, R({0, 0, 0, 1, 0, 0, 0, 0, 0})); }, "normal"},
        {"polyline without points", [](IgesBuilder* b) { b->Add(106, {"2", "0"}, Form(12)); }, "no points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IgesBuilder b;
        c.build(&b);
        Grid g;
        std::string why;
        EXPECT_FALSE(ReadLast(b, &g, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
}  // namespace zanitdi_test
