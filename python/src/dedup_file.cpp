// zanitdi dedup for the module. The order of the checks, and what each
// refuses, is the tool's: the input first, then an output or report that
// would replace it, then files that may not be replaced, all before the
// work; then read, load, remove, write the copy and the report.
#include "dedup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "dedup_pass.h"
#include "dedup_report.h"
#include "errors.h"
#include "html_report.h"
#include "iges_error.h"
#include "iges_model_loader.h"
#include "iges_null_copy.h"
#include "model_lock.h"

namespace zanitdi_python {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string ErrorText(int error) {
    char buffer[128];
    return strerror_r(error, buffer, sizeof buffer);
}

// True when both paths name one existing file (also through links).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The input must be a regular file that this process may open.
void CheckInput(const std::string& file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        const int error = errno;
        throw FileSystemError(error, "cannot open: " + ErrorText(error), file);
    }
    if (!S_ISREG(st.st_mode))
        throw FileSystemError(S_ISDIR(st.st_mode) ? EISDIR : 0, "not a regular file", file);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw FileSystemError(error, "cannot open: " + ErrorText(error), file);
    }
    close(fd);
}

// A file the run would replace, refused before the work: a regular file
// is refused for being read-only, anything else for not being one.
void CheckReplaceable(const std::string& path, bool force) {
    try {
        zanitdi_iges::CheckReplaceable(path, force);
    } catch (const zanitdi_iges::IgesError& e) {
        struct stat st;
        const bool exists = stat(path.c_str(), &st) == 0;
        const int error = exists && S_ISREG(st.st_mode) ? EACCES : exists && S_ISDIR(st.st_mode) ? EISDIR : 0;
        throw FileSystemError(error, e.what(), path);
    }
}

void Write(const std::string& path, const std::string& bytes, bool force) {
    zanitdi_iges::WriteOptions options;
    options.force = force;
    try {
        zanitdi_iges::WriteFileAtomically(path, bytes, options);
    } catch (const zanitdi_iges::IgesError& e) {
        throw FileSystemError(0, e.what(), path);
    }
}

}  // namespace

DedupOutcome DedupFile(const DedupRequest& request) {
    const Clock::time_point start = Clock::now();
    CheckInput(request.file);
    if (request.output == "-")
        throw std::invalid_argument("output '-' (standard output) is the tool's; name a file");
    if (!request.output.empty() && SameFile(request.file, request.output))
        throw std::invalid_argument("output " + request.output +
                                    " is the input file; refusing to write over it");
    if (!request.report.empty() && (SameFile(request.file, request.report) || request.report == request.output))
        throw std::invalid_argument("report " + request.report +
                                    " is the input file or the output file; refusing to write over it");
    if (!request.report.empty()) CheckReplaceable(request.report, request.force);
    if (!request.output.empty()) CheckReplaceable(request.output, request.force);

    DedupOutcome outcome;
    zanitdi_tool::DedupRun run;
    run.path = request.file;
    run.output = request.output;
    ModelSession session;
    std::unique_ptr<zanitdi_iges::IgesDocument> doc;
    zanitdi_iges::FileBytes bytes;
    try {
        bytes = zanitdi_iges::MapFile(request.file);
    } catch (const zanitdi_iges::IgesError& e) {
        throw FileSystemError(0, e.what(), request.file);
    }
    try {
        doc = std::make_unique<zanitdi_iges::IgesDocument>(std::move(bytes));
        outcome.warnings = doc->warnings();
        zanitdi_iges::LoadOptions options;
        options.tolerance_given = request.tolerance_given;
        options.tolerance = request.tolerance;
        run.load = zanitdi_iges::LoadIgesModel(*doc, options);
    } catch (const zanitdi_iges::IgesError& e) {
        throw FormatError(request.file + ": " + e.what());
    }
    run.load_seconds = Since(start);

    const Clock::time_point dedup_start = Clock::now();
    zanitdi_tool::RemoveDuplicates(*doc, &run);
    run.dedup_seconds = Since(dedup_start);

    if (!request.output.empty()) {
        const Clock::time_point write_start = Clock::now();
        std::vector<int> de_numbers;
        de_numbers.reserve(run.removed.size() + run.subordinates.size());
        for (const zanitdi_iges::LoadedEntity& e : run.removed) de_numbers.push_back(e.de_number);
        for (const zanitdi_tool::NulledSubordinate& e : run.subordinates) de_numbers.push_back(e.de);
        Write(request.output, zanitdi_iges::WithNullEntities(*doc, de_numbers), request.force);
        run.write_seconds = Since(write_start);
    }
    run.total_seconds = Since(start);
    if (!request.report.empty()) {
        std::vector<int> colours;
        colours.reserve(run.removed.size());
        for (const zanitdi_iges::LoadedEntity& e : run.removed) {
            const int index = zanitdi_iges::DirectoryIndex(e.de_number, doc->directory().size());
            colours.push_back(index < 0 ? 0 : doc->directory()[static_cast<size_t>(index)].color);
        }
        Write(request.report,
              zanitdi_tool::HtmlReport(run, colours, zanitdi_tool::ExactGeometrySource(),
                                       zanitdi_tool::HtmlReportOptions()),
              request.force);
    }
    outcome.json = zanitdi_tool::DedupJson(run);
    return outcome;
}

}  // namespace zanitdi_python
