#include "input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "fuzz_check.h"

namespace zanitdi_fuzz {
namespace {

class ProcessTempDir {
public:
    ProcessTempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zanitdi-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(&tmpl[0]) != nullptr, "cannot create a temporary directory");
        dir_ = tmpl;
        file_ = dir_ + "/input";
    }
    ~ProcessTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& file() const { return file_; }

private:
    std::string dir_;
    std::string file_;
};

}  // namespace

const std::string& WriteInputFile(const uint8_t* data, size_t size) {
    static ProcessTempDir dir;
    int fd = open(dir.file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "cannot write %s", dir.file().c_str());
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "short write to %s", dir.file().c_str());
        done += static_cast<size_t>(n);
    }
    close(fd);
    return dir.file();
}

}  // namespace zanitdi_fuzz
