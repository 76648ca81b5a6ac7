// IGES Global-section reader.
#include "../frame/core_services.h"
#include "zanitdi.h"

extern "C" void get_igs_hdr(const char* path, igs_hdr* hdr, int* status) {
    (void)path;
    (void)hdr;
    *status = -1;
}
