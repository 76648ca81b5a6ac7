// The fixed 80-column records of an IGES file, split into its sections.
#ifndef ZANITDI_IGES_RECORDS_H
#define ZANITDI_IGES_RECORDS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zanitdi_iges {

// One record: where its text starts in the file and how many of its (at
// most 80) columns the file holds; line ends are not part of it.
struct Record {
    size_t offset = 0;
    size_t length = 0;
};

// The whole file in memory and its records by section. Records may end in
// LF, CR LF, CR CR LF or CR, or follow one another without line ends.
// Every record of the Directory Entry and Parameter Data sections has at
// least 72 columns, so their fields can be read (and rewritten) in place.
class IgesRecords {
public:
    // Throws IgesError when the bytes are not a well-formed fixed-format
    // IGES file: unknown or out-of-order section letters, a compressed or
    // binary file, a missing section, an odd Directory Entry count, or a
    // Terminate record whose Directory Entry or Parameter Data counts differ
    // from the sections (truncation).
    explicit IgesRecords(std::string bytes);

    const std::string& bytes() const { return bytes_; }
    const std::vector<Record>& global() const { return global_; }
    const std::vector<Record>& directory() const { return directory_; }
    const std::vector<Record>& parameters() const { return parameters_; }

    // Columns [first, first + count) of a record (1-based first column),
    // cut short where the record is shorter.
    std::string_view Columns(const Record& r, size_t first, size_t count) const;

private:
    std::string bytes_;
    std::vector<Record> start_, global_, directory_, parameters_, terminate_;
};

// Reads a whole file; throws IgesError when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace zanitdi_iges

#endif
