// The walk over the parameters of an IGES Global section.
#ifndef ZANITDI_IGES_GLOBAL_WALK_H
#define ZANITDI_IGES_GLOBAL_WALK_H

#include <cstddef>

#include "zanitdi.h"

namespace zanitdi {

// Walks the Global text (length bytes, NUL-terminated) from parameter 3
// to parameter 23 and stores what the record takes from them. True when
// parameter 23 or the end of the text was reached; false when a parameter
// does not read by its type or the work buffer cannot be allocated.
// Fields stored before a failure stay in the record; fields of parameters
// not reached are not touched.
bool WalkIgesGlobal(const char* text, size_t length, igs_hdr* hdr);

}  // namespace zanitdi

#endif
