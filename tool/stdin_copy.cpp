#include "stdin_copy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "input_file.h"

namespace zanitdi_tool {
namespace {

bool CopyAll(int from, int to, int* error) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            return false;
        }
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                *error = errno;
                return false;
            }
            done += w;
        }
    }
}

}  // namespace

std::string StdinCopyPath(std::string* error) {
    static std::once_flag once;
    static std::string path, reason;
    std::call_once(once, [] {
        const int fd = memfd_create("zanitdi-stdin", MFD_CLOEXEC);
        int e = 0;
        if (fd < 0) {
            reason = "cannot hold standard input: " + ErrorText(errno);
        } else if (!CopyAll(STDIN_FILENO, fd, &e)) {
            reason = "cannot read standard input: " + ErrorText(e);
            close(fd);
        } else {
            // Kept open to the end: the path names it while it is.
            path = "/proc/self/fd/" + std::to_string(fd);
        }
    });
    if (path.empty()) *error = reason;
    return path;
}

}  // namespace zanitdi_tool
