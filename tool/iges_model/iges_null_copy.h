// A copy of an IGES file in which chosen entities become null entities
// (type 0). Their two Directory Entry records get the fields of a null
// entity: type and form 0, no structure, line font, level, view,
// transformation matrix, label display or colour (all 0), and the status
// 00000000; the parameter data pointer and record count, the line weight,
// the label and subscript and the sequence numbers stay. Their parameter
// data becomes "0" followed by empty parameters, one per further record,
// and the record delimiter. Nothing moves, so no pointer of the file
// changes, and every other byte stays as it was.
#ifndef ZANITDI_IGES_NULL_COPY_H
#define ZANITDI_IGES_NULL_COPY_H

#include <string>
#include <vector>

#include "file_replacement.h"
#include "iges_document.h"

namespace zanitdi_iges {

// Writes the file's bytes with the entities of these DE numbers made null
// to sink, front to back: the runs of unchanged bytes straight from the
// document's bytes (pages of a mapped file are let go behind the write),
// each changed record on its own. DE numbers that name no entity are
// ignored. Throws what the sink throws.
void WriteWithNullEntities(const IgesDocument& doc, const std::vector<int>& de_numbers, ByteSink* sink);

// The same copy in memory.
std::string WithNullEntities(const IgesDocument& doc, const std::vector<int>& de_numbers);

}  // namespace zanitdi_iges

#endif
