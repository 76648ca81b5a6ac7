// What a zanitdi dedup run found, as text or as one JSON document.
#ifndef ZANITDI_TOOL_DEDUP_REPORT_H
#define ZANITDI_TOOL_DEDUP_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "iges_model_loader.h"

namespace zanitdi_tool {

// What a removed entity duplicated: the entity of the pair that stays.
struct Duplicate {
    int survivor_de = 0;        // 0: not known
    double distance = 0.0;      // the largest distance between the pair's geometry found
    bool across_types = false;  // the pair's IGES types differ
};

// An entity made null with a removed one: it was part of the removed
// entity's geometry (a constituent, a base surface, a boundary) and
// nothing else pointed at it.
struct NulledSubordinate {
    int de = 0;
    int type = 0;
    int form = 0;
    int level = 0;
    int subordinate_of = 0;  // the DE number of the removed entity it belonged to
};

struct DedupRun {
    std::string path;
    std::string output;  // empty: no copy written
    zanitdi_iges::LoadResult load;
    std::vector<zanitdi_iges::LoadedEntity> removed;  // in DE order
    std::vector<Duplicate> duplicates;                // one per removed entity, same order
    std::vector<NulledSubordinate> subordinates;      // in DE order
    double load_seconds = 0.0;
    double dedup_seconds = 0.0;
    double write_seconds = 0.0;
    double total_seconds = 0.0;
};

// Counts by class list: 0 points, 1 curves, 2 surfaces.
void CountByList(const std::vector<zanitdi_iges::LoadedEntity>& entities, int counts[3]);

// "1 point", "2 points"; the counts of the three class lists so.
std::string Plural(long long n, const std::string& word);
std::string Counts(const int counts[3]);

void PrintText(const DedupRun& run, bool list, std::ostream& out);
void PrintJson(const DedupRun& run, std::ostream& out);

}  // namespace zanitdi_tool

#endif
