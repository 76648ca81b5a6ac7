// A progress line on stderr for long runs: the phase, and where the phase
// knows its size a bar, the share done and an estimate of the time left.
// Drawn only on a terminal that can take it (stderr a TTY, TERM set and
// not "dumb") and only once the run has taken more than a second, so
// short runs, redirected output and dumb terminals stay clean.
#ifndef ZANITDI_TOOL_PROGRESS_BAR_H
#define ZANITDI_TOOL_PROGRESS_BAR_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace zanitdi_tool {

// Whether a progress line may be drawn on fd: a terminal, with a TERM
// (term, may be null) that is not "dumb".
bool ProgressWanted(int fd, const char* term);

// The line for a phase: "loading      [######........]  40%  3 s left";
// fraction below 0 for a phase that does not know its size, which shows
// the time spent instead. Without the carriage return and the erase.
std::string ProgressLine(const std::string& label, double fraction, double phase_seconds);

class ProgressBar {
public:
    // Draws on stderr when ProgressWanted(stderr, $TERM).
    ProgressBar();
    // Draws on out when enabled, after delay: for tests.
    ProgressBar(std::FILE* out, bool enabled, std::chrono::milliseconds delay);
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // A new phase; with_fraction false shows the time spent instead of a bar.
    void Phase(const std::string& label, bool with_fraction);
    void Set(double fraction) { fraction_.store(fraction, std::memory_order_relaxed); }
    // Stops drawing and erases the line, before anything else is printed.
    void Finish();

private:
    void Run();
    void Draw();

    std::FILE* const out_;
    const bool enabled_;
    const std::chrono::milliseconds delay_;
    const std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point phase_start_;
    std::atomic<double> fraction_{0.0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string label_;
    bool with_fraction_ = false;
    bool stop_ = false;
    bool drawn_ = false;
    std::thread thread_;
};

}  // namespace zanitdi_tool

#endif
