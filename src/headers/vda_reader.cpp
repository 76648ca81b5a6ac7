// VDA-FS header reader.
#include "../frame/core_services.h"
#include "zanitdi.h"

extern "C" void get_vda_hdr(const char* path, vda_hdr* hdr, int* status) {
    (void)path;
    (void)hdr;
    *status = -1;
}
