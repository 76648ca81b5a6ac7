// The IGES reader at the edges of size: a Global section of a million
// lines, Hollerith counts at and beyond the range of int, and a huge
// sparse file. Each read ends with the right Status and gives back every
// file and block it took.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_file.h"
#include "zanitcore_testing.h"
#include "zanitdi.h"

namespace {

using zanitdi_test::TempDir;

std::string Record80(const std::string& text, char section, long seq) {
    std::string line = text;
    line.resize(72, ' ');
    std::string number = std::to_string(seq);
    return line + section + std::string(number.size() < 7 ? 7 - number.size() : 0, ' ') + number + "\n";
}

// An IGES file: one Start line, the Global text cut into 72-column G
// records, and one Directory Entry line.
std::string IgesFile(const std::string& global) {
    std::string file = Record80("limits", 'S', 1);
    file.reserve(global.size() / 72 * 81 + 200);
    long seq = 1;
    for (size_t i = 0; i < global.size(); i += 72) file += Record80(global.substr(i, 72), 'G', seq++);
    return file + Record80("     110", 'D', 1);
}

struct Read {
    igs_hdr hdr;
    int status = 7;
};

Read ReadIges(const std::string& path) {
    Read r;
    std::memset(&r.hdr, 0x5A, sizeof r.hdr);
    get_igs_hdr(path.c_str(), &r.hdr, &r.status);
    return r;
}

void ExpectAllReleased() {
    EXPECT_EQ(zcore_files_open(), 0);
    EXPECT_EQ(zcore_blocks_in_use(), 0);
}

TEST(IgesLimits, MillionGlobalLinesAreWalkedToTheEnd) {
    // Parameter 21, the author, is one Hollerith string that fills nearly
    // all of a million Global lines; the version flag stands behind it.
    const long lines = 1000000;
    const std::string head = "1H,,1H;,4Hprod,4Hfile,3Hsys,3H1.0,32,38,6,308,15,,1.0,2,2HMM,1,0.1,4Hdate,1.0E-6,100.0,";
    const std::string tail = ",3Horg,11;";
    const size_t author = static_cast<size_t>(lines) * 72 - head.size() - tail.size() - 9;
    std::string global = head + std::to_string(author) + "H";
    global.append(author, 'a');
    global += tail;
    ASSERT_EQ(global.size(), static_cast<size_t>(lines) * 72);

    TempDir dir;
    Read r = ReadIges(dir.Write("million.igs", IgesFile(global)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::string(r.hdr.author), std::string(sizeof r.hdr.author - 1, 'a'));
    EXPECT_STREQ(r.hdr.author_org, "org");
    EXPECT_STREQ(r.hdr.iges_ver, "5.3");
    ExpectAllReleased();
}

TEST(IgesLimits, HollerithCountsBeyondTheText) {
    // Counts that no Global text can hold, up to and past INT_MAX: the
    // string is what is left of the text, and the walk ends there.
    for (const char* count : {"2147483647", "2147483648", "99999999999999999999", "2147483600", "80"}) {
        TempDir dir;
        Read r = ReadIges(dir.Write("count.igs", IgesFile(std::string("1H,,1H;,") + count + "Habc,4Hfile;")));
        EXPECT_EQ(r.status, 0) << count;
        EXPECT_EQ(std::string(r.hdr.prod_id).substr(0, 11), "abc,4Hfile;") << count;
        EXPECT_EQ(r.hdr.file_name[0], 0x5A) << count;
        ExpectAllReleased();
    }
}

TEST(IgesLimits, SparseTenGigabyteFileReadsOnlyItsHeader) {
    TempDir dir;
    const std::string path =
        dir.Write("big.igs", IgesFile("1H,,1H;,4Hprod,4Hfile,3Hsys,3H1.0,32,38,6,308,15,,1.0,2,2HMM,1,0.1,"
                                      "4Hdate,1.0E-6,100.0,6Hauthor,3Horg,11,0;"));
    std::error_code ec;
    std::filesystem::resize_file(path, 10ull << 30, ec);
    if (ec) GTEST_SKIP() << "no room for a sparse 10 GB file";
    Read r = ReadIges(path);
    EXPECT_EQ(r.status, 0);
    EXPECT_STREQ(r.hdr.prod_id, "prod");
    EXPECT_STREQ(r.hdr.iges_ver, "5.3");
    ExpectAllReleased();
}

// NUL bytes behind a Start line are no line end to pass over: a hole of
// 10 GB ends the gathering at once. A valid Global section at the far end
// of the hole shows whether the reader went through it.
TEST(IgesLimits, HoleBehindTheStartSectionEndsTheGathering) {
    TempDir dir;
    const std::string path = dir.Write("hole.igs", Record80("limits", 'S', 1));
    const std::string tail = IgesFile("1H,,1H;,4Hprod,4Hfile;").substr(81);
    // Whole 81-byte lines of NUL bytes, so that the Global lines behind
    // them begin a line as they would if the hole were passed over.
    const std::uintmax_t hole_lines = ((10ull << 30) - 81 - tail.size()) / 81;
    std::error_code ec;
    std::filesystem::resize_file(path, 81 + hole_lines * 81, ec);
    if (ec) GTEST_SKIP() << "no room for a sparse 10 GB file";
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << tail;
    }
    ASSERT_GT(std::filesystem::file_size(path), (10ull << 30) - 81);
    Read r = ReadIges(path);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.hdr.prod_id[0], 0x5A);
    ExpectAllReleased();
}

}  // namespace
