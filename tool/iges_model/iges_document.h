// An IGES file read for the loader: its records, its Directory Entry
// section, the Global values the loader uses, and each entity's
// parameters on request.
#ifndef ZANITDI_IGES_DOCUMENT_H
#define ZANITDI_IGES_DOCUMENT_H

#include <string>
#include <string_view>
#include <vector>

#include "iges_directory.h"
#include "iges_records.h"
#include "iges_tokens.h"

namespace zanitdi_iges {

// The parameters of one entity. Strings point into this object, which is
// therefore neither copied nor moved.
struct ParameterData {
    ParameterData() = default;
    ParameterData(const ParameterData&) = delete;
    ParameterData& operator=(const ParameterData&) = delete;

    std::string joined;          // columns 1-64 of several records
    std::vector<Token> tokens;   // tokens[0] is the entity type
};

class IgesDocument {
public:
    // Throws IgesError when the sections, the Global section's delimiters
    // or the Directory Entry section are malformed.
    explicit IgesDocument(std::string bytes);

    const IgesRecords& records() const { return records_; }
    const std::vector<DirectoryEntry>& directory() const { return directory_; }
    char param_delim() const { return param_delim_; }
    char record_delim() const { return record_delim_; }
    // Global parameter 19, the minimum user-intended resolution; 0 when
    // the file leaves it empty.
    double resolution() const { return resolution_; }

    // Reads the parameters of the entity at a directory index. Throws
    // IgesError (with its DE number) when they are malformed or do not
    // begin with the entity's type.
    void Parameters(size_t index, ParameterData* out) const;

private:
    IgesRecords records_;
    std::vector<DirectoryEntry> directory_;
    char param_delim_ = ',';
    char record_delim_ = ';';
    double resolution_ = 0.0;
};

}  // namespace zanitdi_iges

#endif
