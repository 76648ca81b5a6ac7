// The weld of a point set: the library's point pass (di_deldup) run on a
// stand-in model of the points, and the survivor of each point it removed.
#ifndef ZANITDI_PYTHON_POINT_WELD_H
#define ZANITDI_PYTHON_POINT_WELD_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zanitdi_python {

// count points of three coordinates each, read where they lie: point i's
// coordinate d at data + i * row_stride + d * column_stride, a float when
// single is set, else a double (native byte order either way).
struct PointsView {
    const char* data = nullptr;
    std::ptrdiff_t row_stride = 0;
    std::ptrdiff_t column_stride = 0;
    bool single = false;
    size_t count = 0;

    double At(size_t i, int d) const {
        const char* p = data + static_cast<std::ptrdiff_t>(i) * row_stride + d * column_stride;
        if (single) {
            float f;
            std::memcpy(&f, p, sizeof f);
            return f;
        }
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
};

struct WeldInput {
    PointsView points;
    double tolerance = 0.0;  // finite, >= 0
    // count flags, non-zero: the point is never removed; null: none is.
    const unsigned char* protected_mask = nullptr;
    // count levels (attribute 4), each within the range of an int: points
    // of different levels are never duplicates; null: all on level 0.
    const std::int64_t* levels = nullptr;
    bool survivors = false;
};

struct WeldResult {
    std::vector<std::int64_t> removed;    // indices, ascending
    std::vector<std::int64_t> survivors;  // with WeldInput::survivors: one per removed index
};

// Builds a model of one point entity per point (in index order, so that
// ids ascend with the index), with the Tolerance, the levels as attribute
// 4 and the protected points' attribute 17 set, runs di_deldup on it and
// reads back which points it deleted. The survivor of a removed point is
// the nearest point that stays, on its level, within the Tolerance by the
// distance the point pass measures (distd); of equally near ones the
// lowest index; -1 when none lies within the Tolerance. Holds the model
// lock (model_lock.h) while the model lives. Throws std::invalid_argument
// for more points than the model database can number, std::bad_alloc
// when memory runs out.
WeldResult WeldPoints(const WeldInput& input);

}  // namespace zanitdi_python

#endif
