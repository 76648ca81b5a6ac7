// The model database's forms for the geometry library (bspline.h), and
// their evaluation at parameters in [0, 1].
#include "bspline.h"

#include <algorithm>

#include "geometry/evaluate.h"

namespace zcore {

FullKnots::FullKnots(const ModelDb& m, const Form& f) {
    size_t count[2];
    for (int d = 0; d < 2; ++d) count[d] = static_cast<size_t>(f.n[d] + f.degree[d] + 1);
    double* at = in_place_;
    if (count[0] + count[1] > kInPlace) {
        heap_.resize(count[0] + count[1]);
        at = heap_.data();
    }
    for (int d = 0; d < 2; ++d) {
        m.KnotsOf(f, d, at);
        along_[d] = at;
        at += count[d];
    }
}

geometry::FormView ViewOf(const ModelDb& m, const Form& f, const FullKnots& knots) {
    geometry::FormView v;
    for (int d = 0; d < 2; ++d) {
        v.degree[d] = f.degree[d];
        v.n[d] = f.n[d];
        v.knots[d] = knots.Along(d);
    }
    v.weights = f.weights == kNoWeights ? nullptr : m.weights.data() + f.weights;
    v.xyz = m.Points(f);
    return v;
}

void EvaluateForm(const ModelDb& m, const Form& f, double u, double v, double xyz[3]) {
    const FullKnots knots(m, f);
    const geometry::FormView view = ViewOf(m, f, knots);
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
