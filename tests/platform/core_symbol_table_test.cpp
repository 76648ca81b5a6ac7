// The dynamic symbol table of the stand-in libZanItCore.so holds its C
// interface and nothing else: the operations of the library's core door
// and the model-building functions, no C++ symbol (none of the core's
// internals, no test state, no standard-library instantiation).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "dynamic_symbols.h"

namespace {

// src/core/core_services.h.
const std::set<std::string> kDoor = {
    "set_args",     "fileexist",  "fileopen",     "file_readline", "fileclose",
    "DM_ALLOC",     "DM_REALLOC", "DM_FREE",      "dbll_create",   "dbll_set_current",
    "dbll_append",  "dbll_clear", "dbll_destroy", "srfddg",        "lastid",
    "entsta",       "egclty",     "eattc",        "eopen",         "uget",
    "db_att_get_n", "evism",      "distd",        "edelet",        "CompCurve",
    "CompSurface",
};

TEST(CoreSymbolTable, ExportsItsCInterfaceOnly) {
    const std::map<std::string, symbols_test::Symbol> table = symbols_test::DynamicSymbols(ZANITCORE_LIBRARY);
    ASSERT_FALSE(table.empty()) << "nm found no symbols in " << ZANITCORE_LIBRARY;
    std::set<std::string> symbols, not_functions;
    for (const auto& entry : table) {
        symbols.insert(entry.first);
        if (entry.second.type != 'T') not_functions.insert(entry.first);
    }
    for (const std::string& name : symbols) {
        const bool model = name.rfind("zmdb_", 0) == 0;
        EXPECT_TRUE(kDoor.count(name) || model) << "unexpected export " << name;
        EXPECT_NE(name.rfind("_Z", 0), 0u) << "a C++ symbol is exported: " << name;
    }
    for (const std::string& name : kDoor) EXPECT_EQ(symbols.count(name), 1u) << name << " is not exported";
    for (const char* name : {"zmdb_clear", "zmdb_add_bspline_curve", "zmdb_coincide", "zmdb_group_heads"})
        EXPECT_EQ(symbols.count(name), 1u) << name << " is not exported";
    EXPECT_TRUE(not_functions.empty()) << "a variable is exported: " << *not_functions.begin();
}

}  // namespace
