// zanitdi dedup: remove duplicate entities from an IGES model.
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "dedup_pass.h"
#include "dedup_options.h"
#include "dedup_report.h"
#include "batch_dedup.h"
#include "file_replacement.h"
#include "header_fields.h"
#include "html_report.h"
#include "iges_error.h"
#include "iges_model_loader.h"
#include "iges_null_copy.h"
#include "input_file.h"
#include "progress_bar.h"
#include "stdin_copy.h"
#include "terminal_text.h"
#include "zanitcore_model.h"
#include "zanitdi.h"

namespace zanitdi_tool {
namespace {

using Clock = std::chrono::steady_clock;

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

// What names a file for the checks of the paths against each other: its
// device and inode where it exists (through links), else the path it would
// be created at, links followed, absolute and without "." and "..".
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;
};

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    std::string target = path;
    try {
        target = zanitdi_iges::ReplacementTarget(path);
    } catch (const zanitdi_iges::IgesError&) {
        // A link that cannot be followed: its own path, and the write
        // fails later with the reason.
    }
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::absolute(target, ec);
    if (!ec) resolved = std::filesystem::weakly_canonical(resolved, ec);
    id.resolved = ec ? std::filesystem::path(target).lexically_normal().string() : resolved.string();
    return id;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.resolved == b.resolved;
}

// The usage error when two of the input, --output and --report name one
// file by whatever paths (relative, absolute, through links, hard links);
// "" when they name three.
std::string SameFileError(const DedupOptions& opts) {
    const bool input_file = opts.file != "-";  // "-": standard input
    const bool output_file = !opts.output.empty() && opts.output != "-";
    const FileIdentity input = input_file ? IdentityOf(opts.file) : FileIdentity();
    const FileIdentity output = output_file ? IdentityOf(opts.output) : FileIdentity();
    if (input_file && output_file && SameFile(input, output))
        return "--output " + opts.output + " is the input file; refusing to write over it";
    if (opts.report.empty()) return "";
    const FileIdentity report = IdentityOf(opts.report);
    if (input_file && SameFile(input, report))
        return "--report " + opts.report + " is the input file; refusing to write over it";
    if (output_file && SameFile(output, report))
        return "--report " + opts.report + " and --output " + opts.output +
               " name the same file; refusing to write one over the other";
    return "";
}

// The IGES colour field of each removed entity, for the report's table.
std::vector<int> RemovedColours(const DedupRun& run, const zanitdi_iges::IgesDocument& doc) {
    std::vector<int> colours;
    colours.reserve(run.removed.size());
    for (const zanitdi_iges::LoadedEntity& e : run.removed) {
        int index = zanitdi_iges::DirectoryIndex(e.de_number, doc.directory().size());
        colours.push_back(index < 0 ? 0 : doc.directory()[static_cast<size_t>(index)].color);
    }
    return colours;
}

// The copy's bytes on standard output, through std::cout's buffer (which
// keeps the reason of a failed write for the end of the run).
class StdoutSink : public zanitdi_iges::ByteSink {
public:
    void Write(std::string_view bytes) override {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

// Writes the copy and the report. Each is written to a temporary file
// beside its target first, and both are put in place together once both
// are complete: a failure of either (a full disk) leaves the old files as
// they were. A copy on stdout goes out once the report is complete, and
// the report is placed only when the copy went out whole. Returns the
// exit status; a failure is reported on stderr.
int WriteResults(const DedupOptions& opts, const zanitdi_iges::IgesDocument& doc, Clock::time_point start,
                 DedupRun* run, ProgressBar* progress) {
    const bool to_stdout = opts.output == "-";
    std::vector<int> de_numbers;
    de_numbers.reserve(run->removed.size() + run->subordinates.size());
    for (const zanitdi_iges::LoadedEntity& e : run->removed) de_numbers.push_back(e.de_number);
    for (const NulledSubordinate& e : run->subordinates) de_numbers.push_back(e.de);

    std::unique_ptr<zanitdi_iges::PendingFile> copy, report;
    const std::string* writing = &opts.output;
    auto failed = [&](const std::string& reason) {
        progress->Finish();
        std::cerr << "zanitdi: " << *writing << ": " << reason << "\n";
        return kExitFailure;
    };
    try {
        if (!opts.output.empty() && !to_stdout) {
            const Clock::time_point write_start = Clock::now();
            zanitdi_iges::WriteOptions write_options;
            write_options.force = opts.force;
            write_options.expected_size = doc.records().bytes().size();
            write_options.progress = [progress](double f) { progress->Set(f); };
            progress->Phase("writing", true);
            copy = std::make_unique<zanitdi_iges::PendingFile>(opts.output, write_options);
            zanitdi_iges::WriteWithNullEntities(doc, de_numbers, copy.get());
            copy->Finish();
            run->write_seconds = Since(write_start);
        }
        run->total_seconds = Since(start);
        if (!opts.report.empty()) {
            writing = &opts.report;
            progress->Phase("report", false);
            zanitdi_iges::WriteOptions write_options;
            write_options.force = opts.force;
            report = std::make_unique<zanitdi_iges::PendingFile>(opts.report, write_options);
            report->Write(
                HtmlReport(*run, RemovedColours(*run, doc), ExactGeometrySource(), HtmlReportOptions()));
            report->Finish();
        }
        if (to_stdout) {
            writing = &opts.output;
            progress->Phase("writing", false);
            const Clock::time_point write_start = Clock::now();
            StdoutSink out;
            zanitdi_iges::WriteWithNullEntities(doc, de_numbers, &out);
            std::cout.flush();
            run->write_seconds = Since(write_start);
            run->total_seconds += run->write_seconds;  // the report's time is not counted
            // The reason is told when the tool ends, with every other
            // write to stdout.
            if (!std::cout.good()) return kExitFailure;
        }
        std::vector<zanitdi_iges::PendingFile*> files;
        for (zanitdi_iges::PendingFile* f : {report.get(), copy.get()})
            if (f) files.push_back(f);
        size_t at_fault = 0;
        try {
            zanitdi_iges::CommitTogether(files, &at_fault);
        } catch (const zanitdi_iges::IgesError&) {
            writing = files[at_fault] == report.get() ? &opts.report : &opts.output;
            throw;
        }
    } catch (const zanitdi_iges::IgesError& e) {
        return failed(e.what());
    } catch (const std::bad_alloc&) {
        return failed(writing == &opts.report ? "out of memory while writing the report"
                                              : "out of memory while writing");
    }
    return kExitOk;
}

// ---- the input ----

// The input named on the command line, checked before any work: "" and
// *source the path to read, or the reason it cannot be read. "-" is
// standard input, read whole into a copy first.
std::string SelectInput(const std::string& file, std::string* source) {
    std::string reason;
    *source = file;
    if (file == "-") {
        *source = StdinCopyPath(&reason);
        if (source->empty()) return reason;
    }
    struct stat st {};
    reason = InputFileReason(*source, &st);
    if (file == "-" && reason == "empty file") return "empty standard input";
    return reason;
}

// Whether the file's first record is one of an IGES Start or Global
// section: a section letter S or G in column 73.
bool BeginsLikeIges(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char record[73];
    return in.read(record, sizeof record) && std::memchr(record, '\n', 72) == nullptr &&
           std::strchr("SsGg", record[72]) != nullptr && record[72] != '\0';
}

// What a failed load says: for a file that is not IGES at all, that dedup
// reads IGES, before the loader's reason.
std::string LoadFailure(const std::string& file, const std::string& source, const std::string& reason) {
    const std::string kind = KindFromPath(file);
    if (kind == "vda" || kind == "pfm" || kind == "sat")
        return "not an IGES file (dedup reads IGES files only; the name says " + kind + "): " + reason;
    if (!BeginsLikeIges(source)) return "not an IGES file (dedup reads IGES files only): " + reason;
    return reason;
}

int Run(const DedupOptions& opts) {
    const Clock::time_point start = Clock::now();
    std::string source;  // what to read: the file, or the copy of standard input
    if (const std::string reason = SelectInput(opts.file, &source); !reason.empty()) {
        std::cerr << "zanitdi: " << opts.file << ": " << reason << "\n";
        return kExitFailure;
    }
    const bool to_stdout = opts.output == "-";
    const std::string same_file = SameFileError(opts);
    if (!same_file.empty()) {
        std::cerr << "zanitdi: dedup: " << same_file << "\n";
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
        doc = std::make_unique<zanitdi_iges::IgesDocument>(zanitdi_iges::MapFile(source));
        for (const std::string& w : doc->warnings())
            std::cerr << "zanitdi: " << opts.file << ": warning: " << w << "\n";
        zanitdi_iges::LoadOptions load_options;
        load_options.tolerance_given = !opts.tolerance.empty();
        if (load_options.tolerance_given) ParseTolerance(opts.tolerance, &load_options.tolerance);
        progress.Phase("loading", true);
        load_options.progress = [&progress](double f) { progress.Set(f); };
        run.load = zanitdi_iges::LoadIgesModel(*doc, load_options);
    } catch (const zanitdi_iges::IgesError& e) {
        progress.Finish();
        std::cerr << "zanitdi: " << opts.file << ": " << LoadFailure(opts.file, source, e.what()) << "\n";
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        progress.Finish();
        std::cerr << "zanitdi: " << opts.file << ": out of memory while loading\n";
        return kExitFailure;
    }
    run.load_seconds = Since(start);

    progress.Phase("duplicates", false);
    const Clock::time_point dedup_start = Clock::now();
    RemoveDuplicates(*doc, &run);
    run.dedup_seconds = Since(dedup_start);

    const int written = WriteResults(opts, *doc, start, &run, &progress);
    if (written != kExitOk) return written;
    zmdb_clear();
    progress.Finish();

    // With the copy on stdout, the report goes to stderr.
    std::ostream& report = to_stdout ? std::cerr : std::cout;
    if (opts.json) {
        PrintJson(run, report);
    } else {
        // Names and reasons quote the file: no control character of theirs
        // reaches the terminal.
        std::ostringstream text;
        PrintText(run, opts.list, text);
        report << TerminalText(text.str(), true);
    }
    return kExitOk;
}

}  // namespace

int RunDedupFile(const DedupOptions& opts) { return Run(opts); }

namespace {

// What the command line asks for: one file, or with -r a batch.
struct DedupArguments {
    std::vector<std::string> files;
    bool recursive = false;
    BatchOptions batch;
    DedupOptions single;
};

// The usage errors that CLI11 cannot tell: "" when the arguments fit.
std::string ArgumentProblem(const DedupArguments& args) {
    if (!args.recursive) {
        if (args.files.size() > 1) return "unexpected argument '" + args.files[1] + "' (several files need -r)";
        if (!args.batch.output_dir.empty()) return "--output-dir needs -r (for one file, --output)";
        if (!args.batch.report_dir.empty()) return "--report-dir needs -r (for one file, --report)";
        return "";
    }
    if (!args.single.output.empty()) return "--output takes one file; with -r, --output-dir";
    if (!args.single.report.empty()) return "--report takes one file; with -r, --report-dir";
    if (args.single.list) return "--list takes one file; with -r, --json gives each file's entities";
    for (const std::string& f : args.files)
        if (f == "-") return "- (standard input) cannot be walked with -r";
    return "";
}

int RunArguments(DedupArguments args) {
    if (const std::string problem = ArgumentProblem(args); !problem.empty()) {
        std::cerr << "zanitdi: dedup: " << problem << "\nRun 'zanitdi dedup --help' for more information.\n";
        return kExitUsage;
    }
    if (!args.recursive) {
        args.single.file = args.files.front();
        return RunDedupFile(args.single);
    }
    args.batch.inputs = args.files;
    args.batch.tolerance = args.single.tolerance;
    args.batch.force = args.single.force;
    args.batch.json = args.single.json;
    return RunBatchDedup(args.batch);
}

CLI::Validator NotEmpty(const std::string& what) {
    return CLI::Validator([what](std::string& s) -> std::string { return s.empty() ? "needs " + what : ""; }, "",
                          "not empty");
}

}  // namespace

void AddDedupCommand(CLI::App& app, int* exit_status) {
    auto args = std::make_shared<DedupArguments>();
    DedupOptions* opts = &args->single;
    CLI::App* cmd = app.add_subcommand(
        "dedup",
        "Load the points, curves and surfaces of an IGES FILE into a model, remove\n"
        "the duplicates and report what was removed. With --output, write a copy in\n"
        "which each removed entity is a null entity (type 0); the input is never\n"
        "changed. With -r, every IGES file under the folders named (.igs, .iges) is\n"
        "done the same, several at a time, each copy written under --output-dir\n"
        "with its path below its folder. Exit status: 0 success, 1 a file could not\n"
        "be read or written (the reason, with the DE number where one entity is at\n"
        "fault, goes to stderr; with -r the other files are still done), 2 a usage\n"
        "error.");
    cmd->footer(
        "Examples:\n"
        "  zanitdi dedup model.igs --list\n"
        "  zanitdi dedup model.igs --output model-dedup.igs --report model-dedup.html\n"
        "  zanitdi dedup -r models/ --output-dir deduped/ --json > runs.jsonl");
    cmd->add_option("FILE", args->files, "IGES file to read; - reads standard input; with -r, folders")
        ->required()
        ->type_name("");
    cmd->add_flag("--list", opts->list, "List each removed entity's DE number, type, form and level");
    cmd->add_flag("--json", opts->json,
                  "Report as one JSON document (with the list); with -r, one JSON object per file and line");
    cmd->add_option("--output", opts->output,
                    "Write the copy with the duplicates made null to OUT, replacing it at once when\n"
                    "complete and keeping its permissions; a symbolic link is followed and its target\n"
                    "replaced; - writes the copy to stdout (the report then goes to stderr)")
        ->type_name("OUT")
        ->check(NotEmpty("a file name (or - for standard output)"));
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
    cmd->add_flag("-r,--recursive", args->recursive,
                  "Do every IGES file under the folders among the FILEs, several at a time");
    cmd->add_option("--output-dir", args->batch.output_dir,
                    "With -r: write each copy under OUT_DIR, at the file's path below its folder")
        ->type_name("OUT_DIR")
        ->check(NotEmpty("a folder name"));
    cmd->add_option("--report-dir", args->batch.report_dir,
                    "With -r: write each file's HTML report under REPORT_DIR, at its path with .html added")
        ->type_name("REPORT_DIR")
        ->check(NotEmpty("a folder name"));
    cmd->add_option("-j,--jobs", args->batch.jobs,
                    "With -r: files done at once (default: the processors, at most 8)")
        ->check(CLI::Range(1, 256).description(""))
        ->type_name("N");
    cmd->set_version_flag("--version", VersionText());
    cmd->callback([args, exit_status] { *exit_status = RunArguments(*args); });
}

}  // namespace zanitdi_tool
