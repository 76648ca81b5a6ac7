// The tool's IGES model loader under arbitrary bytes, and the whole
// dedup command's path behind it: parse, load into the model database,
// remove duplicates, write the copy with the removed entities made null.
// Malformed data may only end in IgesError (or bad_alloc, which the tool
// reports as well); what loads must be in the model, di_deldup must give
// back its blocks and lists, and the null copy must keep the file's size
// and parse again with those entities null.
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "iges_document.h"
#include "iges_error.h"
#include "iges_model_loader.h"
#include "iges_null_copy.h"
#include "zanitcore_model.h"
#include "zanitcore_testing.h"
#include "zanitdi.h"

namespace {

using zanitdi_iges::IgesDocument;
using zanitdi_iges::IgesError;

void LoadDedupAndCopy(const std::string& bytes) {
    IgesDocument doc(bytes);
    zanitdi_iges::LoadOptions options;
    const zanitdi_iges::LoadResult load = zanitdi_iges::LoadIgesModel(doc, options);
    FUZZ_CHECK(static_cast<int>(load.entities.size()) == zmdb_last_id(), "%zu entities loaded, the model has %d",
               load.entities.size(), zmdb_last_id());
    int by_class = 0;
    for (int n : load.by_class) by_class += n;
    FUZZ_CHECK(by_class == static_cast<int>(load.entities.size()), "class counts do not add up");

    const long blocks = zcore_blocks_in_use();
    di_deldup();
    FUZZ_CHECK(zcore_blocks_in_use() == blocks, "di_deldup left blocks allocated");
    FUZZ_CHECK(zcore_lists_in_use() == 0, "di_deldup left lists");

    std::vector<int> removed;
    for (const zanitdi_iges::LoadedEntity& e : load.entities)
        if (!zmdb_is_live(e.model_id)) removed.push_back(e.de_number);
    const std::string copy = zanitdi_iges::WithNullEntities(doc, removed);
    FUZZ_CHECK(copy.size() == bytes.size(), "the null copy has %zu bytes, the file %zu", copy.size(),
               bytes.size());
    IgesDocument again(copy);
    const std::set<int> made_null(removed.begin(), removed.end());
    for (const zanitdi_iges::DirectoryEntry& d : again.directory())
        if (made_null.count(d.de_number)) FUZZ_CHECK(d.type == 0, "DE %d is not null in the copy", d.de_number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        LoadDedupAndCopy(bytes);
    } catch (const IgesError&) {
    } catch (const std::bad_alloc&) {
    }
    zmdb_clear();
    return 0;
}
