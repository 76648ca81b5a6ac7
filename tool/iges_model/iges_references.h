// Which entities an entity points at, for attribute 15 ("another entity
// points at it"). IGES parameters carry no types, so pointers are known
// exactly only for the types below; for every other type each integer
// parameter that names an existing entity counts as a pointer. That may
// protect an entity that nothing points at, never the reverse.
#ifndef ZANITDI_IGES_REFERENCES_H
#define ZANITDI_IGES_REFERENCES_H

#include <vector>

#include "iges_document.h"

namespace zanitdi_iges {

// Parameter k as an integer (a real of integral value counts); 0 when it
// is absent, empty or not an integer.
long long IntegerAt(const TokenList& t, size_t k);

// Whether the entity's parameters of a taken type (116, 100, 104, 106,
// 110, 112, 126, 102, 108, 118, 120, 122, 128, 144) go on past its
// defining parameters with back pointers of its own: associativities it
// belongs to (a group) or properties it carries (a name). False for other
// types, and where the counts run past the parameters.
bool CarriesBackPointers(int type, const TokenList& t);

// Adds 1 to referenced[k] for each entity k that the entity at `index`
// points at through its parameters or its Directory Entry fields (a
// pointer to itself is not counted). Throws IgesError for a pointer of
// the known types that names a DE number that does not exist.
void CountReferences(const IgesDocument& doc, size_t index, const ParameterData& params,
                     std::vector<int>* referenced);

// The directory indices that CountReferences counts for the entity at
// `index`, ascending, each once.
void ReferenceTargets(const IgesDocument& doc, size_t index, const ParameterData& params,
                      std::vector<size_t>* targets);

// The directory indices of the entities that the entity at `index` holds
// as parts of its own geometry, each once: a composite curve's
// constituents, a plane's bounding curve, the curves of ruled and revolved
// surfaces and tabulated cylinders, a trimmed surface's base surface and
// boundaries, a curve on a surface's surface and curves. Pointers that
// name no entity are skipped.
std::vector<size_t> SubordinateTargets(const IgesDocument& doc, size_t index, const ParameterData& params);

}  // namespace zanitdi_iges

#endif
