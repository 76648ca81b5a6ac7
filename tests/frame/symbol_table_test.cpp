// The dynamic symbol table of libZanItDi.so holds the library's interface
// and nothing else: a host binds the plain functions by their plain names
// and the CItDiUtils members and the two CZanString members the library
// defines by their C++ names.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "dynamic_symbols.h"

namespace {

using symbols_test::DynamicSymbols;
using symbols_test::Symbol;

const std::set<std::string> kPlainFunctions = {"get_igs_hdr", "get_vda_hdr", "get_pfm_hdr", "di_deldup"};
const std::set<std::string> kMethods = {
    "CItDiUtils::GetIgesHeader(CZanString, igs_hdr*)",
    "CItDiUtils::GetVdaHeader(CZanString, vda_hdr*)",
    "CItDiUtils::GetPfmHeader(CZanString, pfm_hdr*)",
    "CItDiUtils::GetSatHeader(CZanString, sat_hdr*)",
    "CItDiUtils::StDelDupEntities()",
    "CItDiUtils::operator=(CItDiUtils const&)",
    "CZanString::CZanString(unsigned int, bool)",
    "CZanString::GetMultiByte() const",
};

bool IsMember(const std::string& mangled) {
    for (const char* prefix : {"_ZN10CItDiUtils", "_ZN10CZanString", "_ZNK10CZanString"})
        if (mangled.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(SymbolTable, ExportsExactlyTheInterface) {
    std::map<std::string, Symbol> symbols = DynamicSymbols(ZANITDI_LIBRARY);
    ASSERT_FALSE(symbols.empty()) << "nm found no symbols in " << ZANITDI_LIBRARY;

    std::set<std::string> exported;
    for (const auto& entry : symbols) {
        const std::string& mangled = entry.first;
        const Symbol& symbol = entry.second;
        exported.insert(symbol.name);
        bool plain = kPlainFunctions.count(mangled) != 0;
        bool method = kMethods.count(symbol.name) != 0 && IsMember(mangled);
        // get_sat_hdr, the platform stand-in and the frame's internals
        // all land here when they leak.
        EXPECT_TRUE(plain || method) << "unexpected export " << mangled << " (" << symbol.name << ")";
        EXPECT_EQ(symbol.type, 'T') << symbol.name << " is not a function of the library";
    }
    for (const auto& name : kPlainFunctions)
        EXPECT_EQ(symbols.count(name), 1u) << name << " is not exported under its plain name";
    for (const auto& name : kMethods) EXPECT_EQ(exported.count(name), 1u) << name << " is not exported";
}

}  // namespace
