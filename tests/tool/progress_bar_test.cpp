// The progress line of zanitdi dedup: drawn only on a terminal that can
// take it, with a share done and an estimate where the phase knows its
// size.
#include "progress_bar.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace zanitdi_test {
namespace {

using zanitdi_tool::ProgressBar;
using zanitdi_tool::ProgressLine;
using zanitdi_tool::ProgressWanted;

TEST(ProgressBar, LineShowsTheShareDoneAndTheTimeLeft) {
    EXPECT_EQ(ProgressLine("loading", 0.5, 10.0),
              "loading              [###############...............]  50%  10 s left");
    EXPECT_EQ(ProgressLine("writing", 0.25, 60.0),
              "writing              [#######.......................]  25%  3 min 00 s left");
    // Too early for a pace: no estimate.
    EXPECT_EQ(ProgressLine("loading", 0.01, 10.0), "loading              [..............................]   1%");
    EXPECT_EQ(ProgressLine("loading", 1.0, 10.0), "loading              [##############################] 100%");
    // A phase that does not know its size shows the time spent.
    EXPECT_EQ(ProgressLine("duplicates", -1, 2.54), "duplicates           2.5 s");
}

TEST(ProgressBar, OnlyOnATerminalThatCanTakeIt) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_FALSE(ProgressWanted(pipe_fds[1], "xterm"));
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal here";
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    EXPECT_TRUE(ProgressWanted(terminal, "xterm-256color"));
    EXPECT_FALSE(ProgressWanted(terminal, "dumb"));
    EXPECT_FALSE(ProgressWanted(terminal, ""));
    EXPECT_FALSE(ProgressWanted(terminal, nullptr));
    close(terminal);
    close(master);
}

std::string Drawn(bool enabled) {
    std::FILE* out = std::tmpfile();
    {
        ProgressBar bar(out, enabled, std::chrono::milliseconds(0));
        bar.Phase("loading", true);
        bar.Set(0.4);
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
    }
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return text;
}

TEST(ProgressBar, DrawsThePhaseAndErasesItselfAtTheEnd) {
    const std::string text = Drawn(true);
    EXPECT_NE(text.find("\rloading "), std::string::npos) << text;
    EXPECT_NE(text.find(" 40%"), std::string::npos) << text;
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << "the line is erased";
    EXPECT_EQ(Drawn(false), "");
}

}  // namespace
}  // namespace zanitdi_test
