#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "headers/readers.h"
#include "temp_file.h"
#include "zanitcore_testing.h"

namespace {

using zanitdi_test::TempDir;

std::string PfmBlock(int v1, int v2, int v3, int v4, int v5) {
    std::string block(512, '\0');
    const int v[5] = {v1, v2, v3, v4, v5};
    for (int i = 0; i < 5; ++i) {
        block[142 + 2 * i] = static_cast<char>(v[i] & 0xFF);
        block[143 + 2 * i] = static_cast<char>((v[i] >> 8) & 0xFF);
    }
    return block;
}

TEST(PfmReader, FormatsTheVersionStamp) {
    TempDir dir;
    pfm_hdr hdr;
    std::memset(&hdr, 'x', sizeof hdr);
    int status = 7;
    get_pfm_hdr(dir.Write("a.pfm", PfmBlock(8, 0, 1, 2, 3)).c_str(), &hdr, &status);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(hdr.version, "8.01.2.3");
    EXPECT_EQ(hdr.extra[0][0], '\0');
}

TEST(SatReader, FormatsTheVersionNumber) {
    TempDir dir;
    sat_hdr hdr{};
    int status = 7;
    get_sat_hdr(dir.Write("a.sat", "700 0 1 0\n").c_str(), &hdr, &status);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(hdr.version, "7.00");
    EXPECT_EQ(zcore_files_open(), 0);
}

}  // namespace
