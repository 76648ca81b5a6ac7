// Internal declarations shared by the header readers.
#ifndef ZANITDI_READERS_H
#define ZANITDI_READERS_H

#include "zanitdi.h"

extern "C" {
// The SAT reader: reached only through CItDiUtils::GetSatHeader.
void get_sat_hdr(const char* path, sat_hdr* hdr, int* status);
}

#endif
