// The model database's forms as the geometry library sees them: a Form
// lives in the model's shared arrays, and ViewOf hands its degree, knots,
// weights and points to the geometry library's algorithms without
// copying them.
#ifndef ZANITCORE_BSPLINE_H
#define ZANITCORE_BSPLINE_H

#include "geometry/bspline.h"
#include "model_db.h"

namespace zcore {

geometry::FormView ViewOf(const ModelDb& m, const Form& f);

}  // namespace zcore

#endif
