// Basis functions (basis.h), The NURBS Book A2.2.
#include "geometry/basis.h"

#include "geometry/limits.h"

namespace geometry {

void BasisFunctions(const double* t, int i, int p, double x, double* n) {
    double left[kMaxDegree + 1], right[kMaxDegree + 1];
    n[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = x - t[i + 1 - j];
        right[j] = t[i + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double denominator = right[r + 1] + left[j - r];
            const double temp = denominator != 0.0 ? n[r] / denominator : 0.0;
            n[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        n[j] = saved;
    }
}

}  // namespace geometry
