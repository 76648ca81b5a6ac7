// zanitdi dedup on one IGES file, as the module runs it: the tool's own
// run (file_dedup.h), without its progress line and printing.
#ifndef ZANITDI_PYTHON_DEDUP_FILE_H
#define ZANITDI_PYTHON_DEDUP_FILE_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zanitdi_python {

struct DedupRequest {
    std::string file;
    bool tolerance_given = false;
    double tolerance = 0.0;  // finite, >= 0, when given
    std::string output;      // empty: no copy
    std::string report;      // empty: no HTML report
    bool force = false;
};

struct DedupOutcome {
    nlohmann::ordered_json json;        // the object of zanitdi dedup --json
    std::vector<std::string> warnings;  // what reading the Global section worked around
};

// Holds the model lock while the model lives. Throws FileSystemError for
// a file that cannot be read or written, FormatError for a file that is
// not IGES as the loader reads it, std::invalid_argument for an output or
// report that would replace the input (or each other), std::bad_alloc.
DedupOutcome DedupFile(const DedupRequest& request);

}  // namespace zanitdi_python

#endif
