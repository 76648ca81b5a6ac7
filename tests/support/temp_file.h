// Test support: files in a per-test temporary directory.
#ifndef ZANITDI_TESTS_TEMP_FILE_H
#define ZANITDI_TESTS_TEMP_FILE_H

#include <filesystem>
#include <fstream>
#include <string>

namespace zanitdi_test {

// A temporary directory that is removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zanitdi-XXXXXX").string();
        path_ = mkdtemp(&tmpl[0]);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes bytes to a file named name in the directory; returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path p = path_ / name;
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace zanitdi_test

#endif
