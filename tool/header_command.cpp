// zanitdi header: print what an exchange file's header says, for the files
// named and, with -r, for every file of a kind under the folders named.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "header_fields.h"
#include "header_json.h"

namespace zanitdi_tool {
namespace {

namespace fs = std::filesystem;

// ---- text ----

// Control characters (a line end kept in a VDA-FS value) shown escaped.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---- output ----

std::string Json(const HeaderRead& r) { return HeaderJson(r).dump() + "\n"; }

std::string Text(const HeaderRead& r) {
    std::string out = "path: " + r.path + "\nkind: " + r.kind + "\n";
    for (const HeaderField& f : r.fields) {
        out += f.name + ": ";
        switch (f.type) {
            case HeaderField::Type::kAbsent: out += "(not in file)"; break;
            case HeaderField::Type::kNumber: out += nlohmann::json(f.number).dump(); break;
            case HeaderField::Type::kText: out += Printable(f.text); break;
        }
        if (!f.note.empty()) out += " (" + f.note + ")";
        out += "\n";
    }
    return out + "\n";
}

// ---- the files to read ----

struct Job {
    std::string path;
};

struct Walk {
    std::vector<Job> jobs;
    size_t skipped = 0;   // files under a folder whose kind is not known
    bool failed = false;  // a folder could not be read
};

// Adds the regular files under dir and in its folders; symbolic links to
// folders are not followed, so a walk always ends.
void WalkFolder(const fs::path& dir, bool any_kind, Walk* walk) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) {
        std::cerr << "zanitdi: " << dir.string() << ": "
                  << (ec == std::errc::permission_denied ? std::string("permission denied") : ec.message())
                  << "\n";
        walk->failed = true;
        return;
    }
    std::vector<fs::path> files, folders;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        if (entry.is_directory(type_ec) && !entry.is_symlink(type_ec))
            folders.push_back(entry.path());
        else if (entry.is_regular_file(type_ec))
            files.push_back(entry.path());
    }
    if (ec) {
        std::cerr << "zanitdi: " << dir.string() << ": " << ec.message() << "\n";
        walk->failed = true;
    }
    for (const fs::path& f : files) {
        if (any_kind || !KindFromPath(f.string()).empty())
            walk->jobs.push_back({f.string()});
        else
            ++walk->skipped;
    }
    for (const fs::path& d : folders) WalkFolder(d, any_kind, walk);
}

Walk Collect(const std::vector<std::string>& args, bool recursive, bool any_kind) {
    Walk walk;
    for (const std::string& arg : args) {
        std::error_code ec;
        if (recursive && fs::is_directory(arg, ec)) {
            // By path, so that the output of a walk is the same on every run.
            size_t first = walk.jobs.size();
            WalkFolder(arg, any_kind, &walk);
            std::sort(walk.jobs.begin() + static_cast<std::ptrdiff_t>(first), walk.jobs.end(),
                      [](const Job& a, const Job& b) { return a.path < b.path; });
        } else
            walk.jobs.push_back({arg});
    }
    return walk;
}

// ---- reading in parallel, printing in order ----

// Reads every job on a pool of threads and hands the results to print in
// the jobs' order, each as soon as it and all before it are read.
template <typename Print>
void ReadAll(const std::vector<Job>& jobs, const std::string& kind, Print print) {
    std::vector<std::optional<HeaderRead>> results(jobs.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            HeaderRead r = ReadHeaderFile(jobs[i].path, kind);
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(r);
            ready.notify_all();
        }
    };
    size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), 16);
    threads = std::min(threads, jobs.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    if (threads <= 1) work();
    for (size_t i = 0; i < jobs.size(); ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return results[i].has_value(); });
        HeaderRead r = std::move(*results[i]);
        results[i].reset();
        lock.unlock();
        print(r);
    }
    for (std::thread& t : pool) t.join();
}

struct Options {
    std::vector<std::string> files;
    std::string kind;
    bool json = false;
    bool recursive = false;
};

int Run(const Options& opts) {
    auto started = std::chrono::steady_clock::now();
    Walk walk = Collect(opts.files, opts.recursive, !opts.kind.empty());
    size_t read = 0, failed = 0;
    ReadAll(walk.jobs, opts.kind, [&](const HeaderRead& r) {
        if (r.ok)
            ++read;
        else
            ++failed;
        if (!r.ok) std::cerr << "zanitdi: " << r.path << ": " << r.error << "\n";
        if (opts.json)
            std::cout << Json(r);
        else if (r.ok)
            std::cout << Text(r);
    });
    std::cout.flush();
    if (opts.recursive) {
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", seconds);
        std::cerr << "zanitdi: header: " << walk.jobs.size() << " files: " << read << " read, " << failed
                  << " failed; " << walk.skipped << " skipped (no known kind); " << time << " s\n";
    }
    return failed > 0 || walk.failed ? kExitFailure : kExitOk;
}

}  // namespace

void AddHeaderCommand(CLI::App& app, int* exit_status) {
    auto opts = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("header", "Print what the header of each FILE says");
    cmd->footer(
        "Each FILE is printed as 'name: value' lines, one per field of its header\n"
        "record, after 'path:' and 'kind:' and followed by a blank line. VDA-FS\n"
        "fields carry the header block's own labels (VDAFS VERSION, SENDER COMPANY,\n"
        "...), without a trailing line end. A field the file does not reach (an IGES\n"
        "Global section that ends early) reads '(not in file)'; control characters\n"
        "in a value are shown escaped (\\n, \\r, \\xHH).\n"
        "\n"
        "With --json each FILE is one JSON object on one line (JSON Lines): path,\n"
        "kind, ok, error (null on success), encoding and the record's fields; a\n"
        "field not in the file is null. Text that is not UTF-8 is read as Latin-1\n"
        "and the object says \"encoding\": \"latin-1\"; a path that is not UTF-8 has\n"
        "each stray byte as \\xHH and \"path_escaped\": true.\n"
        "\n"
        "Kinds: iges (IGES Global section), vda (VDA-FS header block), pfm (version\n"
        "stamp), sat (ACIS SAT version). The kind comes from the extension,\n"
        "in any case: .igs or .iges, .vda or .vdafs, .pfm, .sat; --kind names it\n"
        "for every FILE instead. Only regular files are read.\n"
        "\n"
        "With -r, a FILE that is a folder is walked: every file in it and its\n"
        "subfolders whose extension names a kind (every file, with --kind) is read,\n"
        "several at a time, and printed in the order of their paths; a summary goes\n"
        "to stderr.\n"
        "\n"
        "Exit status: 0 when every header was read; 1 when one could not be (a line\n"
        "'zanitdi: PATH: reason' goes to stderr, and the other files are still\n"
        "read); 2 for a usage error.");
    cmd->add_option("FILE", opts->files, "Files to read (folders too, with -r)")->required();
    cmd->add_option("--kind", opts->kind, "File kind for every FILE")
        ->check(CLI::IsMember({"iges", "vda", "pfm", "sat"}));
    cmd->add_flag("--json", opts->json, "One JSON object per file instead");
    cmd->add_flag("-r,--recursive", opts->recursive, "Walk the folders among the FILEs");
    cmd->callback([opts, exit_status] {
        if (Run(*opts) != kExitOk) *exit_status = kExitFailure;
    });
}

}  // namespace zanitdi_tool
