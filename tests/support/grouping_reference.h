// The grouping of curves and surfaces done the plain way, comparing all
// pairs, as the reference that the core's indexed grouping (CompCurve,
// CompSurface, zmdb_group_heads) must match entry for entry. The pair test
// is the core's own (zmdb_coincide); what is checked is which pairs get
// compared, and how groups form from them.
#ifndef ZANITDI_TESTS_GROUPING_REFERENCE_H
#define ZANITDI_TESTS_GROUPING_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/core_services.h"
#include "zanitcore_model.h"

// Header only, so that every test and fuzz target that includes it has it,
// whatever its sources.
namespace deldup_test {

// Groups over ids in their order: the first live entity not yet grouped
// heads a group of every later live one not yet grouped that agrees with
// it in attribute 4 and in the four visual values (read with db_att_get_n
// and evism) and coincides with it under the Tolerance. Groups of one are
// left out. Each group: the head first, then its members. with_dead: dead
// entities take part too (as in zmdb_group_heads).
inline std::vector<std::vector<int>> AllPairsGroups(const std::vector<int>& ids, double tolerance,
                                                    bool with_dead = false);

// The same groups as CompCurve's entry array: each head negated.
inline std::vector<int> AllPairsEntries(const std::vector<int>& ids, double tolerance);

// Whether every sampled point of b lies within the Tolerance (and the
// rounding of the evaluation) of the point of a at the same parameters
// (zmdb_evaluate), read through some symmetry
// (a curve: the same or the reverse direction; a surface: the u and v
// flips and the transposes). A check of what coincidence promises that
// shares none of the grouping's arithmetic. False for defined geometry.
inline bool SampledWithin(int a, int b, bool surface, double tolerance);

// Inserts the knot u (inside the domain) into a B-spline curve of the
// given degree, its points xyz (3 doubles each) and weights (empty: all
// 1): one step of Boehm's insertion, which leaves the curve as it is.
inline void InsertKnot(int degree, std::vector<double>* knots, std::vector<double>* xyz,
                       std::vector<double>* weights, double u);

namespace grouping_reference_detail {

// zmdb_coincide under the given Tolerance, the model's own put back after.
inline bool CoincideUnder(int a, int b, double tolerance) {
    const double model_tolerance = zmdb_tolerance();
    zmdb_set_tolerance(tolerance);
    const bool coincide = zmdb_coincide(a, b) == 1;
    zmdb_set_tolerance(model_tolerance);
    return coincide;
}

}  // namespace grouping_reference_detail

inline std::vector<std::vector<int>> AllPairsGroups(const std::vector<int>& ids, double tolerance,
                                                    bool with_dead) {
    struct Looks {
        int level = 0;
        short visual[4] = {0, 0, 0, 0};
        bool operator==(const Looks& o) const {
            return level == o.level && std::equal(visual, visual + 4, o.visual);
        }
    };
    const int numbers[3] = {4, 15, 17};
    const int one = 1;
    std::vector<Looks> looks(ids.size());
    std::vector<bool> takes_part(ids.size());
    for (size_t k = 0; k < ids.size(); ++k) {
        takes_part[k] = ids[k] >= 1 && ids[k] <= zmdb_last_id() && (with_dead || zmdb_is_live(ids[k]));
        int values[3] = {0, 0, 0};
        db_att_get_n(ids[k], 3, numbers, values);
        looks[k].level = values[0];
        evism(&ids[k], &one, looks[k].visual);
    }
    std::vector<std::vector<int>> groups;
    std::vector<bool> grouped(ids.size(), false);
    for (size_t h = 0; h < ids.size(); ++h) {
        if (grouped[h] || !takes_part[h]) continue;
        grouped[h] = true;
        std::vector<int> group = {ids[h]};
        for (size_t m = h + 1; m < ids.size(); ++m) {
            if (grouped[m] || !takes_part[m] || !(looks[m] == looks[h])) continue;
            if (!grouping_reference_detail::CoincideUnder(ids[h], ids[m], tolerance)) continue;
            group.push_back(ids[m]);
            grouped[m] = true;
        }
        if (group.size() > 1) groups.push_back(group);
    }
    return groups;
}

inline std::vector<int> AllPairsEntries(const std::vector<int>& ids, double tolerance) {
    std::vector<int> entries;
    for (const std::vector<int>& group : AllPairsGroups(ids, tolerance)) {
        entries.push_back(-group[0]);
        entries.insert(entries.end(), group.begin() + 1, group.end());
    }
    return entries;
}

inline bool SampledWithin(int a, int b, bool surface, double tolerance) {
    // The ends, and parameters that no knot of a few digits hits: at a
    // break (a knot degree + 1 times) a form takes the value on its right,
    // and a reversed copy the value on the other side.
    std::vector<double> at = {0.0, 1.0};
    for (int k = 0; k < 13; ++k) at.push_back((k + 0.3183098861837907) / 13);
    for (int s = 0; s < (surface ? 8 : 2); ++s) {
        bool all = true;
        for (size_t i = 0; i < at.size() && all; ++i)
            for (size_t j = 0; j < (surface ? at.size() : 1) && all; ++j) {
                double u = at[i], v = at[j];
                if (s & 4) std::swap(u, v);
                if (s & 1) u = 1 - u;
                if (s & 2) v = 1 - v;
                double pa[3], pb[3];
                if (zmdb_evaluate(a, at[i], at[j], pa) != 0) return false;
                if (zmdb_evaluate(b, u, v, pb) != 0) return false;
                const double d = std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) +
                                           (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                                           (pa[2] - pb[2]) * (pa[2] - pb[2]));
                // The evaluation rounds by a few units in the last place of
                // the coordinates: far from the origin, more than a small
                // Tolerance.
                double magnitude = 0.0;
                for (int c = 0; c < 3; ++c)
                    magnitude = std::max({magnitude, std::fabs(pa[c]), std::fabs(pb[c])});
                all = d <= tolerance * (1 + 1e-9) + 1e-12 + 0x1p-48 * magnitude;
            }
        if (all) return true;
    }
    return false;
}

inline void InsertKnot(int degree, std::vector<double>* knots, std::vector<double>* xyz,
                       std::vector<double>* weights, double u) {
    const std::vector<double>& t = *knots;
    const size_t n = xyz->size() / 3;
    // Homogeneous points, w x, w y, w z, w.
    std::vector<double> h;
    for (size_t i = 0; i < n; ++i) {
        const double w = weights->empty() ? 1.0 : (*weights)[i];
        h.insert(h.end(), {w * (*xyz)[3 * i], w * (*xyz)[3 * i + 1], w * (*xyz)[3 * i + 2], w});
    }
    int k = degree;
    while (t[static_cast<size_t>(k) + 1] <= u) ++k;  // t[k] <= u < t[k + 1]
    std::vector<double> q;
    for (int i = 0; i <= static_cast<int>(n); ++i) {
        const size_t at = static_cast<size_t>(i);
        if (i <= k - degree) {
            q.insert(q.end(), h.begin() + 4 * at, h.begin() + 4 * at + 4);
        } else if (i > k) {
            q.insert(q.end(), h.begin() + 4 * (at - 1), h.begin() + 4 * at);
        } else {
            const double alpha = (u - t[at]) / (t[at + degree] - t[at]);
            for (int c = 0; c < 4; ++c) q.push_back(alpha * h[4 * at + c] + (1 - alpha) * h[4 * (at - 1) + c]);
        }
    }
    knots->insert(knots->begin() + k + 1, u);
    const bool rational = !weights->empty();
    xyz->clear();
    weights->clear();
    for (size_t i = 0; i < q.size(); i += 4) {
        for (int c = 0; c < 3; ++c) xyz->push_back(rational ? q[i + c] / q[i + 3] : q[i + c]);
        if (rational) weights->push_back(q[i + 3]);
    }
}

}  // namespace deldup_test

#endif
