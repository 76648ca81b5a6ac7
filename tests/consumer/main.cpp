// Reads the pfm file named on the command line through the class and the
// plain function, as a host would, and prints the version text.
#include <cstdio>
#include <cstring>

#include "zanitdi.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    pfm_hdr by_method{};
    pfm_hdr by_plain{};
    CItDiUtils utils;
    int status = utils.GetPfmHeader(CZanString(argv[1]), &by_method);
    int plain_status = -1;
    get_pfm_hdr(argv[1], &by_plain, &plain_status);
    if (status != 0 || plain_status != 0 || std::strcmp(by_method.version, by_plain.version) != 0) return 1;
    std::printf("%s\n", by_method.version);
    return 0;
}
