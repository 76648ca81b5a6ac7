// Reading the Directory Entry section.
#include "iges_directory.h"

#include <algorithm>
#include <string>

#include "iges_error.h"

namespace zanitdi_iges {
namespace {

// An 8-column integer field: blanks (0), or an optionally signed number
// with blanks around it.
bool ParseField(std::string_view field, int* value) {
    size_t i = 0, n = field.size();
    while (i < n && field[i] == ' ') ++i;
    while (n > i && field[n - 1] == ' ') --n;
    if (i == n) {
        *value = 0;
        return true;
    }
    bool negative = false;
    if (field[i] == '+' || field[i] == '-') negative = field[i++] == '-';
    if (i == n) return false;
    int v = 0;
    for (; i < n; ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        v = v * 10 + (field[i] - '0');  // at most 8 digits: no overflow
    }
    *value = negative ? -v : v;
    return true;
}

// Field 9 is four 2-digit numbers; blanks count as 0.
bool ParseStatus(std::string_view field, int out[4]) {
    for (int k = 0; k < 4; ++k) {
        int v = 0;
        for (int d = 0; d < 2; ++d) {
            char c = field[static_cast<size_t>(2 * k + d)];
            if (c == ' ') c = '0';
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out[k] = v;
    }
    return true;
}

// The back pointer of a Parameter Data record (columns 66-72), or -1.
int BackPointer(const IgesRecords& records, const Record& r) {
    int value = 0;
    return ParseField(records.Columns(r, 65, 8), &value) ? value : -1;
}

// How many Parameter Data records belong to the entity. The count field
// is taken when every record it covers points back at the entity; some
// writers fill that field with something else, and then the records that
// point back at the entity from the first one on are its parameter data.
// Without either, a count that stays inside the section is believed.
int ParameterSpan(const IgesRecords& records, const DirectoryEntry& e) {
    const std::vector<Record>& p = records.parameters();
    const long long total = static_cast<long long>(p.size());
    const long long first = e.pd_first;
    if (first < 1 || first > total)
        throw IgesError(e.de_number, "its parameter data record " + std::to_string(first) +
                                         " lies outside the Parameter Data section (" + std::to_string(total) +
                                         " records)");
    const bool count_fits = e.pd_count >= 1 && e.pd_count <= total - first + 1;
    auto points_back = [&](long long k) {
        return BackPointer(records, p[static_cast<size_t>(k - 1)]) == e.de_number;
    };
    if (count_fits) {
        bool all = true;
        for (long long k = first; all && k < first + e.pd_count; ++k) all = points_back(k);
        if (all) return e.pd_count;
    }
    if (points_back(first)) {
        long long k = first;
        while (k + 1 <= total && points_back(k + 1)) ++k;
        return static_cast<int>(k - first + 1);
    }
    if (count_fits) return e.pd_count;
    throw IgesError(e.de_number, "parameter data records " + std::to_string(first) + " to " +
                                     std::to_string(first + e.pd_count - 1) +
                                     " lie outside the Parameter Data section (" + std::to_string(total) +
                                     " records)");
}

}  // namespace

std::vector<DirectoryEntry> ReadDirectory(const IgesRecords& records) {
    const std::vector<Record>& d = records.directory();
    const size_t count = d.size() / 2;
    std::vector<DirectoryEntry> entries(count);
    for (size_t k = 0; k < count; ++k) {
        DirectoryEntry& e = entries[k];
        e.de_number = static_cast<int>(2 * k + 1);
        const Record& first = d[2 * k];
        const Record& second = d[2 * k + 1];
        auto field = [&](int number) {
            const Record& r = number <= 9 ? first : second;
            size_t column = 1 + 8 * static_cast<size_t>((number - 1) % 10);
            return records.Columns(r, column, 8);
        };
        struct {
            int number;
            int* value;
        } const fields[] = {{1, &e.type},          {2, &e.pd_first},     {3, &e.structure},
                            {4, &e.line_font},     {5, &e.level},        {6, &e.view},
                            {7, &e.transform},     {8, &e.label_display}, {12, &e.line_weight},
                            {13, &e.color},        {14, &e.pd_count},    {15, &e.form}};
        for (const auto& f : fields) {
            if (!ParseField(field(f.number), f.value))
                throw IgesError(e.de_number, "Directory Entry field " + std::to_string(f.number) + " ('" +
                                                 std::string(field(f.number)) + "') is not a number");
        }
        int status[4];
        if (!ParseStatus(field(9), status))
            throw IgesError(e.de_number, "the status number ('" + std::string(field(9)) + "') is not 8 digits");
        e.blank_status = status[0];
        e.subordinate = status[1];
        e.entity_use = status[2];
        e.hierarchy = status[3];
        int second_type = 0;
        if (!ParseField(field(11), &second_type) || second_type != e.type)
            throw IgesError(e.de_number, "the two Directory Entry records disagree on the entity type");
        if (e.type == 0) continue;  // a null entity may have no parameter data
        e.pd_count = ParameterSpan(records, e);
    }
    // Each entity owns its parameter data records: a rewrite of one entity
    // must not touch another.
    std::vector<size_t> order;
    order.reserve(count);
    for (size_t k = 0; k < count; ++k)
        if (entries[k].type != 0) order.push_back(k);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries[a].pd_first < entries[b].pd_first; });
    for (size_t i = 1; i < order.size(); ++i) {
        const DirectoryEntry& prev = entries[order[i - 1]];
        const DirectoryEntry& cur = entries[order[i]];
        if (cur.pd_first < prev.pd_first + prev.pd_count)
            throw IgesError(cur.de_number, "its parameter data overlaps that of DE " +
                                               std::to_string(prev.de_number));
    }
    return entries;
}

}  // namespace zanitdi_iges
