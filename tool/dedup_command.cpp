// zanitdi dedup: remove duplicate entities from an IGES model.
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "commands.h"
#include "dedup_pass.h"
#include "dedup_report.h"
#include "html_report.h"
#include "iges_error.h"
#include "iges_model_loader.h"
#include "iges_null_copy.h"
#include "progress_bar.h"
#include "zanitcore_model.h"
#include "zanitdi.h"

namespace zanitdi_tool {
namespace {

using Clock = std::chrono::steady_clock;

struct DedupOptions {
    std::string file;
    std::string output;  // "-": standard output
    bool force = false;
    std::string report;  // the HTML report's path; empty: none
    bool list = false;
    bool json = false;
    std::string tolerance;  // empty: from the file; else checked by ParseTolerance
};

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Digits with an optional decimal point (at least one digit in all) and an
// optional exponent: [0-9]+.?[0-9]* or .[0-9]+, then ([eE][+-]?[0-9]+)?.
bool IsDecimal(const std::string& s) {
    auto digit = [&s](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    size_t i = 0, digits = 0;
    for (; digit(i); ++i) ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; digit(i); ++i) ++digits;
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == s.size();
}

// Reads a tolerance as a user writes one: a finite decimal number >= 0
// ("0.01", "5", "1e-3"), the same under every locale. Refuses hexadecimal,
// infinities and NaN, signs, trailing text, and numbers too small or too
// large for a double (1e-400 would become 0). Returns an error message or "".
std::string ParseTolerance(const std::string& s, double* value) {
    if (!IsDecimal(s)) return "the tolerance must be a decimal number >= 0, e.g. 0.01 or 1e-3";
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(s.data(), s.data() + s.size(), v,
                                                     std::chars_format::general);
    const bool nonzero_digits = s.substr(0, s.find_first_of("eE")).find_first_of("123456789") !=
                                std::string::npos;
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v) || (v == 0.0 && nonzero_digits))
        return "the tolerance " + s + " is out of the range of a double";
    *value = v;
    return "";
}

// True when both paths name one existing file (also through links).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int Run(const DedupOptions& opts) {
    const Clock::time_point start = Clock::now();
    struct stat st;
    if (stat(opts.file.c_str(), &st) != 0) {
        std::cerr << "zanitdi: " << opts.file << ": cannot open: " << std::strerror(errno) << "\n";
        return kExitFailure;
    }
    if (!S_ISREG(st.st_mode)) {
        std::cerr << "zanitdi: " << opts.file << ": not a regular file\n";
        return kExitFailure;
    }
    const bool to_stdout = opts.output == "-";
    if (!opts.output.empty() && !to_stdout && SameFile(opts.file, opts.output)) {
        std::cerr << "zanitdi: dedup: --output " << opts.output
                  << " is the input file; refusing to write over it\n";
        return kExitUsage;
    }
    if (!opts.report.empty() && (SameFile(opts.file, opts.report) || opts.report == opts.output)) {
        std::cerr << "zanitdi: dedup: --report " << opts.report << " is the input file or the --output file; "
                  << "refusing to write over it\n";
        return kExitUsage;
    }
    if (!opts.report.empty()) {
        try {
            zanitdi_iges::CheckReplaceable(opts.report, opts.force);
        } catch (const zanitdi_iges::IgesError& e) {
            std::cerr << "zanitdi: " << opts.report << ": " << e.what() << "\n";
            return kExitFailure;
        }
    }

    if (!opts.output.empty() && !to_stdout) {
        // Refuse an OUT that will not be replaced before the work, not after.
        try {
            zanitdi_iges::CheckReplaceable(opts.output, opts.force);
        } catch (const zanitdi_iges::IgesError& e) {
            std::cerr << "zanitdi: " << opts.output << ": " << e.what() << "\n";
            return kExitFailure;
        }
    }

    DedupRun run;
    run.path = opts.file;
    run.output = opts.output;
    ProgressBar progress;
    std::unique_ptr<zanitdi_iges::IgesDocument> doc;
    try {
        progress.Phase("reading", false);
        doc = std::make_unique<zanitdi_iges::IgesDocument>(zanitdi_iges::MapFile(opts.file));
        for (const std::string& w : doc->warnings()) std::cerr << opts.file << ": warning: " << w << "\n";
        zanitdi_iges::LoadOptions load_options;
        load_options.tolerance_given = !opts.tolerance.empty();
        if (load_options.tolerance_given) ParseTolerance(opts.tolerance, &load_options.tolerance);
        progress.Phase("loading", true);
        load_options.progress = [&progress](double f) { progress.Set(f); };
        run.load = zanitdi_iges::LoadIgesModel(*doc, load_options);
    } catch (const zanitdi_iges::IgesError& e) {
        progress.Finish();
        std::cerr << "zanitdi: " << opts.file << ": " << e.what() << "\n";
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        progress.Finish();
        std::cerr << "zanitdi: " << opts.file << ": out of memory while loading\n";
        return kExitFailure;
    }
    run.load_seconds = Since(start);

    progress.Phase("removing duplicates", false);
    const Clock::time_point dedup_start = Clock::now();
    RemoveDuplicates(*doc, &run);
    run.dedup_seconds = Since(dedup_start);

    if (!opts.output.empty()) {
        progress.Phase("writing", false);
        const Clock::time_point write_start = Clock::now();
        std::vector<int> de_numbers;
        de_numbers.reserve(run.removed.size());
        for (const zanitdi_iges::LoadedEntity& e : run.removed) de_numbers.push_back(e.de_number);
        for (const NulledSubordinate& e : run.subordinates) de_numbers.push_back(e.de);
        try {
            const std::string copy = zanitdi_iges::WithNullEntities(*doc, de_numbers);
            if (to_stdout) {
                // Checked with every other write to stdout when the tool ends.
                std::cout.write(copy.data(), static_cast<std::streamsize>(copy.size()));
                std::cout.flush();
            } else {
                zanitdi_iges::WriteOptions write_options;
                write_options.force = opts.force;
                progress.Phase("writing", true);
                write_options.progress = [&progress](double f) { progress.Set(f); };
                zanitdi_iges::WriteFileAtomically(opts.output, copy, write_options);
            }
        } catch (const zanitdi_iges::IgesError& e) {
            progress.Finish();
            std::cerr << "zanitdi: " << opts.output << ": " << e.what() << "\n";
            return kExitFailure;
        } catch (const std::bad_alloc&) {
            progress.Finish();
            std::cerr << "zanitdi: " << opts.output << ": out of memory while writing\n";
            return kExitFailure;
        }
        run.write_seconds = Since(write_start);
    }
    run.total_seconds = Since(start);
    if (!opts.report.empty()) {
        progress.Phase("writing the report", false);
        std::vector<int> colours;
        colours.reserve(run.removed.size());
        for (const zanitdi_iges::LoadedEntity& e : run.removed) {
            int index = zanitdi_iges::DirectoryIndex(e.de_number, doc->directory().size());
            colours.push_back(index < 0 ? 0 : doc->directory()[static_cast<size_t>(index)].color);
        }
        try {
            zanitdi_iges::WriteOptions write_options;
            write_options.force = opts.force;
            zanitdi_iges::WriteFileAtomically(
                opts.report,
                HtmlReport(run, colours, IgesShapeSource(*doc, run.load.entities), HtmlReportOptions()),
                write_options);
        } catch (const zanitdi_iges::IgesError& e) {
            progress.Finish();
            std::cerr << "zanitdi: " << opts.report << ": " << e.what() << "\n";
            return kExitFailure;
        } catch (const std::bad_alloc&) {
            progress.Finish();
            std::cerr << "zanitdi: " << opts.report << ": out of memory while writing the report\n";
            return kExitFailure;
        }
    }
    zmdb_clear();
    progress.Finish();

    // With the copy on stdout, the report goes to stderr.
    std::ostream& report = to_stdout ? std::cerr : std::cout;
    if (opts.json)
        PrintJson(run, report);
    else
        PrintText(run, opts.list, report);
    return kExitOk;
}

}  // namespace

void AddDedupCommand(CLI::App& app, int* exit_status) {
    auto opts = std::make_shared<DedupOptions>();
    CLI::App* cmd = app.add_subcommand(
        "dedup",
        "Load the points, curves and surfaces of an IGES FILE into a model, remove\n"
        "the duplicates and report what was removed. With --output, write a copy in\n"
        "which each removed entity is a null entity (type 0); the input is never\n"
        "changed. Exit status: 0 success, 1 the file could not be read or written\n"
        "(the reason, with the DE number where one entity is at fault, goes to\n"
        "stderr), 2 a usage error.");
    cmd->add_option("FILE", opts->file, "IGES file to read")->required();
    cmd->add_flag("--list", opts->list, "List each removed entity's DE number, type, form and level");
    cmd->add_flag("--json", opts->json, "Report as one JSON document (with the list)");
    cmd->add_option("--output", opts->output,
                    "Write the copy with the duplicates made null to OUT, replacing it at once when\n"
                    "complete and keeping its permissions; a symbolic link is followed and its target\n"
                    "replaced; - writes the copy to stdout (the report then goes to stderr)")
        ->type_name("OUT")
        ->check(CLI::Validator(
            [](std::string& s) -> std::string {
                return s.empty() ? "needs a file name (or - for standard output)" : "";
            },
            "", "not empty"));
    cmd->add_flag("--force", opts->force, "Replace an --output or --report file that is read-only");
    cmd->add_option("--report", opts->report,
                    "Write a self-contained HTML page here: the summary, four views of the model with the\n"
                    "removed entities and their survivors picked out, and a table of the removed entities")
        ->type_name("REPORT.html");
    cmd->add_option("--tolerance", opts->tolerance,
                    "Tolerance in model units (default: Global parameter 19, the minimum resolution)")
        ->type_name("T")
        ->check(CLI::Validator(
            [](std::string& s) -> std::string {
                double v = 0.0;
                return ParseTolerance(s, &v);
            },
            "", "decimal"));
    cmd->callback([opts, exit_status] { *exit_status = Run(*opts); });
}

}  // namespace zanitdi_tool
