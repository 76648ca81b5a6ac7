// What a reader must give back: the core's open files and memory blocks,
// and the process's file descriptors (the pfm reader opens its file with
// the standard library, behind the core's back).
#ifndef ZANITDI_FUZZ_RESOURCE_WATCH_H
#define ZANITDI_FUZZ_RESOURCE_WATCH_H

#include <unistd.h>

#include "fuzz_check.h"
#include "zanitcore_testing.h"

namespace zanitdi_fuzz {

class ResourceWatch {
public:
    ResourceWatch() : files_(zcore_files_open()), blocks_(zcore_blocks_in_use()), fd_(LowestFreeFd()) {}

    void ExpectReleased(const char* what) const {
        FUZZ_CHECK(zcore_files_open() == files_, "%s left %ld core file(s) open", what,
                   zcore_files_open() - files_);
        FUZZ_CHECK(zcore_blocks_in_use() == blocks_, "%s left %ld core block(s) allocated", what,
                   zcore_blocks_in_use() - blocks_);
        FUZZ_CHECK(LowestFreeFd() == fd_, "%s left a file descriptor open", what);
    }

private:
    // A descriptor left open by a reader takes the lowest free number, so
    // the next free number moves.
    static int LowestFreeFd() {
        int fd = dup(0);
        if (fd >= 0) close(fd);
        return fd;
    }

    long files_;
    long blocks_;
    int fd_;
};

}  // namespace zanitdi_fuzz

#endif
