// Small curves that the tests change and evaluate: each degree from 1 to
// 4, polynomial and rational, with simple, double and full interior knots
// and a domain that does not start at 0.
#ifndef ZANITDI_TESTS_GEOMETRY_SAMPLE_CURVES_H
#define ZANITDI_TESTS_GEOMETRY_SAMPLE_CURVES_H

#include <string>
#include <vector>

#include "reference_eval.h"

namespace samples {

struct Named {
    std::string name;
    geometry::HomogeneousCurve curve;
};

inline std::vector<Named> Curves() {
    using reference::Rational;
    return {
        {"polyline", Rational(1, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 2, 0, 3, 1, 1}, {1, 1, 1})},
        {"rational quadratic", Rational(2, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, 0.7071, 1})},
        {"cubic with a double knot",
         Rational(3, {2, 2, 2, 2, 3, 3, 4.5, 5, 5, 5, 5},
                  {0, 0, 0, 1, 2, 0, 2, 3, 1, 4, 1, 2, 5, -1, 0, 6, 0, 1, 7, 2, 2}, {1, 2, 0.5, 1, 3, 1, 1})},
        {"cubic with a break", Rational(3, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2},
                                        {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 2, 1, 5, 1, 1, 6, 0, 0, 7, 1, 1},
                                        {1, 1, 1, 1, 1, 1, 1, 1})},
        {"quartic Bezier", Rational(4, {-1, -1, -1, -1, -1, 3, 3, 3, 3, 3},
                                    {0, 0, 0, 1, 3, 0, 2, -1, 1, 3, 2, 0, 4, 0, 2}, {1, 0.5, 2, 0.5, 1})},
    };
}

// Parameters across the domain, its ends included.
inline std::vector<double> Parameters(const geometry::HomogeneousCurve& c, int count = 17) {
    const double a = c.knots[static_cast<size_t>(c.degree)], b = c.knots[static_cast<size_t>(c.count())];
    std::vector<double> out;
    for (int k = 0; k <= count; ++k) out.push_back(a + (b - a) * k / count);
    return out;
}

}  // namespace samples

#endif
