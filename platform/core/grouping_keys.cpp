// The grouping's keys (see grouping_keys.h).
#include "grouping_keys.h"

#include <algorithm>
#include <cmath>

#include "bspline.h"
#include "geometry/evaluate.h"
#include "geometry/knot_vector.h"
#include "geometry/limits.h"

namespace zcore {

namespace {

constexpr double kMiddle = 0.5;

// The knots of direction d mapped onto [0, 1], mirrored when flipped, as
// the coincidence test maps them (UnitKnot), so that the keys are
// evaluated on the knots the test compares.
void MappedKnots(const Form& f, const FullKnots& knots, int d, bool flip, double* out) {
    const int p = f.degree[d], n = f.n[d];
    const double* t = knots.Along(d);
    for (int k = 0; k < n + p + 1; ++k) out[k] = geometry::UnitKnot(t, n, p, k, flip);
}

// The point at the middle of both mapped domains of f read with the given
// flips (a curve: flip[1] false).
void Middle(const ModelDb& m, const Form& f, const FullKnots& knots, const bool flip[2],
            std::vector<double>* scratch, double out[3]) {
    const int p[2] = {f.degree[0], f.degree[1]}, n[2] = {f.n[0], f.n[1]};
    const size_t knots_u = static_cast<size_t>(n[0] + p[0] + 1), knots_v = static_cast<size_t>(n[1] + p[1] + 1);
    scratch->resize(knots_u + knots_v + 4 * static_cast<size_t>(p[0] + 1) + 4 * static_cast<size_t>(p[1] + 1));
    double* tu = scratch->data();
    double* tv = tu + knots_u;
    double* row = tv + knots_v;
    double* column = row + 4 * (p[0] + 1);
    MappedKnots(f, knots, 0, flip[0], tu);
    MappedKnots(f, knots, 1, flip[1], tv);
    const int iu = geometry::FindSpan(tu, n[0], p[0], kMiddle), jv = geometry::FindSpan(tv, n[1], p[1], kMiddle);
    const double* points = m.Points(f);
    for (int j = jv - p[1]; j <= jv; ++j) {
        const int sj = flip[1] ? n[1] - 1 - j : j;
        for (int i = iu - p[0]; i <= iu; ++i) {
            const int si = flip[0] ? n[0] - 1 - i : i;
            const size_t k = static_cast<size_t>(sj) * n[0] + si;
            const double w = m.Weight(f, k);
            double* h = row + 4 * (i - iu + p[0]);
            for (int c = 0; c < 3; ++c) h[c] = w * points[3 * k + c];
            h[3] = w;
        }
        geometry::DeBoorSpan(tu, p[0], iu, kMiddle, row);
        std::copy(row + 4 * p[0], row + 4 * p[0] + 4, column + 4 * (j - jv + p[1]));
    }
    geometry::DeBoorSpan(tv, p[1], jv, kMiddle, column);
    const double* h = column + 4 * p[1];
    for (int c = 0; c < 3; ++c) out[c] = h[c] / h[3];
}

double Magnitude(const double* values, size_t count) {
    double largest = 0.0;
    for (size_t k = 0; k < count; ++k) largest = std::max(largest, std::fabs(values[k]));
    return largest;
}

// Whether reading direction d reversed leaves its middle in place: the
// mirrored knots are the knots themselves, bit for bit, each knot and its
// mirror image sum to exactly 1, and the middle is no break (where a
// reversed reading takes the piece on the other side). The reversed
// reading then sums the same products at the middle in another order, and
// its key differs from the forward one by the evaluation's rounding only.
bool MiddleStaysReversed(const Form& f, const FullKnots& knots, int d, std::vector<double>* scratch) {
    const int p = f.degree[d], n = f.n[d];
    const size_t count = static_cast<size_t>(n + p + 1);
    scratch->resize(2 * count);
    double* t = scratch->data();
    double* mirrored = t + count;
    MappedKnots(f, knots, d, false, t);
    MappedKnots(f, knots, d, true, mirrored);
    int at_middle = 0;
    for (size_t k = 0; k < count; ++k) {
        if (t[k] != mirrored[k]) return false;
        if (t[k] == kMiddle) ++at_middle;
        // A knot of the lower half and its mirror image in the upper half,
        // where 1 - upper is exact.
        const double upper = t[count - 1 - k];
        if (k <= count - 1 - k && (!(upper >= 0.5 && upper <= 1.0) || t[k] != 1.0 - upper)) return false;
    }
    return at_middle <= p;
}

void FormKeys(const ModelDb& m, const Form& f, bool surface, std::vector<double>* scratch, EntityKeys* keys) {
    const FullKnots knots(m, f);
    // Whether a direction read reversed has a key of its own.
    bool own_reversed_key[2] = {false, false};
    for (int d = 0; d < (surface ? 2 : 1); ++d) own_reversed_key[d] = !MiddleStaysReversed(f, knots, d, scratch);
    keys->count = 0;
    for (int s = 0; s < 4; ++s) {
        const bool flip[2] = {(s & 1) != 0, (s & 2) != 0};
        if ((flip[0] && !own_reversed_key[0]) || (flip[1] && !own_reversed_key[1])) continue;
        Middle(m, f, knots, flip, scratch, keys->point[keys->count++]);
    }
    keys->magnitude = Magnitude(m.Points(f), 3 * static_cast<size_t>(f.Count()));
    // A step of rounding per knot that insertion may bring in, for each
    // degree, and per degree that elevation may raise.
    keys->steps = 2.0 * geometry::kMaxDegree + 2.0;
    for (int d = 0; d < 2; ++d)
        keys->steps += static_cast<double>(f.n[d] + f.degree[d] + 1) * static_cast<double>(f.degree[d] + 1);
}

}  // namespace

void KeysOf(const ModelDb& m, const Entity& e, std::vector<double>* scratch, EntityKeys* keys) {
    if (!e.parts().empty()) {
        FormKeys(m, e.parts()[0], false, scratch, keys);
        return;
    }
    switch (e.kind()) {
        case EntityKind::kPoint:
            keys->count = 1;
            std::copy(m.Points(e), m.Points(e) + 3, keys->point[0]);
            keys->magnitude = Magnitude(keys->point[0], 3);
            keys->steps = 1.0;
            return;
        case EntityKind::kCurve:
        case EntityKind::kSurface:
            if (const Form form = m.FormOf(e); form.Count() > 0) {
                FormKeys(m, form, e.kind() == EntityKind::kSurface, scratch, keys);
                return;
            }
            break;
        case EntityKind::kDefined: break;
    }
    keys->count = 1;
    const size_t count = e.number_count() > 0 ? static_cast<size_t>(e.number_count()) : 0;
    const double* numbers = count > 0 ? m.numbers.data() + e.numbers() : nullptr;
    for (size_t c = 0; c < 3; ++c) {
        double sum = 0.0;
        size_t terms = 0;
        for (size_t k = c; k < count; k += 3, ++terms) sum += numbers[k];
        keys->point[0][c] = terms > 0 ? sum / static_cast<double>(terms) : 0.0;
    }
    keys->magnitude = count > 0 ? Magnitude(numbers, count) : 0.0;
    keys->steps = static_cast<double>(count) + 1.0;
}

double KeySlack(double magnitude, double most_steps) {
    // About 2^-52 a unit in the last place, a few of them a step: 2^-42
    // leaves a factor of a hundred and more.
    return 0x1p-42 * magnitude * most_steps;
}

}  // namespace zcore
