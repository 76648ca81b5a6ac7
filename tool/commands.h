// The subcommands of the zanitdi tool. Each adds itself to the app and
// returns the exit status of its run through *exit_status.
#ifndef ZANITDI_TOOL_COMMANDS_H
#define ZANITDI_TOOL_COMMANDS_H

#include <CLI/CLI.hpp>
#include <string>

namespace zanitdi_tool {

// Exit statuses: 0 success, 1 a file could not be processed, 2 usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// "zanitdi VERSION", for --version of the tool and of each command.
std::string VersionText();

void AddHeaderCommand(CLI::App& app, int* exit_status);
void AddDedupCommand(CLI::App& app, int* exit_status);

}  // namespace zanitdi_tool

#endif
