// The HTML report of zanitdi dedup: the page of a run, apart from the run.
//   BM_ReportLongCurve/N      a cubic B-spline of N knots written twice
//                             (one removed): the page, with the load and
//                             the duplicate removal timed apart
//   BM_LoadLongCurve/N        the same file's load and duplicate removal,
//                             the run that the report comes after
//   BM_ReportHighDegree/N     a degree-64 curve of N control points, twice
//   BM_ReportGeneratedModel/N a model of N points, N/10 curves and N/100
//                             trimmed surfaces, every 20th written twice
// The page is built in memory (HtmlReport), as the tool builds it before
// writing it; page_MB is its size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "dedup_report.h"
#include "html_report.h"
#include "iges_builder.h"
#include "iges_document.h"
#include "iges_model_loader.h"
#include "report_views.h"
#include "zanitcore_model.h"
#include "zanitdi.h"

namespace {

using zanitdi_iges::IgesBuilder;

// A clamped curve of degree p with n control points on a helix, twice.
std::string LongCurve(int p, int n) {
    std::vector<double> params = {double(n - 1), double(p), 0, 0, 1, 0};
    for (int k = 0; k <= p; ++k) params.push_back(0);
    for (int k = 1; k < n - p; ++k) params.push_back(k);
    for (int k = 0; k <= p; ++k) params.push_back(n - p);
    for (int k = 0; k < n; ++k) params.push_back(1);
    for (int k = 0; k < n; ++k) params.insert(params.end(), {std::cos(0.01 * k), std::sin(0.01 * k), 0.001 * k});
    params.insert(params.end(), {0, double(n - p), 0, 0, 1});
    IgesBuilder b;
    b.set_resolution(1e-6);
    b.Add(126, IgesBuilder::Reals(params));
    b.Add(126, IgesBuilder::Reals(params));
    return b.Build("\n");
}

std::string GeneratedModel(int points) {
    IgesBuilder b;
    b.set_resolution(1e-6);
    IgesBuilder::Fields f;
    for (int k = 0; k < points; ++k) {
        f.level = 1 + k % 8;
        double x = k % 1000, y = (k / 1000) % 1000;
        for (int c = 0; c < (k % 20 == 0 ? 2 : 1); ++c) b.Add(116, IgesBuilder::Reals({x, y, 0}), f);
    }
    for (int k = 0; k < points / 10; ++k) {
        double x = k % 300, y = k / 300;
        for (int c = 0; c < (k % 20 == 0 ? 2 : 1); ++c)
            b.Add(126, IgesBuilder::Reals({3,       3,       0, 0,       1, 0, 0, 0, 0, 0,       1,       1,
                                           1,       1,       1, 1,       1, 1, x, y, 0, x + 0.1, y + 0.2, 0,
                                           x + 0.2, y + 0.2, 0, x + 0.3, y, 0, 0, 1, 0, 0,       1}),
                  f);
    }
    for (int k = 0; k < points / 100; ++k) {
        double x = k % 100 * 3, y = k / 100 * 3;
        for (int c = 0; c < (k % 20 == 0 ? 2 : 1); ++c)
            b.Add(128,
                  IgesBuilder::Reals({1, 1, 1, 1, 0, 0,     1, 0, 0, 0,     0, 1,     1,     0, 0, 1, 1, 1, 1,
                                      1, 1, x, y, 0, x + 2, y, 0, x, y + 2, 1, x + 2, y + 2, 1, 0, 1, 0, 1}),
                  f);
    }
    return b.Build("\n");
}

// Loads the file and removes its duplicates, as zanitdi dedup does
// before its report.
zanitdi_tool::DedupRun Run(const zanitdi_iges::IgesDocument& doc) {
    zanitdi_tool::DedupRun run;
    run.path = "bench.igs";
    run.load = zanitdi_iges::LoadIgesModel(doc, zanitdi_iges::LoadOptions());
    di_deldup();
    for (const zanitdi_iges::LoadedEntity& e : run.load.entities)
        if (!zmdb_is_live(e.model_id)) {
            run.removed.push_back(e);
            run.duplicates.push_back({0, 0.0, false});
        }
    return run;
}

void TimeReport(benchmark::State& state, const std::string& file) {
    zanitdi_iges::IgesDocument doc(file);
    const zanitdi_tool::DedupRun run = Run(doc);
    if (run.removed.empty()) state.SkipWithError("nothing removed");
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string page = zanitdi_tool::HtmlReport(run, std::vector<int>(run.removed.size(), 0),
                                                          zanitdi_tool::IgesShapeSource(doc, run.load.entities),
                                                          zanitdi_tool::HtmlReportOptions());
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["page_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["entities"] = static_cast<double>(run.load.entities.size());
    zmdb_clear();
}

void BM_ReportLongCurve(benchmark::State& state) {
    TimeReport(state, LongCurve(3, static_cast<int>(state.range(0))));
}

void BM_LoadLongCurve(benchmark::State& state) {
    const std::string file = LongCurve(3, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        zanitdi_iges::IgesDocument doc(file);
        benchmark::DoNotOptimize(Run(doc).removed.size());
    }
    zmdb_clear();
}

void BM_ReportHighDegree(benchmark::State& state) {
    TimeReport(state, LongCurve(64, static_cast<int>(state.range(0))));
}

void BM_ReportGeneratedModel(benchmark::State& state) {
    TimeReport(state, GeneratedModel(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_ReportLongCurve)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLongCurve)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportHighDegree)->Arg(1 << 16)->Arg(1 << 18)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportGeneratedModel)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
