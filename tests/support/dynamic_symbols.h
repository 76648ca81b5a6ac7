// The defined symbols of a shared library's dynamic symbol table, as nm
// lists them: what the symbol-table tests of the library and of the core
// stand-in check.
#ifndef ZANITDI_TESTS_DYNAMIC_SYMBOLS_H
#define ZANITDI_TESTS_DYNAMIC_SYMBOLS_H

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace symbols_test {

struct Symbol {
    char type;         // nm's letter: T for a function in the text section
    std::string name;  // demangled
};

inline std::string Demangle(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : name;
}

// By mangled name; empty when nm cannot be run.
inline std::map<std::string, Symbol> DynamicSymbols(const std::string& library) {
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

}  // namespace symbols_test

#endif
