// zanitdi header --json: one file's header read as one JSON object.
#ifndef ZANITDI_TOOL_HEADER_JSON_H
#define ZANITDI_TOOL_HEADER_JSON_H

#include <nlohmann/json.hpp>

#include "header_fields.h"

namespace zanitdi_tool {

// path (each byte outside a UTF-8 sequence as \xHH, with "path_escaped"),
// kind, ok, error (null on success), encoding and the record's fields; a
// field the file does not reach is null. Text that is not UTF-8 is read
// as Latin-1.
nlohmann::ordered_json HeaderJson(const HeaderRead& r);

}  // namespace zanitdi_tool

#endif
