// Splitting an IGES file into records and sections, in one pass.
#include "iges_records.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "iges_error.h"

namespace zanitdi_iges {
namespace {

constexpr size_t kRecordWidth = 80;
constexpr size_t kSectionColumn = 73;
// The pages of a long Start or Global section are let go behind the pass
// in steps of this size.
constexpr size_t kReleaseStep = size_t{4} << 20;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// True when any of the 80 bytes at p is a line end. Written without an
// early exit, and in bytes, so that the compiler can test many bytes at
// once.
bool HasLineEnd80(const char* p) {
    unsigned char found = 0;
    for (size_t i = 0; i < kRecordWidth; ++i)
        found |= static_cast<unsigned char>((p[i] == '\n') | (p[i] == '\r'));
    return found != 0;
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

bool IsSectionLetter(char c) { return SectionRank(c) >= 0 || c == 'B' || c == 'C'; }

std::string Shown(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string(1, c);
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", u);
    return buf;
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

std::string Errno() { return std::strerror(errno); }

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

FileBytes::FileBytes(FileBytes&& other) noexcept
    : owned_(std::move(other.owned_)), map_(other.map_), map_size_(other.map_size_) {
    other.map_ = nullptr;
    other.map_size_ = 0;
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        if (map_) munmap(const_cast<char*>(map_), map_size_);
        owned_ = std::move(other.owned_);
        map_ = other.map_;
        map_size_ = other.map_size_;
        other.map_ = nullptr;
        other.map_size_ = 0;
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (map_) munmap(const_cast<char*>(map_), map_size_);
}

void FileBytes::Release(size_t begin, size_t end) const {
    if (!map_) return;
    const size_t page = PageSize();
    begin = (begin + page - 1) / page * page;
    end = std::min(end, map_size_) / page * page;
    if (end > begin) madvise(const_cast<char*>(map_) + begin, end - begin, MADV_DONTNEED);
}

FileBytes MapFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IgesError(0, "cannot open: " + Errno());
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const size_t size = static_cast<size_t>(st.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            close(fd);
            FileBytes bytes;
            bytes.map_ = static_cast<const char*>(map);
            bytes.map_size_ = size;
            return bytes;
        }
    }
    // Not a regular file, or one that cannot be mapped: read it to its end.
    std::string all;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string reason = Errno();
            close(fd);
            throw IgesError(0, "cannot read the file: " + reason);
        }
        if (n == 0) break;
        all.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return FileBytes(std::move(all));
}

std::string ReadWholeFile(const std::string& path) {
    FileBytes bytes = MapFile(path);
    return std::string(bytes.view());
}

void RecordRun::Add(size_t offset, size_t length) {
    if (regular_) {
        if (count_ == 0) {
            first_ = offset;
            length_ = length;
        } else if (count_ == 1 && length == length_) {
            stride_ = offset - first_;
        } else if (length != length_ || offset != first_ + count_ * stride_) {
            irregular_.reserve(std::max(expected_, count_ * 2));
            for (size_t i = 0; i < count_; ++i) irregular_.push_back({first_ + i * stride_, length_});
            regular_ = false;
        }
    }
    if (!regular_) irregular_.push_back({offset, length});
    ++count_;
}

IgesRecords::IgesRecords(FileBytes bytes) : bytes_(std::move(bytes)) {
    Split();
    if (global_.empty()) throw IgesError(0, "not an IGES file: no Global section");
    if (!have_terminate_) throw IgesError(0, "no Terminate section: the file is truncated");
    if (directory_.size() % 2 != 0)
        throw IgesError(0, "the Directory Entry section is truncated (odd record count " +
                               std::to_string(directory_.size()) + ")");

    // Only the counts of the sections read here are held against the
    // file: writers are known to miscount their Start and Global records.
    const char letters[2] = {'D', 'P'};
    const RecordRun* counted[2] = {&directory_, &parameters_};
    const char* names[2] = {"Directory Entry", "Parameter Data"};
    for (int k = 0; k < 2; ++k) {
        size_t count = 0;
        if (!ReadTerminateCount(Columns(terminate_, 17 + 8 * static_cast<size_t>(k), 8), letters[k], &count))
            throw IgesError(0, "the Terminate record cannot be read");
        if (count != counted[k]->size())
            throw IgesError(0, std::string("the ") + names[k] + " section has " +
                                   std::to_string(counted[k]->size()) + " records, the Terminate record says " +
                                   std::to_string(count) + " (truncated or damaged file)");
    }
}

// Records end at line ends when the file has them. A line of more than
// 80 columns is taken as 80-column records written without line ends; it
// must then be whole records, the first of which has a section letter,
// or it is a line too long. Each record is checked as it is split off, so
// a file fails at its first bad record and nothing behind it is read.
void IgesRecords::Split() {
    const std::string_view view = bytes_.view();
    const char* data = view.data();
    const size_t size = view.size();
    size_t pos = 0;
    bool blocked = false;  // inside a line of records without line ends
    size_t line_record = 0;
    while (pos < size) {
        if (IsLineEnd(data[pos])) {
            ++pos;
            blocked = false;
            continue;
        }
        size_t n;
        if (pos + kRecordWidth < size && IsLineEnd(data[pos + kRecordWidth]) && !HasLineEnd80(data + pos)) {
            n = kRecordWidth;
        } else {
            const size_t limit = std::min(size, pos + kRecordWidth + 1);
            size_t end = pos;
            while (end < limit && !IsLineEnd(data[end])) ++end;
            n = end - pos;
        }
        if (n <= kRecordWidth) {
            if (blocked && n != kRecordWidth)
                throw IgesError(0, "line " + std::to_string(line_record) + " is longer than " +
                                       std::to_string(kRecordWidth) + " columns");
            Take(pos, n);
            pos += n;
            blocked = false;
            continue;
        }
        if (!blocked) {
            line_record = records_ + 1;
            if (!IsSectionLetter(data[pos + kSectionColumn - 1]))
                throw IgesError(0, "line " + std::to_string(line_record) + " is longer than " +
                                       std::to_string(kRecordWidth) + " columns");
            blocked = true;
        }
        Take(pos, kRecordWidth);
        pos += kRecordWidth;
    }
}

void IgesRecords::Take(size_t offset, size_t length) {
    const std::string_view view = bytes_.view();
    ++records_;
    if (length < kSectionColumn)
        throw IgesError(0, "record " + std::to_string(records_) +
                               " has no section letter in column 73 (not a fixed-format IGES file)");
    const char letter = view[offset + kSectionColumn - 1];
    const int rank = SectionRank(letter);
    if (rank < 0) {
        if (letter == 'B' || letter == 'C') throw IgesError(0, "binary or compressed IGES is not supported");
        throw IgesError(0, "record " + std::to_string(records_) + " has the unknown section letter '" +
                               Shown(letter) + "' in column 73 (not a fixed-format IGES file)");
    }
    if (rank < rank_)
        throw IgesError(0, "record " + std::to_string(records_) + " (section " + std::string(1, letter) +
                               ") is out of section order");
    if (rank <= 1 && offset >= released_ + kReleaseStep) {
        // Of the Start and Global sections only the beginning is read
        // again: a long one need not stay in memory behind the pass.
        bytes_.Release(released_, offset);
        released_ = offset;
    }
    if (rank != rank_) {
        // The rest of the file, if its records are like this one's.
        const size_t expected = (view.size() - offset) / (length + 1) + 1;
        if (rank == 2) directory_.Expect(expected);
        if (rank == 3) parameters_.Expect(expected);
    }
    rank_ = rank;
    switch (rank) {
        case 1: global_.Add(offset, length); break;
        case 2: directory_.Add(offset, length); break;
        case 3: parameters_.Add(offset, length); break;
        case 4:
            if (!have_terminate_) terminate_ = {offset, length};
            have_terminate_ = true;
            break;
        default: break;
    }
}

std::string_view IgesRecords::Columns(const Record& r, size_t first, size_t count) const {
    if (first < 1 || first > r.length) return {};
    size_t begin = first - 1;
    size_t n = std::min(count, r.length - begin);
    return bytes().substr(r.offset + begin, n);
}

}  // namespace zanitdi_iges
