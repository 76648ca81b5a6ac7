// Basis functions (basis.h), The NURBS Book A2.2.
#include "geometry/basis.h"

#include <cstddef>
#include <vector>

namespace geometry {

void BasisFunctions(const double* t, int i, int p, double x, double* n) {
    std::vector<double> left(static_cast<size_t>(p + 1)), right(static_cast<size_t>(p + 1));
    n[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = x - t[i + 1 - j];
        right[j] = t[i + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double temp = n[r] / (right[r + 1] + left[j - r]);
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
}

}  // namespace geometry
