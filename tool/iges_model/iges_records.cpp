// Splitting an IGES file into records and sections.
#include "iges_records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "iges_error.h"

namespace zanitdi_iges {
namespace {

constexpr size_t kRecordWidth = 80;
constexpr size_t kSectionColumn = 73;
// Directory Entry fields and Parameter Data (with its back pointer) end
// in column 72.
constexpr size_t kFieldColumns = 72;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Splits bytes into records: at line ends when the file has any, else in
// 80-byte blocks. A line of several whole 80-column blocks (a file whose
// records were written without line ends but closed by one) is split too;
// empty lines are skipped.
std::vector<Record> SplitRecords(const std::string& bytes) {
    std::vector<Record> records;
    const size_t size = bytes.size();
    records.reserve(size / (kRecordWidth + 1) + 1);
    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && !IsLineEnd(bytes[end])) ++end;
        size_t length = end - pos;
        if (length > kRecordWidth && length % kRecordWidth == 0) {
            for (size_t k = 0; k < length; k += kRecordWidth) records.push_back({pos + k, kRecordWidth});
        } else if (length > kRecordWidth) {
            throw IgesError(0, "line " + std::to_string(records.size() + 1) + " is longer than " +
                                   std::to_string(kRecordWidth) + " columns");
        } else if (length > 0) {
            records.push_back({pos, length});
        }
        pos = end;
        while (pos < size && IsLineEnd(bytes[pos])) ++pos;
    }
    return records;
}

int SectionRank(char letter) {
    switch (letter) {
        case 'S': return 0;
        case 'G': return 1;
        case 'D': return 2;
        case 'P': return 3;
        case 'T': return 4;
        default: return -1;
    }
}

// A Terminate count: the section letter and a 7-digit number.
bool ReadTerminateCount(std::string_view field, char letter, size_t* count) {
    if (field.size() != 8 || field[0] != letter) return false;
    size_t value = 0;
    bool digits = false;
    for (size_t i = 1; i < 8; ++i) {
        char c = field[i];
        if (c == ' ' && !digits) continue;
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<size_t>(c - '0');
        digits = true;
    }
    *count = value;
    return digits;
}

}  // namespace

IgesRecords::IgesRecords(std::string bytes) : bytes_(std::move(bytes)) {
    const std::vector<Record> records = SplitRecords(bytes_);
    std::vector<Record>* sections[5] = {&start_, &global_, &directory_, &parameters_, &terminate_};
    int rank = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const std::string where = "record " + std::to_string(i + 1);
        if (r.length < kSectionColumn)
            throw IgesError(0, where + " has no section letter in column 73 (not a fixed-format IGES file)");
        char letter = bytes_[r.offset + kSectionColumn - 1];
        if (letter == 'B' || letter == 'C')
            throw IgesError(0, "binary or compressed IGES is not supported");
        int this_rank = SectionRank(letter);
        if (this_rank < 0)
            throw IgesError(0, where + " has the unknown section letter '" + std::string(1, letter) +
                                   "' in column 73 (not a fixed-format IGES file)");
        if (this_rank < rank)
            throw IgesError(0, where + " (section " + std::string(1, letter) + ") is out of section order");
        rank = this_rank;
        sections[rank]->push_back(r);
    }
    if (global_.empty()) throw IgesError(0, "not an IGES file: no Global section");
    if (terminate_.empty())
        throw IgesError(0, "no Terminate section: the file is truncated");
    if (directory_.size() % 2 != 0)
        throw IgesError(0, "the Directory Entry section is truncated (odd record count " +
                               std::to_string(directory_.size()) + ")");
    for (const std::vector<Record>* s : {&directory_, &parameters_})
        for (const Record& r : *s)
            if (r.length < kFieldColumns)
                throw IgesError(0, "a Directory Entry or Parameter Data record is shorter than 72 columns");

    // Only the counts of the sections read here are held against the
    // file: writers are known to miscount their Global records.
    const Record& t = terminate_.front();
    const char letters[4] = {'S', 'G', 'D', 'P'};
    const std::vector<Record>* counted[4] = {&start_, &global_, &directory_, &parameters_};
    const char* names[4] = {"Start", "Global", "Directory Entry", "Parameter Data"};
    for (int k = 2; k < 4; ++k) {
        size_t count = 0;
        if (!ReadTerminateCount(Columns(t, 1 + 8 * static_cast<size_t>(k), 8), letters[k], &count))
            throw IgesError(0, "the Terminate record cannot be read");
        if (count != counted[k]->size())
            throw IgesError(0, std::string("the ") + names[k] + " section has " +
                                   std::to_string(counted[k]->size()) + " records, the Terminate record says " +
                                   std::to_string(count) + " (truncated or damaged file)");
    }
}

std::string_view IgesRecords::Columns(const Record& r, size_t first, size_t count) const {
    if (first < 1 || first > r.length) return {};
    size_t begin = first - 1;
    size_t n = std::min(count, r.length - begin);
    return std::string_view(bytes_).substr(r.offset + begin, n);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IgesError(0, std::string("cannot open: ") + std::strerror(errno));
    std::string bytes;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size > 0) {
        bytes.resize(static_cast<size_t>(size));
        in.seekg(0, std::ios::beg);
        in.read(&bytes[0], size);
        if (!in) throw IgesError(0, "cannot read the file");
    } else {
        // A stream without a known size (a pipe): read it to its end.
        in.clear();
        in.seekg(0, std::ios::beg);
        std::ostringstream all;
        all << in.rdbuf();
        bytes = all.str();
    }
    return bytes;
}

}  // namespace zanitdi_iges
