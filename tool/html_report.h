// The HTML report of a zanitdi dedup run: one self-contained page with the
// summary, four views of the model drawn on canvases from the page's own
// data (removed entities and the entities they duplicated picked out; zoom,
// pan, fit to the selection) and a sortable, filterable table of the
// removed entities.
#ifndef ZANITDI_TOOL_HTML_REPORT_H
#define ZANITDI_TOOL_HTML_REPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include "dedup_report.h"
#include "report_views.h"

namespace zanitdi_tool {

struct HtmlReportOptions {
    // Kept geometry takes at most kept_bytes of the page's data, and is
    // thinned further so that the page stays within page_bytes. Removed
    // entities and their survivors are always drawn, beyond either.
    size_t kept_bytes = 24000000;
    size_t page_bytes = 40000000;
};

// Text with &, <, >, " and ' escaped, and each byte that is not part of
// well-formed UTF-8 replaced by U+FFFD: file content is untrusted.
std::string HtmlEscape(const std::string& text);

// The page for a run whose model is still in the database (removed
// entities deleted but readable). removed_colours: the IGES colour field
// of each of run.removed, in the same order (missing entries show "—").
std::string HtmlReport(const DedupRun& run, const std::vector<int>& removed_colours, const ShapeSource& shapes,
                       const HtmlReportOptions& options);

}  // namespace zanitdi_tool

#endif
