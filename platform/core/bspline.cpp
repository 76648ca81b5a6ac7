// The model database's forms for the geometry library (bspline.h), and
// their evaluation at parameters in [0, 1].
#include "bspline.h"

#include <algorithm>

#include "geometry/evaluate.h"

namespace zcore {

geometry::FormView ViewOf(const ModelDb& m, const Form& f) {
    geometry::FormView v;
    for (int d = 0; d < 2; ++d) {
        v.degree[d] = f.degree[d];
        v.n[d] = f.n[d];
        v.knots[d] = m.Knots(f, d);
    }
    v.weights = f.weights == kNoWeights ? nullptr : m.weights.data() + f.weights;
    v.xyz = m.Points(f);
    return v;
}

void EvaluateForm(const ModelDb& m, const Form& f, double u, double v, double xyz[3]) {
    const geometry::FormView view = ViewOf(m, f);
    const double params[2] = {u, v};
    double x[2];
    for (int d = 0; d < 2; ++d) {
        const double* t = view.knots[d];
        const double a = t[f.degree[d]], b = t[f.n[d]];
        x[d] = std::min(b, std::max(a, a + params[d] * (b - a)));
    }
    geometry::FormPoint(view, x[0], x[1], xyz);
}

}  // namespace zcore
