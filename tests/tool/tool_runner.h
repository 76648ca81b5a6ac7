// Runs the built zanitdi tool and collects what it printed.
#ifndef ZANITDI_TESTS_TOOL_TOOL_RUNNER_H
#define ZANITDI_TESTS_TOOL_TOOL_RUNNER_H

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_file.h"

namespace zanitdi_test {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs program with args; stdout and stderr go through files in scratch.
inline ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& scratch) {
    std::string out = (scratch / "stdout.txt").string(), err = (scratch / "stderr.txt").string();
    std::string command = ShellQuote(program);
    for (const std::string& a : args) command += " " + ShellQuote(a);
    command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " </dev/null";
    ToolRun run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

inline ToolRun RunTool(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
    return RunProgram(ZANITDI_TOOL_PATH, args, scratch);
}

}  // namespace zanitdi_test

#endif
