// "-" on the command line: standard input, copied whole into an unnamed
// file in memory, so that the readers, which take a path and may read a
// file twice or map it, read it as any other file.
#ifndef ZANITDI_TOOL_STDIN_COPY_H
#define ZANITDI_TOOL_STDIN_COPY_H

#include <string>

namespace zanitdi_tool {

// A path that names the copy of standard input (/proc/self/fd/N) for the
// life of the process; the first call reads standard input to its end,
// later calls return the same path. On failure returns "" and sets
// *error to the reason.
std::string StdinCopyPath(std::string* error);

}  // namespace zanitdi_tool

#endif
