// zanitdi header: print what an exchange file's header says.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "zanitdi.h"

namespace zanitdi_tool {
namespace {

using Fields = std::vector<std::pair<std::string, nlohmann::json>>;

const std::map<std::string, std::string> kKindByExtension = {
    {".igs", "iges"}, {".iges", "iges"}, {".vda", "vda"}, {".vdafs", "vda"},
    {".pfm", "pfm"},  {".sat", "sat"},
};

std::string KindFromPath(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    std::string::size_type dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = kKindByExtension.find(ext);
    return it == kKindByExtension.end() ? "" : it->second;
}

// A text slot as a string: up to its NUL, never past its width.
std::string Slot(const char* slot, size_t width) { return std::string(slot, strnlen(slot, width)); }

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

#define SLOT_FIELD(rec, name) Fields::value_type(#name, Slot((rec).name, sizeof (rec).name))

bool ReadFields(const std::string& kind, const std::string& path, Fields* fields) {
    CItDiUtils utils;
    CZanString zpath(path.c_str());
    if (kind == "iges") {
        igs_hdr h{};
        if (utils.GetIgesHeader(zpath, &h) != 0) return false;
        *fields = {SLOT_FIELD(h, prod_id),     SLOT_FIELD(h, file_name),
                   SLOT_FIELD(h, native_sys_id), SLOT_FIELD(h, preproc_ver),
                   {"model_scale", h.model_scale}, SLOT_FIELD(h, units_name),
                   SLOT_FIELD(h, file_date),   SLOT_FIELD(h, author),
                   SLOT_FIELD(h, author_org),  SLOT_FIELD(h, iges_ver)};
    } else if (kind == "vda") {
        static const int kLines[15] = {2, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 18, 19};
        vda_hdr h{};
        if (utils.GetVdaHeader(zpath, &h) != 0) return false;
        fields->clear();
        for (int k = 0; k < 15; ++k)
            fields->emplace_back("line" + std::to_string(kLines[k]), Slot(h.slot[k], sizeof h.slot[k]));
    } else if (kind == "pfm") {
        pfm_hdr h{};
        if (utils.GetPfmHeader(zpath, &h) != 0) return false;
        *fields = {SLOT_FIELD(h, version)};
    } else {
        sat_hdr h{};
        if (utils.GetSatHeader(zpath, &h) != 0) return false;
        *fields = {SLOT_FIELD(h, version)};
    }
    return true;
}

#undef SLOT_FIELD

void Print(const std::string& path, const std::string& kind, const Fields& fields, bool json) {
    if (json) {
        nlohmann::ordered_json obj;
        obj["path"] = path;
        obj["kind"] = kind;
        for (const auto& f : fields) obj[f.first] = f.second;
        std::cout << obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    std::cout << "path: " << path << "\nkind: " << kind << "\n";
    for (const auto& f : fields) {
        std::string value = f.second.is_string() ? Printable(f.second.get<std::string>()) : f.second.dump();
        std::cout << f.first << ": " << value << "\n";
    }
    std::cout << "\n";
}

// One file: 0 on success, 1 after a message on stderr.
int RunOne(const std::string& path, const std::string& forced_kind, bool json) {
    std::string kind = forced_kind.empty() ? KindFromPath(path) : forced_kind;
    if (kind.empty()) {
        std::cerr << path << ": cannot read header: unknown file kind (name it with --kind)\n";
        return kExitFailure;
    }
    // A FIFO or a device would block the open or never end: only regular
    // files are read.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::cerr << path << ": cannot read header: not a regular file\n";
        return kExitFailure;
    }
    Fields fields;
    if (!ReadFields(kind, path, &fields)) {
        std::cerr << path << ": cannot read header\n";
        return kExitFailure;
    }
    Print(path, kind, fields, json);
    return kExitOk;
}

}  // namespace

void AddHeaderCommand(CLI::App& app, int* exit_status) {
    struct Options {
        std::vector<std::string> files;
        std::string kind;
        bool json = false;
    };
    auto opts = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand("header", "Print what the header of each FILE says");
    cmd->footer(
        "Each FILE is printed as 'name: value' lines, one per field of its header\n"
        "record, after 'path:' and 'kind:' and followed by a blank line; control\n"
        "characters in a value are shown escaped (\\n, \\r, \\xHH). With --json each\n"
        "FILE is one JSON object on one line, with the members path, kind and the\n"
        "record's fields.\n"
        "\n"
        "Kinds: iges (IGES Global section), vda (VDA-FS header block), pfm (version\n"
        "stamp), sat (ACIS SAT version). The kind comes from the extension,\n"
        "in any case: .igs or .iges, .vda or .vdafs, .pfm, .sat; --kind names it\n"
        "for every FILE instead. Only regular files are read.\n"
        "\n"
        "Exit status: 0 when every header was read; 1 when one could not be (the\n"
        "path and 'cannot read header', or the reason, go to stderr; the other\n"
        "files are still read); 2 for a usage error.");
    cmd->add_option("FILE", opts->files, "Files to read")->required();
    cmd->add_option("--kind", opts->kind, "File kind for every FILE")
        ->check(CLI::IsMember({"iges", "vda", "pfm", "sat"}));
    cmd->add_flag("--json", opts->json, "One JSON object per file instead");
    cmd->callback([opts, exit_status] {
        for (const auto& f : opts->files) {
            if (RunOne(f, opts->kind, opts->json) != kExitOk) *exit_status = kExitFailure;
        }
    });
}

}  // namespace zanitdi_tool
