// The duplicate removal of zanitdi dedup on a loaded IGES model, to a
// result that a second run would not change.
#ifndef ZANITDI_TOOL_DEDUP_PASS_H
#define ZANITDI_TOOL_DEDUP_PASS_H

#include "dedup_report.h"
#include "iges_document.h"

namespace zanitdi_tool {

// Runs di_deldup on the model that run->load describes, then makes null
// the entities that only removed entities pointed at as parts of their
// geometry (never an entity that a removed one duplicated), brings the
// model's pointer counts (attribute 15) up to date, and runs again until
// a run removes nothing: so the copy without all these entities loads as
// the model that the last run left. Fills run->removed with the entities
// the runs removed and run->duplicates with what each duplicated,
// and run->subordinates. Every removed entity has a survivor within the
// Tolerance (di_deldup removes nothing else).
void RemoveDuplicates(const zanitdi_iges::IgesDocument& doc, DedupRun* run);

}  // namespace zanitdi_tool

#endif
