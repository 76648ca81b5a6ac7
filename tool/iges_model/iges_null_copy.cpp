// Writing the copy with null entities.
#include "iges_null_copy.h"

#include <algorithm>
#include <string_view>

namespace zanitdi_iges {
namespace {

// The Directory Entry fields of a null entity, as columns of its two
// records; what is not named here stays as it was.
struct FieldText {
    size_t first_column;
    const char* text;
};
constexpr FieldText kNullFirstRecord[] = {
    {1, "       0"},   // field 1: entity type
    {17, "       0"},  // field 3: structure
    {25, "       0"},  // field 4: line font pattern
    {33, "       0"},  // field 5: level
    {41, "       0"},  // field 6: view
    {49, "       0"},  // field 7: transformation matrix
    {57, "       0"},  // field 8: label display associativity
    {65, "00000000"},  // field 9: status (visible, independent, geometry, global top-down)
};
constexpr FieldText kNullSecondRecord[] = {
    {1, "       0"},   // field 11: entity type
    {17, "       0"},  // field 13: colour
    {33, "       0"},  // field 15: form
};

// Passes a file's bytes to a sink front to back, with some records
// replaced: the bytes between them go in pieces straight from the file,
// and the pages of a mapped file are let go behind them.
class CopyWriter {
public:
    CopyWriter(const IgesRecords& records, ByteSink* sink)
        : bytes_(records.bytes()), sink_(sink), release_(records.file()) {}

    // Passes the bytes up to r, then r as edit makes it of its columns.
    template <class Edit>
    void Replace(const Record& r, Edit edit) {
        PassTo(r.offset);
        record_.assign(bytes_.data() + r.offset, r.length);
        edit(&record_);
        sink_->Write(record_);
        cursor_ = r.offset + r.length;
    }

    void Finish() { PassTo(bytes_.size()); }

private:
    static constexpr size_t kPiece = ReleaseBehind::kStep;

    void PassTo(size_t end) {
        while (cursor_ < end) {
            const size_t n = std::min(kPiece, end - cursor_);
            sink_->Write(bytes_.substr(cursor_, n));
            cursor_ += n;
            release_.Touch(cursor_);
        }
    }

    std::string_view bytes_;
    ByteSink* sink_;
    ReleaseBehind release_;
    size_t cursor_ = 0;
    std::string record_;
};

void Overwrite(std::string* record, size_t first_column, std::string_view text) {
    // Records of these sections have at least 72 columns (IgesRecords).
    for (size_t k = 0; k < text.size() && first_column - 1 + k < record->size(); ++k)
        (*record)[first_column - 1 + k] = text[k];
}

template <size_t N>
void OverwriteFields(std::string* record, const FieldText (&fields)[N]) {
    for (const FieldText& f : fields) Overwrite(record, f.first_column, f.text);
}

class StringSink : public ByteSink {
public:
    explicit StringSink(std::string* out) : out_(out) {}
    void Write(std::string_view bytes) override { out_->append(bytes.data(), bytes.size()); }

private:
    std::string* out_;
};

}  // namespace

void WriteWithNullEntities(const IgesDocument& doc, const std::vector<int>& de_numbers, ByteSink* sink) {
    std::vector<size_t> nulled;
    nulled.reserve(de_numbers.size());
    for (int de : de_numbers) {
        const int index = DirectoryIndex(de, doc.directory().size());
        if (index >= 0) nulled.push_back(static_cast<size_t>(index));
    }
    std::sort(nulled.begin(), nulled.end());
    nulled.erase(std::unique(nulled.begin(), nulled.end()), nulled.end());

    // The Directory Entry section comes before the Parameter Data section,
    // and within each the records in the order of the file.
    const RecordRun& d = doc.records().directory();
    const RecordRun& p = doc.records().parameters();
    CopyWriter copy(doc.records(), sink);
    for (size_t index : nulled) {
        copy.Replace(d[2 * index], [](std::string* r) { OverwriteFields(r, kNullFirstRecord); });
        copy.Replace(d[2 * index + 1], [](std::string* r) { OverwriteFields(r, kNullSecondRecord); });
    }
    // An entity that was null already keeps its parameter data.
    std::vector<const DirectoryEntry*> by_data;
    by_data.reserve(nulled.size());
    for (size_t index : nulled)
        if (doc.directory()[index].type != 0) by_data.push_back(&doc.directory()[index]);
    std::sort(by_data.begin(), by_data.end(),
              [](const DirectoryEntry* a, const DirectoryEntry* b) { return a->pd_first < b->pd_first; });
    const std::string first = std::string("0") + doc.param_delim();
    const std::string further(1, doc.param_delim());
    const std::string only = std::string("0") + doc.record_delim();
    const std::string last(1, doc.record_delim());
    for (const DirectoryEntry* e : by_data) {
        // Valid parameter data over every record the entity had: "0", an
        // empty parameter for each further record and the record delimiter
        // on the last, so that a reader that takes the records in order
        // (not by their back pointers) still finds them one entity's data.
        for (int k = 0; k < e->pd_count; ++k) {
            const bool is_last = k + 1 == e->pd_count;
            const std::string& data = k == 0 ? (is_last ? only : first) : (is_last ? last : further);
            copy.Replace(p[static_cast<size_t>(e->pd_first - 1 + k)], [&data](std::string* r) {
                Overwrite(r, 1, std::string(64, ' '));
                Overwrite(r, 1, data);
            });
        }
    }
    copy.Finish();
}

std::string WithNullEntities(const IgesDocument& doc, const std::vector<int>& de_numbers) {
    std::string bytes;
    bytes.reserve(doc.records().bytes().size());
    StringSink sink(&bytes);
    WriteWithNullEntities(doc, de_numbers, &sink);
    return bytes;
}

}  // namespace zanitdi_iges
