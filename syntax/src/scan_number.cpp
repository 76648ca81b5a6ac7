#include "syntax/scan_number.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zanitdi {

bool ScanInt(const char* text, int* value, const char** end) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (magnitude <= limit) magnitude = magnitude * 10 + (*p - '0');
    }
    if (magnitude > limit) magnitude = limit;
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    if (end) *end = p;
    return true;
}

bool ScanReal(const char* text, double* value, const char** end) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Copy the longest run that can belong to a number, turning a D
    // exponent into E, so that strtod sees the standard syntax.
    const char* q = p;
    while (*q && (std::isalnum(static_cast<unsigned char>(*q)) || *q == '+' || *q == '-' || *q == '.')) ++q;
    std::string copy(p, q);
    size_t digits = copy.empty() || (copy[0] != '+' && copy[0] != '-') ? 0 : 1;
    bool hex = copy.size() > digits + 1 && copy[digits] == '0' &&
               (copy[digits + 1] == 'x' || copy[digits + 1] == 'X');
    if (!hex) {
        for (char& c : copy) {
            if (c == 'D' || c == 'd') c = 'E';
        }
    }
    // Exchange files always write a decimal point, while strtod expects
    // the one of the process's numeric locale, which a host may have set
    // to a comma.
    size_t point = copy.find('.');
    size_t point_width = 1;
    const char* local_point = std::localeconv()->decimal_point;
    if (point != std::string::npos && local_point && std::strcmp(local_point, ".") != 0 && *local_point) {
        point_width = std::strlen(local_point);
        copy.replace(point, 1, local_point);
    }
    char* stop = nullptr;
    double v = std::strtod(copy.c_str(), &stop);
    size_t used = static_cast<size_t>(stop - copy.c_str());
    if (used == 0) return false;
    if (point != std::string::npos && used > point) used -= point_width - 1;
    *value = v;
    if (end) *end = p + used;
    return true;
}

}  // namespace zanitdi
