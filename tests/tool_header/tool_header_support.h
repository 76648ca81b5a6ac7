// Running `zanitdi header` as a user runs it, and small files of each kind.
#ifndef ZANITDI_TESTS_TOOL_HEADER_SUPPORT_H
#define ZANITDI_TESTS_TOOL_HEADER_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "temp_file.h"

namespace zanitdi_test {

const std::string kPfm = std::string(ZANITDI_BUNDLED_SAMPLES_DIR) + "/bracket.pfm";
const std::string kSat = std::string(ZANITDI_BUNDLED_SAMPLES_DIR) + "/bracket.sat";
const std::string kIges = std::string(ZANITDI_BUNDLED_SAMPLES_DIR) + "/bracket.igs";
const std::string kVda = std::string(ZANITDI_BUNDLED_SAMPLES_DIR) + "/bracket.vda";

struct ToolRun {
    int status;
    std::string out, err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether the tool can run without the power to read every file: as a
// user that is not root, or, for root, under setpriv as nobody, where
// nobody can reach the tool (not in a checkout below a folder only root
// may enter, such as one made by mktemp -d).
inline bool CanRunUnprivileged() {
    if (geteuid() != 0) return true;
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) return false;
    const std::string probe = "setpriv --reuid=65534 --regid=65534 --clear-groups test -x " +
                              Quote(ZANITDI_TOOL) + " 2>/dev/null";
    return std::system(probe.c_str()) == 0;
}

// Runs the tool with a time limit, so that a tool that blocks fails the
// test instead of hanging it. locale, when given, is the LC_ALL it runs
// under; unprivileged runs it as nobody when the test runs as root.
inline ToolRun Tool(const std::vector<std::string>& args, const std::string& locale = "",
                    bool unprivileged = false) {
    TempDir dir;
    std::string command = "timeout 20 ";
    if (unprivileged && geteuid() == 0) {
        command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    }
    if (!locale.empty()) command += "env LC_ALL=" + Quote(locale) + " ";
    command += Quote(ZANITDI_TOOL);
    for (const auto& a : args) command += " " + Quote(a);
    command += " >" + Quote((dir.path() / "out").string()) + " 2>" + Quote((dir.path() / "err").string()) +
               " </dev/null";
    int raw = std::system(command.c_str());
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir.path() / "out"), Slurp(dir.path() / "err")};
    EXPECT_NE(run.status, 124) << "timed out: " << command;
    return run;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each line of text as a JSON object; a line that does not parse fails.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::istringstream lines(text);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) {
        try {
            objects.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::exception& e) {
            ADD_FAILURE() << "not a JSON object: " << line << " (" << e.what() << ")";
        }
    }
    return objects;
}

// One 80-column IGES record.
inline std::string IgesRecord(const std::string& text, char letter, int seq) {
    std::string line = text.substr(0, 72);
    line.resize(72, ' ');
    char tail[16];
    std::snprintf(tail, sizeof tail, "%c%7d", letter, seq);
    return line + tail + "\n";
}

// A small IGES file around a Global section.
inline std::string IgesFile(const std::string& global) {
    std::string out = IgesRecord("ZanItDi test file", 'S', 1);
    int seq = 0;
    for (size_t i = 0; i < global.size(); i += 72) out += IgesRecord(global.substr(i, 72), 'G', ++seq);
    out += IgesRecord("     116       1       0       0       0       0       0       000000000", 'D', 1);
    out += IgesRecord("     116       0       0       1       0                               0", 'D', 2);
    out += IgesRecord("116,0.,0.,0.,0;                                                        1", 'P', 1);
    out += IgesRecord("S      1G      " + std::to_string(seq) + "D      2P      1", 'T', 1);
    return out;
}

// A Global section with every parameter to 23; model_scale and author are
// parameters 13 and 21, as the file writes them.
inline std::string Global(const std::string& model_scale = "1.0", const std::string& author = "6HAUTHOR") {
    return "1H,,1H;,4HPROD,8Hpart.igs,6HNATIVE,3HPRE,32,38,6,308,15,4HRECV," + model_scale +
           ",2,2HMM,1,0.5,15H20260101.120000,0.001,100.0," + author + ",3HORG,11;";
}

}  // namespace zanitdi_test

#endif
