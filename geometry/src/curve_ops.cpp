// Whole-curve operations (curve_ops.h).
#include "geometry/curve_ops.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/knot_insertion.h"

namespace geometry {

void Reverse(HomogeneousCurve* c) {
    const int n = c->count(), d = c->dimension;
    for (int i = 0; i < n / 2; ++i)
        std::swap_ranges(c->points.begin() + i * d, c->points.begin() + (i + 1) * d,
                         c->points.begin() + (n - 1 - i) * d);
    const double a = c->knots.front(), b = c->knots.back();
    std::reverse(c->knots.begin(), c->knots.end());
    for (double& u : c->knots) u = a + b - u;
}

HomogeneousCurve Join(std::vector<HomogeneousCurve> parts) {
    HomogeneousCurve out = std::move(parts[0]);
    const int p = out.degree;
    for (size_t k = 1; k < parts.size(); ++k) {
        HomogeneousCurve& next = parts[k];
        const double end = out.knots.back();
        const double shift = end - next.knots.front();
        for (double& u : next.knots) u += shift;
        for (int j = 0; j <= p; ++j) next.knots[static_cast<size_t>(j)] = end;
        const double* last = &out.points[out.points.size() - 4];
        const double* head = &next.points[0];
        const double factor = last[3] / head[3];
        for (double& v : next.points) v *= factor;
        double gap = 0, size = 1;
        for (int x = 0; x < 3; ++x) {
            gap = std::fmax(gap, std::fabs(last[x] / last[3] - head[x] / head[3]));
            size = std::fmax(size, std::fabs(last[x] / last[3]));
        }
        const bool shared = gap <= kJoinGap * size;
        out.knots.resize(out.knots.size() - static_cast<size_t>(p + 1));
        out.knots.insert(out.knots.end(), static_cast<size_t>(shared ? p : p + 1), end);
        out.knots.insert(out.knots.end(), next.knots.begin() + p + 1, next.knots.end());
        out.points.insert(out.points.end(), next.points.begin() + (shared ? 4 : 0), next.points.end());
    }
    return out;
}

void MakeKnotsCompatible(HomogeneousCurve* a, HomogeneousCurve* b) {
    for (int round = 0; round < 2; ++round) {
        HomogeneousCurve* to = round == 0 ? a : b;
        const HomogeneousCurve* from = round == 0 ? b : a;
        std::vector<double> wanted;
        for (double u : from->knots) {
            auto near = std::find_if(to->knots.begin(), to->knots.end(),
                                     [u](double v) { return std::fabs(u - v) <= kKnotSnap; });
            wanted.push_back(near == to->knots.end() ? u : *near);
        }
        for (size_t k = 0; k < wanted.size();) {
            size_t e = k;
            while (e < wanted.size() && wanted[e] == wanted[k]) ++e;
            InsertKnotUpTo(to, wanted[k], static_cast<int>(e - k));
            k = e;
        }
    }
}

}  // namespace geometry
