// The space each IGES entity lives in. IGES numbers do not all lie in
// model space: a curve that a curve on a surface (142), a boundary (141)
// or a B-rep loop (508) names as a parameter-space curve is in the (u, v)
// space of one surface; the members of a subfigure definition (308) or a
// network subfigure definition (320), and what they are made of, are in
// the definition's own space, placed elsewhere by each instance (408,
// 420); annotation that a drawing (404) places is in drawing space.
// Geometry of another space never coincides with model geometry, whatever
// its numbers, and is not compared with it.
#ifndef ZANITDI_IGES_SPACES_H
#define ZANITDI_IGES_SPACES_H

#include <vector>

#include "iges_document.h"

namespace zanitdi_iges {

enum class Space : unsigned char { kModel, kParameter, kDefinition, kDrawing };
constexpr int kSpaceCount = 4;

// "model space", "parameter space", "definition space", "drawing space".
const char* SpaceName(Space space);

// The space of every entity, by directory index. An entity is in another
// space than model space when its status number's entity use flag says so
// (05 parametric, 02 definition, 01 annotation) or when an entity of
// another space names it as such, or holds it as part of its own
// geometry; an entity reached from model space and from another space is
// not in model space. Where several other spaces reach it, the first
// found holds. An entity whose parameters cannot be read passes nothing on.
std::vector<Space> EntitySpaces(const IgesDocument& doc);

}  // namespace zanitdi_iges

#endif
