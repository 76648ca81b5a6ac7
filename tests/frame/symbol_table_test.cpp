// The dynamic symbol table of libZanItDi.so holds the library's interface
// and nothing else: a host binds the plain functions by their plain names
// and the CItDiUtils members and the two CZanString members the library
// defines by their C++ names.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Symbol {
    char type;         // nm's letter: T for a function in the text section
    std::string name;  // demangled
};

std::string Demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

// The defined symbols of the dynamic symbol table, by mangled name.
std::map<std::string, Symbol> DynamicSymbols(const std::string& library) {
    std::map<std::string, Symbol> symbols;
    std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        // nm prints a version suffix (name@@VERSION) when there is one.
        name = name.substr(0, name.find('@'));
        symbols[name] = Symbol{type[0], Demangle(name)};
    }
    pclose(pipe);
    return symbols;
}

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
