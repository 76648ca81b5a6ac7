// zanitdi header --json: one header read as one JSON object, the object
// that each line of the output is (doc/schema/header.schema.json).
#ifndef ZANITDI_TOOL_HEADER_JSON_H
#define ZANITDI_TOOL_HEADER_JSON_H

#include <nlohmann/json.hpp>

#include "header_fields.h"

namespace zanitdi_tool {

// The "schema_version" of the object; raised when a key changes meaning or
// goes, never when one is added.
constexpr int kHeaderSchemaVersion = 1;

// schema_version, path (and path_escaped for a path that is not UTF-8),
// kind, ok, error, and on success encoding and the record's fields: no
// byte of a path or a text is lost.
nlohmann::ordered_json HeaderJson(const HeaderRead& read);

}  // namespace zanitdi_tool

#endif
