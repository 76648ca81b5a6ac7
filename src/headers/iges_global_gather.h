// Gathering of an IGES file's Global section into one text.
#ifndef ZANITDI_IGES_GLOBAL_GATHER_H
#define ZANITDI_IGES_GLOBAL_GATHER_H

#include <cstddef>

namespace zanitdi {

// Columns 1 to 72 of every Global line in file order, NUL-terminated, in a
// block from DM_ALLOC that the owner releases with DM_FREE.
struct IgesGlobalText {
    char* text = nullptr;
    size_t length = 0;  // bytes before the NUL: 72 per Global line
};

// Opens the IGES file at path, reads its Start and Global sections and
// closes it again. True when at least one Global line was gathered; false
// (nothing taken, the file closed) when the file is missing, cannot be
// opened or read, has no Global line before another section, or an
// allocation fails.
bool GatherIgesGlobal(const char* path, IgesGlobalText* out);

}  // namespace zanitdi

#endif
