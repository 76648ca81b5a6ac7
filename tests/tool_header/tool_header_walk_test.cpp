// `zanitdi header -r`: folders walked, files read in parallel and printed
// in the order of their paths, one JSON object per line, a summary on
// stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool_header_support.h"

namespace zanitdi_test {
namespace {

namespace fs = std::filesystem;

// A tree of headers of every kind, some deep, some failing, some of no
// known kind.
class HeaderTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 40; ++i) {
            fs::path sub = dir_.path() / ("set" + std::to_string(i % 7)) / (i % 2 ? "deep" : "");
            fs::create_directories(sub);
            const std::string* samples[] = {&kIges, &kVda, &kPfm, &kSat};
            const std::string& sample = *samples[i % 4];
            fs::copy_file(sample, sub / ("f" + std::to_string(i) + fs::path(sample).extension().string()));
        }
        dir_.Write("set1/broken.sat", "no version\n");
        dir_.Write("set2/notes.txt", "not a header\n");
        dir_.Write("README", "not a header either\n");
        // A link to a folder above would make the walk endless if followed.
        fs::create_directory_symlink(dir_.path(), dir_.path() / "set3" / "loop");
    }
    TempDir dir_;
};

TEST_F(HeaderTree, EveryFileOfAKindOnceInPathOrder) {
    ToolRun run = Tool({"header", "-r", "--json", dir_.path().string()});
    EXPECT_EQ(run.status, 1) << "broken.sat fails";
    std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 41u);
    std::vector<std::string> paths;
    for (const nlohmann::json& o : objects) paths.push_back(o["path"]);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "a file read twice";
    size_t failed = 0;
    for (const nlohmann::json& o : objects) {
        if (o["ok"] == false) {
            ++failed;
            EXPECT_EQ(o["path"], (dir_.path() / "set1" / "broken.sat").string());
            EXPECT_EQ(o["error"], "no version number at the start of the first line");
        } else {
            const std::string kind = o["kind"];
            EXPECT_TRUE(o.contains(kind == "vda"    ? "VDAFS VERSION"
                                   : kind == "iges" ? "iges_ver"
                                                    : "version"))
                << o;
        }
    }
    EXPECT_EQ(failed, 1u);
    EXPECT_TRUE(Contains(run.err, "zanitdi: header: 41 files: 40 read, 1 failed; 2 skipped (no known kind)"))
        << run.err;

    // The same walk again gives the same bytes, and text output the same files.
    EXPECT_EQ(Tool({"header", "-r", "--json", dir_.path().string()}).out, run.out);
    ToolRun text = Tool({"header", "-r", dir_.path().string()});
    size_t blocks = 0;
    for (size_t at = text.out.find("path: "); at != std::string::npos; at = text.out.find("path: ", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 40u);
}

TEST_F(HeaderTree, KindForcesEveryFileAndFilesMayBeNamedBeside) {
    ToolRun run = Tool({"header", "-r", "--json", "--kind", "sat", (dir_.path() / "set1").string(), kSat});
    std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_FALSE(objects.empty());
    for (const nlohmann::json& o : objects) EXPECT_EQ(o["kind"], "sat");
    EXPECT_EQ(objects.back()["path"], kSat) << "arguments keep their order";
    EXPECT_EQ(objects.back()["version"], "7.00");
}

// What a walk meets that is no regular file is read by its name like any
// other, fails with its reason and counts: nothing met goes unsaid.
TEST_F(HeaderTree, FifosSocketsAndDanglingLinksAreCountedAsFailed) {
    ASSERT_EQ(mkfifo((dir_.path() / "set4" / "pipe.igs").c_str(), 0600), 0);
    fs::create_symlink(dir_.path() / "gone.sat", dir_.path() / "set5" / "dangling.sat");
    ToolRun run = Tool({"header", "-r", "--json", dir_.path().string()});
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 43u);
    std::map<std::string, std::string> errors;
    for (const nlohmann::json& o : objects)
        if (o["ok"] == false) errors[fs::path(o["path"].get<std::string>()).filename()] = o["error"];
    EXPECT_EQ(errors, (std::map<std::string, std::string>{
                          {"broken.sat", "no version number at the start of the first line"},
                          {"pipe.igs", "a FIFO, not a regular file"},
                          {"dangling.sat", "no such file (a symbolic link to a missing file)"}}));
    EXPECT_TRUE(Contains(run.err,
                         "zanitdi: header: 43 files: 40 read, 3 failed; 2 skipped (no known kind); "
                         "1 link to a folder not followed;"))
        << run.err;
}

// A reader that closes the pipe early (| head) ends the run quietly: no
// SIGPIPE death (141), no message. The output is far larger than a pipe
// holds, so the tool writes after head has gone.
TEST(HeaderWalk, ClosedPipeEndsQuietly) {
    TempDir dir;
    const std::string err = (dir.path() / "err.txt").string();
    fs::create_directory(dir.path() / "many");
    const std::string first = dir.Write("many/0.igs", Slurp(kIges));
    for (int k = 1; k < 2000; ++k)
        fs::create_hard_link(first, dir.path() / "many" / (std::to_string(k) + ".igs"));
    const std::string command = "set -o pipefail; " + Quote(ZANITDI_TOOL) + " header -r " +
                                Quote((dir.path() / "many").string()) + " 2>" + Quote(err) +
                                " | head -c 1 >/dev/null";
    const int raw = std::system(("bash -c " + Quote(command)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    // The summary only, no word about standard output; the files not read
    // are counted as left.
    EXPECT_EQ(Slurp(err).rfind("zanitdi: header: 2000 files: ", 0), 0u) << Slurp(err);
    EXPECT_TRUE(Contains(Slurp(err), " left; ")) << Slurp(err);
    EXPECT_FALSE(Contains(Slurp(err), "standard output")) << Slurp(err);
}

TEST(HeaderWalk, UnreadableFolderIsReportedAndTheRestRead) {
    if (!CanRunUnprivileged()) GTEST_SKIP() << "root without setpriv reads every folder";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory(dir.path() / "locked");
    dir.Write("locked/a.sat", "700\n");
    dir.Write("open.sat", "700\n");
    ASSERT_EQ(chmod((dir.path() / "locked").c_str(), 0), 0);
    ToolRun run = Tool({"header", "-r", "--json", dir.path().string()}, "", true);
    chmod((dir.path() / "locked").c_str(), 0700);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "zanitdi: " + (dir.path() / "locked").string() + ": permission denied"))
        << run.err;
    // The folder is a line of its own, and a failure in the summary.
    std::vector<nlohmann::json> objects = JsonLines(run.out);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], (nlohmann::json{{"schema_version", 1},
                                          {"path", (dir.path() / "locked").string()},
                                          {"kind", nullptr},
                                          {"ok", false},
                                          {"error", "permission denied"}}));
    EXPECT_EQ(objects[1]["ok"], true);
    EXPECT_TRUE(Contains(run.err, "zanitdi: header: 2 files: 1 read, 1 failed; 0 skipped")) << run.err;
}

// The real exchange files: one valid JSON object per line, one per file of
// a known kind.
TEST(HeaderWalk, RealSamples) {
    const fs::path samples = ZANITDI_REAL_SAMPLES_DIR;
    if (!fs::is_directory(samples)) GTEST_SKIP() << "no real samples at " << samples;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(samples)) {
        std::string ext = entry.path().extension().string();
        files += entry.is_regular_file() && (ext == ".igs" || ext == ".iges" || ext == ".vda" || ext == ".sat");
    }
    ToolRun run = Tool({"header", "-r", "--json", samples.string()});
    std::vector<nlohmann::json> objects = JsonLines(run.out);
    EXPECT_EQ(objects.size(), files);
    for (const nlohmann::json& o : objects) {
        EXPECT_TRUE(o.is_object());
        EXPECT_TRUE(o.contains("ok") && o.contains("error")) << o;
    }
}

}  // namespace
}  // namespace zanitdi_test
