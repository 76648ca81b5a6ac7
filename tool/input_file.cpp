#include "input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zanitdi_tool {

std::string ErrorText(int error) {
    char buffer[128];
    // The GNU form returns the text, which need not be in buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

std::string InputFileReason(const std::string& path, struct stat* st) {
    int error_number = 0;
    return InputFileReason(path, st, &error_number);
}

std::string InputFileReason(const std::string& path, struct stat* st, int* error_number) {
    *error_number = 0;
    if (path.empty()) {
        *error_number = ENOENT;
        return "no such file (empty name)";
    }
    if (stat(path.c_str(), st) != 0) {
        *error_number = errno;
        switch (errno) {
            case ENOENT: {
                struct stat link {};
                if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
                    return "no such file (a symbolic link to a missing file)";
                return "no such file";
            }
            case ENOTDIR: return "no such file";
            case EACCES: return "permission denied";
            case ENAMETOOLONG: return "name too long";
            case ELOOP: return "too many levels of symbolic links";
            default: return ErrorText(errno);
        }
    }
    if (S_ISDIR(st->st_mode)) {
        *error_number = EISDIR;
        return "a directory (read the files in it with -r)";
    }
    if (S_ISFIFO(st->st_mode)) return "a FIFO, not a regular file";
    if (S_ISSOCK(st->st_mode)) return "a socket, not a regular file";
    if (S_ISCHR(st->st_mode) || S_ISBLK(st->st_mode)) return "a device, not a regular file";
    if (!S_ISREG(st->st_mode)) return "not a regular file";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error_number = errno;
        return errno == EACCES ? "permission denied" : ErrorText(errno);
    }
    close(fd);
    if (st->st_size == 0) return "empty file";
    return "";
}

}  // namespace zanitdi_tool
