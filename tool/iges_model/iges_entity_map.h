// How IGES entities become entities of the model database: the one table
// of entity types that the loader takes, with their geometry classes and
// type and sub-type codes, and the rules for attributes and visual values.
#ifndef ZANITDI_IGES_ENTITY_MAP_H
#define ZANITDI_IGES_ENTITY_MAP_H

#include <initializer_list>

namespace zanitdi_iges {

// Geometry classes of the model database.
enum GeometryClass {
    kClassPoint = 0,
    kClassAnalyticCurve = 1,
    kClassFreeFormCurve = 2,
    kClassAnalyticSurface = 3,
    kClassFreeFormSurface = 4,
};

// Attribute numbers that the duplicate removal reads.
constexpr int kAttributeLevel = 4;
constexpr int kAttributeReferenced = 15;
constexpr int kAttributeSubordinate = 17;

// One row of the table. The model's type code is the IGES entity type
// number and its sub-type code the form number, so an entity reads back
// as what it is in the file. The forms listed are the ones the loader
// takes; an entity of another form is left out.
struct EntityMapping {
    int iges_type;
    const char* name;
    int geometry_class;
    int forms[10];
    int form_count;
};

// The row for an entity type and form, or null when the loader leaves
// such entities out.
const EntityMapping* FindMapping(int iges_type, int form);

// Every row, for documentation and tests.
const EntityMapping* MappingTable(int* row_count);

inline bool IsPointClass(int geometry_class) { return geometry_class == kClassPoint; }
inline bool IsCurveClass(int geometry_class) {
    return geometry_class == kClassAnalyticCurve || geometry_class == kClassFreeFormCurve;
}
inline bool IsSurfaceClass(int geometry_class) {
    return geometry_class == kClassAnalyticSurface || geometry_class == kClassFreeFormSurface;
}

}  // namespace zanitdi_iges

#endif
