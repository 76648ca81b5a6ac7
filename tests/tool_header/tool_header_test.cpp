// `zanitdi header`: output for the bundled samples, --json, --kind, the
// reasons of failures, names the locale cannot represent, and usage errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool_header_support.h"

namespace zanitdi_test {
namespace {

TEST(ToolHeader, PrintsTheBundledSamples) {
    ToolRun run = Tool({"header", kPfm, kSat});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "path: " + kPfm + "\nkind: pfm\nversion: 8.01.2.3\n\n" + "path: " + kSat +
                           "\nkind: sat\nversion: 7.00\n\n");
}

TEST(ToolHeader, JsonGivesOneObjectPerFile) {
    const std::string missing = "no-such-file.sat";
    ToolRun run = Tool({"header", "--json", kPfm, missing, kSat});
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0], (nlohmann::json{{"schema_version", 1},
                                          {"path", kPfm},
                                          {"kind", "pfm"},
                                          {"ok", true},
                                          {"error", nullptr},
                                          {"encoding", "utf-8"},
                                          {"version", "8.01.2.3"}}));
    EXPECT_EQ(objects[1], (nlohmann::json{{"schema_version", 1},
                                          {"path", missing},
                                          {"kind", "sat"},
                                          {"ok", false},
                                          {"error", "no such file"}}));
    EXPECT_EQ(objects[2], (nlohmann::json{{"schema_version", 1},
                                          {"path", kSat},
                                          {"kind", "sat"},
                                          {"ok", true},
                                          {"error", nullptr},
                                          {"encoding", "utf-8"},
                                          {"version", "7.00"}}));
    EXPECT_EQ(run.err, "zanitdi: " + missing + ": no such file\n");
}

TEST(ToolHeader, KindComesFromTheExtensionInAnyCaseOrFromKind) {
    TempDir dir;
    std::filesystem::copy_file(kSat, dir.path() / "UPPER.SAT");
    std::filesystem::copy_file(kSat, dir.path() / "model.dat");
    ToolRun upper = Tool({"header", (dir.path() / "UPPER.SAT").string()});
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_TRUE(Contains(upper.out, "kind: sat\nversion: 7.00\n"));

    ToolRun unknown = Tool({"header", (dir.path() / "model.dat").string(), kPfm});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(Contains(unknown.err, "model.dat")) << unknown.err;
    EXPECT_TRUE(Contains(unknown.err, "--kind")) << unknown.err;
    EXPECT_TRUE(Contains(unknown.out, "version: 8.01.2.3")) << "the other files are still read";

    ToolRun forced = Tool({"header", "--kind", "sat", (dir.path() / "model.dat").string()});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(Contains(forced.out, "kind: sat\nversion: 7.00\n"));

    // A forced kind that does not fit the file is a failure to read it.
    ToolRun wrong = Tool({"header", "--kind", "sat", kPfm});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "zanitdi: " + kPfm + ": no version number at the start of the first line\n");
}

// Each failure names the file and why: what the file system says, else
// what the kind's first bytes say.
TEST(ToolHeader, FailureSaysWhyOnStderrAndExitsOne) {
    TempDir dir;
    const std::string vda_body = Slurp(kVda).substr(81);
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {(dir.path() / "missing.pfm").string(), "no such file"},
        {(dir.path() / "missing" / "in-no-folder.igs").string(), "no such file"},
        {dir.Write("empty.sat", ""), "empty file"},
        {dir.Write("short.pfm", std::string(511, '\0')), "shorter than 512 bytes (511)"},
        {dir.Write("words.sat", "ACIS model\n"), "no version number at the start of the first line"},
        {dir.Write("start-only.igs", IgesRecord("only a Start section", 'S', 1)), "no Global section"},
        {dir.Write("bad-count.igs", IgesFile("1H,,1H;,0H,8Hpart.igs;")),
         "Global parameter 3 does not read as a Hollerith string: \"0H\""},
        {dir.Write("bad-scale.igs", IgesFile(Global("ONE"))),
         "Global parameter 13 does not read as a real: \"ONE\""},
        {dir.Write("no-slash.vda", "PART = HEADER 20\n" + vda_body),
         "not a VDA-FS header: the first line has no \"/ count\""},
        {dir.Write("count.vda", "PART = HEADER / 5\n" + vda_body),
         "not a VDA-FS header: the first line's count is 5, below 20"},
        {dir.Write("cut.vda", Slurp(kVda).substr(0, 81 * 12)),
         "the file ends before line 19 of the header block"},
        {dir.path().string() + "/" + std::string(300, 'n') + ".sat", "name too long"},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool({"header", c.path});
        EXPECT_EQ(run.status, 1) << c.path;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "zanitdi: " + c.path + ": " + c.reason + "\n");
    }
}

// A name of 260 bytes or more does not fit the library's Path string: the
// tool says so rather than letting the library fail without a reason.
TEST(ToolHeader, NameTooLongForTheLibrary) {
    TempDir dir;
    std::filesystem::path folder = dir.path() / std::string(200, 'd');
    std::filesystem::create_directory(folder);
    for (size_t bytes : {259, 260}) {
        std::string name = (folder / "").string();
        name += std::string(bytes - name.size() - 4, 'f') + ".sat";
        ASSERT_EQ(name.size(), bytes);
        std::filesystem::copy_file(kSat, name);
        ToolRun run = Tool({"header", name});
        if (bytes == 259) {
            EXPECT_EQ(run.status, 0) << run.err;
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err,
                      "zanitdi: " + name + ": the name is 260 bytes long; the library takes at most 259\n");
        }
    }
}

TEST(ToolHeader, PermissionDenied) {
    if (!CanRunUnprivileged()) GTEST_SKIP() << "root without setpriv reads every file";
    TempDir dir;
    std::filesystem::permissions(dir.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    std::string path = dir.Write("locked.sat", "700\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ToolRun run = Tool({"header", path}, "", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zanitdi: " + path + ": permission denied\n");
}

// Under a locale that cannot represent a name, the tool must not read
// another file. The plain readers take the name's bytes as they are, so
// IGES, VDA-FS and pfm files read right; a SAT file can only be reached
// through a wide name, which the locale cannot make: the tool says so. A
// decoy that '?' for each byte would name waits beside each file.
TEST(ToolHeader, NameTheLocaleCannotRepresentNeverReadsAnotherFile) {
    TempDir dir;
    const std::string name = "n\xC3\xBC";  // "nü" in UTF-8
    struct Kind {
        std::string sample, ext, want;
    };
    const std::vector<Kind> kinds = {{kIges, ".igs", "iges_ver: 5.3"},
                                     {kVda, ".vda", "VDAFS VERSION: 2.0"},
                                     {kPfm, ".pfm", "version: 8.01.2.3"}};
    for (const Kind& k : kinds) {
        std::filesystem::copy_file(k.sample, dir.path() / (name + k.ext));
        dir.Write("n??" + k.ext, "decoy");
        ToolRun run = Tool({"header", (dir.path() / (name + k.ext)).string()}, "C");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Contains(run.out, k.want)) << run.out;
    }
    const std::string sat = (dir.path() / (name + ".sat")).string();
    std::filesystem::copy_file(kSat, sat);
    dir.Write("n??.sat", "2400 0 1 0\n");
    ToolRun c = Tool({"header", sat}, "C");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(
        c.err,
        "zanitdi: " + sat +
            ": the name cannot be represented in the current locale (LC_CTYPE=C); run under a UTF-8 locale\n");
    ToolRun utf8 = Tool({"header", sat}, "C.UTF-8");
    EXPECT_EQ(utf8.status, 0) << utf8.err;
    EXPECT_TRUE(Contains(utf8.out, "version: 7.00\n")) << utf8.out;
}

TEST(ToolHeader, RefusesWhatIsNotARegularFileWithoutBlocking) {
    TempDir dir;
    std::string fifo = (dir.path() / "pipe.pfm").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.sat");
    std::string folder = (dir.path() / "folder.sat").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {fifo, "a FIFO, not a regular file"},
        {folder, "a directory (read the files in it with -r)"},
        {"/dev/null", "a device, not a regular file"},
    };
    for (const auto& c : cases) {
        ToolRun run = Tool({"header", "--kind", "pfm", c.first});
        EXPECT_EQ(run.status, 1) << c.first;
        EXPECT_EQ(run.err, "zanitdi: " + c.first + ": " + c.second + "\n");
    }
}

TEST(ToolHeader, UsageErrorsExitTwo) {
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"header"},
                                                                  {"header", "--kind", "dwg", kPfm},
                                                                  {"header", "--no-such-option", kPfm},
                                                                  {"nonsense"}}) {
        ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? std::string("(no arguments)") : args.back());
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(ToolHeader, HelpExplainsEverything) {
    ToolRun run = Tool({"header", "--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"FILE",
                             "--json",
                             "--kind",
                             "iges",
                             "vda",
                             "pfm",
                             "sat",
                             ".igs",
                             ".iges",
                             ".vda",
                             ".vdafs",
                             "any case",
                             "zanitdi: PATH: reason",
                             "regular file",
                             "Exit status",
                             "usage",
                             "-r",
                             "JSON Lines",
                             "(not in file)",
                             "latin-1",
                             "\\xHH",
                             "VDAFS VERSION"}) {
        EXPECT_TRUE(Contains(run.out, word)) << "help does not mention " << word;
    }
    ToolRun top = Tool({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_TRUE(Contains(top.out, "header"));
}

}  // namespace
}  // namespace zanitdi_test
