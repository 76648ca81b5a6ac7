// The exit statuses of a zanitdi command: 0 success, 1 a file could not
// be processed, 2 a usage error.
#ifndef ZANITDI_TOOL_EXIT_STATUS_H
#define ZANITDI_TOOL_EXIT_STATUS_H

namespace zanitdi_tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

}  // namespace zanitdi_tool

#endif
