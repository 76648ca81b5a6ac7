// Why a file named on the command line cannot be read, in the one wording
// that every zanitdi command uses for each fault.
#ifndef ZANITDI_TOOL_INPUT_FILE_H
#define ZANITDI_TOOL_INPUT_FILE_H

#include <sys/stat.h>

#include <string>

namespace zanitdi_tool {

// "" when path names a regular file of at least one byte that this
// process can open for reading; otherwise the reason, without the path:
// "no such file", "permission denied", "a directory (read the files in it
// with -r)", "a FIFO, not a regular file", "empty file", ... Never opens
// anything but a regular file (a FIFO would block). Fills *st on success.
std::string InputFileReason(const std::string& path, struct stat* st);
// The same, with the errno behind the reason in *error_number (EISDIR for
// a directory; 0 where the system gave none: a FIFO, an empty file).
std::string InputFileReason(const std::string& path, struct stat* st, int* error_number);

// strerror's text, from the thread-safe form.
std::string ErrorText(int error);

}  // namespace zanitdi_tool

#endif
