// The fuzz input as a file: every input is written to the same file in a
// temporary directory of this process's own, so that the readers, which
// take paths, see it as a host's file. The directory goes at exit.
#ifndef ZANITDI_FUZZ_INPUT_FILE_H
#define ZANITDI_FUZZ_INPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zanitdi_fuzz {

// Replaces the file's contents with data[0..size) and returns its path.
const std::string& WriteInputFile(const uint8_t* data, size_t size);

}  // namespace zanitdi_fuzz

#endif
