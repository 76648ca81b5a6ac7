// The limits that every user of the geometry library shares.
#ifndef ZANITDI_GEOMETRY_LIMITS_H
#define ZANITDI_GEOMETRY_LIMITS_H

namespace geometry {

// The highest degree a form is taken or raised to. Writers use degrees up
// to about 25; raising every piece of a long curve to a degree far above
// that would take memory out of all proportion to the data.
constexpr int kMaxDegree = 64;

}  // namespace geometry

#endif
