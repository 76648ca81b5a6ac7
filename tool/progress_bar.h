// A progress bar on stderr for long runs: drawn only when stderr is a
// terminal and only once the run has taken more than a second, so short
// runs and redirected output stay clean.
#ifndef ZANITDI_TOOL_PROGRESS_BAR_H
#define ZANITDI_TOOL_PROGRESS_BAR_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zanitdi_tool {

class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // A new phase; with_fraction false shows the time spent instead of a bar.
    void Phase(const std::string& label, bool with_fraction);
    void Set(double fraction) { fraction_.store(fraction, std::memory_order_relaxed); }
    // Stops drawing and erases the bar, before anything else is printed.
    void Finish();

private:
    void Run();
    void Draw();

    const bool enabled_;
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
