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

// The bytes of a file: mapped read-only from the file, or held in memory.
// Move-only; a mapping ends with its owner.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::string bytes) : owned_(std::move(bytes)) {}
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    std::string_view view() const { return map_ ? std::string_view(map_, map_size_) : std::string_view(owned_); }

    // Tells the system that [begin, end) is not needed for now: the pages
    // of a mapping leave memory and are read again from the file when
    // touched. Bytes held in memory stay.
    void Release(size_t begin, size_t end) const;

private:
    friend FileBytes MapFile(const std::string& path);
    std::string owned_;
    const char* map_ = nullptr;
    size_t map_size_ = 0;
};

// Lets go of the pages of a mapped file well behind the furthest place a
// pass has read, in steps; what lies behind is read again from the file
// when touched.
class ReleaseBehind {
public:
    static constexpr size_t kStep = size_t{4} << 20;
    explicit ReleaseBehind(const FileBytes& file) : file_(file) {}
    // A new pass from the front: what it reads is released behind it too.
    void Restart() { furthest_ = released_ = 0; }
    void Touch(size_t offset) {
        if (offset <= furthest_) return;
        furthest_ = offset;
        if (furthest_ >= released_ + 2 * kStep) {
            file_.Release(released_, furthest_ - kStep);
            released_ = furthest_ - kStep;
        }
    }

private:
    const FileBytes& file_;
    size_t furthest_ = 0;
    size_t released_ = 0;
};

// The bytes of the file at path: a regular file is mapped, so that only
// what is read comes into memory; anything else is read to its end.
// Throws IgesError when the file cannot be opened or read.
FileBytes MapFile(const std::string& path);

// Room for n elements in *v, taken at once. The memory is not offered
// for huge pages: where the system compacts memory to grant them, a fresh
// process's first touches stall on it (doc/deldup.md).
template <class T>
void ReserveLarge(std::vector<T>* v, size_t n) {
    v->reserve(n);
}

// Reads a whole file into memory; throws IgesError when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// The records of one section, held as a first offset, a stride and a
// length while they are evenly spaced and equally long (as in a file of
// 80-column lines with one kind of line end), one by one from the first
// record that is not.
class RecordRun {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Record operator[](size_t i) const {
        return regular_ ? Record{first_ + i * stride_, length_} : irregular_[i];
    }
    size_t offset(size_t i) const { return regular_ ? first_ + i * stride_ : irregular_[i].offset; }
    void Add(size_t offset, size_t length);
    // Room for this many records, should they come one by one.
    void Expect(size_t count) { expected_ = count; }

private:
    size_t count_ = 0;
    size_t first_ = 0;
    size_t stride_ = 0;
    size_t length_ = 0;
    size_t expected_ = 0;
    bool regular_ = true;
    std::vector<Record> irregular_;
};

// A file's records by section, checked in one pass over the bytes. Records
// may end in LF, CR LF, CR CR LF or CR, or follow one another without line
// ends. Every record has a section letter in column 73, so the fields of
// Directory Entry and Parameter Data records can be read (and rewritten)
// in place. The Start section is checked and counted, not kept; of the
// Global section only where its records are.
class IgesRecords {
public:
    // Throws IgesError at the first record that is not fixed-format IGES
    // (no or an unknown section letter, a section out of order, a line
    // longer than 80 columns, a compressed or binary file), without looking
    // at what follows it; and when a section is missing, the Directory
    // Entry count is odd, or the Terminate record's Directory Entry or
    // Parameter Data count differs from the section (truncation).
    explicit IgesRecords(FileBytes bytes);
    explicit IgesRecords(std::string bytes) : IgesRecords(FileBytes(std::move(bytes))) {}

    std::string_view bytes() const { return bytes_.view(); }
    const FileBytes& file() const { return bytes_; }
    const RecordRun& global() const { return global_; }
    const RecordRun& directory() const { return directory_; }
    const RecordRun& parameters() const { return parameters_; }

    // Columns [first, first + count) of a record (1-based first column),
    // cut short where the record is shorter.
    std::string_view Columns(const Record& r, size_t first, size_t count) const;

private:
    void Split();
    void Take(size_t offset, size_t length);

    FileBytes bytes_;
    size_t records_ = 0;
    int rank_ = 0;
    size_t released_ = 0;
    RecordRun global_, directory_, parameters_;
    Record terminate_;
    bool have_terminate_ = false;
};

}  // namespace zanitdi_iges

#endif
