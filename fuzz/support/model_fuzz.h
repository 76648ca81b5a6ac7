// What the fuzz targets that build models share: a fresh model and test
// controls for each input, the odd values that coordinates and Tolerances
// take now and then, and the Tolerance on the targets' grid of clusters.
#ifndef ZANITDI_FUZZ_MODEL_FUZZ_H
#define ZANITDI_FUZZ_MODEL_FUZZ_H

#include <limits>

#include "byte_source.h"
#include "zanitcore_model.h"
#include "zanitcore_model_testing.h"
#include "zanitcore_testing.h"

namespace zanitdi_fuzz {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An empty model with the test controls reset and no allocation failing,
// for the length of one input; left empty again.
class FreshModel {
public:
    FreshModel() {
        zmdb_clear();
        zcore_model_testing_reset();
        zcore_fail_allocation(0);
    }
    ~FreshModel() {
        zcore_model_testing_reset();
        zmdb_clear();
    }
    FreshModel(const FreshModel&) = delete;
    FreshModel& operator=(const FreshModel&) = delete;
};

// Entities sit in clusters on a grid of `step`, and the Tolerance is a
// multiple of the step below `multiples` (0 included), so that distances
// exactly at the Tolerance, inside and outside it all occur; one input in
// `odd_one_in` takes one of the three odd Tolerances instead.
inline double ClusterTolerance(ByteSource& in, double step, int multiples, int odd_one_in,
                               const double (&odd)[3]) {
    return in.OneIn(odd_one_in) ? odd[in.Below(3)] : step * in.Below(multiples);
}

}  // namespace zanitdi_fuzz

#endif
