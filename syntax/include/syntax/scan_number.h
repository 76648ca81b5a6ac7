// Number scanning for the header readers: the "%d" and "%lf" conversions
// of the standard library, without their undefined behaviour on a value
// out of range.
#ifndef ZANITDI_SCAN_NUMBER_H
#define ZANITDI_SCAN_NUMBER_H

namespace zanitdi {

// Reads an integer from the start of text as "%d" does: leading white
// space, an optional sign, one or more decimal digits. A value beyond the
// range of int becomes INT_MAX or INT_MIN. Returns false when no digit
// follows; *value is then unchanged. *end, when not null, receives the
// first character after the number.
bool ScanInt(const char* text, int* value, const char** end = nullptr);

// Reads a real from the start of text as "%lf" does (strtod's syntax),
// taking "D" or "d" as an exponent mark too, as FORTRAN-style writers do.
// A value beyond the range of double becomes an infinity, one below it
// rounds toward zero. Returns false when no number is read.
bool ScanReal(const char* text, double* value, const char** end = nullptr);

}  // namespace zanitdi

#endif
