// ACIS SAT header reader: the version number that opens the first line,
// N = 100 * major + minor, written as "major.minor0".
#include <cstdio>

#include "core/core_file.h"
#include "sat_reader.h"
#include "syntax/scan_number.h"

extern "C" void get_sat_hdr(const char* path, sat_hdr* hdr, int* status) {
    if (!status) return;
    *status = -1;
    if (!path || !hdr || !fileexist(path)) return;
    zanitdi::CoreFile file;
    if (!file.Open(path)) return;
    char line[zanitdi::kLineCapacity];
    int n = 0;
    if (!file.ReadLine(line) || !zanitdi::ScanInt(line, &n)) return;
    std::snprintf(hdr->version, sizeof hdr->version, "%d.%d0", n / 100, n % 100);
    file.Close();
    *status = 0;
}
