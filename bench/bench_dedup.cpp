// The IGES model loader and the whole dedup run on generated models of
// up to 1M points and 100k curves (one curve for every ten points).
//   BM_LoadIges/N      read the file and build the model of N points
//   BM_DedupRun/N      read, build, remove duplicates and write the copy
// Throughput (bytes_per_second) is file bytes; the complexity fit over N
// shows whether a run grows linearly with the file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "iges_builder.h"
#include "iges_model_loader.h"
#include "iges_null_copy.h"
#include "zanitcore_model.h"
#include "zanitdi.h"

namespace {

using zanitdi_iges::IgesBuilder;

// Points on a grid, every 50th written twice; lines, arcs and cubic
// B-splines in turn, every 50th written twice; eight levels.
std::string GenerateModel(int points) {
    IgesBuilder b;
    b.set_resolution(1e-6);
    IgesBuilder::Fields f;
    for (int k = 0; k < points; ++k) {
        f.level = 1 + k % 8;
        double x = k % 1000, y = (k / 1000) % 1000, z = k / 1000000;
        b.Add(116, IgesBuilder::Reals({x, y, z}), f);
        if (k % 50 == 0) b.Add(116, IgesBuilder::Reals({x, y, z}), f);
    }
    const int curves = points / 10;
    for (int k = 0; k < curves; ++k) {
        f.level = 1 + k % 8;
        double x = k % 300, y = k / 300;
        int copies = k % 50 == 0 ? 2 : 1;
        for (int c = 0; c < copies; ++c) {
            switch (k % 3) {
                case 0:
                    b.Add(110, IgesBuilder::Reals({x, y, 0, x + 0.5, y + 0.5, 0}), f);
                    break;
                case 1:
                    b.Add(100, IgesBuilder::Reals({0, x, y, x + 0.25, y, x, y + 0.25}), f);
                    break;
                default:
                    b.Add(126, IgesBuilder::Reals({3, 3, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, x, y, 0,
                                                   x + 0.1, y + 0.2, 0, x + 0.2, y + 0.2, 0, x + 0.3, y, 0, 0, 1,
                                                   0, 0, 1}),
                          f);
            }
        }
    }
    return b.Build("\n");
}

// The generated files, one per size, made once for all benchmarks of a
// run and removed at its end with the copies written.
class ModelFiles {
public:
    ~ModelFiles() {
        for (const auto& f : files_) {
            std::remove(f.second.c_str());
            std::remove(OutputFor(f.first).c_str());
        }
    }

    const std::string& For(int points) {
        auto it = files_.find(points);
        if (it != files_.end()) return it->second;
        char path[] = "/tmp/zanitdi-bench-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) {
            std::string bytes = GenerateModel(points);
            FILE* out = fdopen(fd, "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        return files_[points] = path;
    }

    std::string OutputFor(int points) const { return files_.at(points) + ".out.igs"; }

private:
    std::map<int, std::string> files_;
};

ModelFiles& Files() {
    static ModelFiles files;
    return files;
}

void BM_LoadIges(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const std::string& path = Files().For(points);
    size_t bytes = 0;
    size_t entities = 0;
    for (auto _ : state) {
        zanitdi_iges::IgesDocument doc(zanitdi_iges::ReadWholeFile(path));
        bytes = doc.records().bytes().size();
        zanitdi_iges::LoadResult r = zanitdi_iges::LoadIgesModel(doc, {});
        entities = r.entities.size();
        benchmark::DoNotOptimize(entities);
    }
    zmdb_clear();
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * static_cast<int64_t>(state.iterations()));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["entities"] = static_cast<double>(entities);
    state.SetComplexityN(static_cast<int64_t>(bytes));
}

void BM_DedupRun(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const std::string& path = Files().For(points);
    const std::string out = Files().OutputFor(points);
    size_t bytes = 0;
    size_t removed = 0;
    for (auto _ : state) {
        zanitdi_iges::IgesDocument doc(zanitdi_iges::ReadWholeFile(path));
        bytes = doc.records().bytes().size();
        zanitdi_iges::LoadResult r = zanitdi_iges::LoadIgesModel(doc, {});
        di_deldup();
        std::vector<int> de_numbers;
        for (const auto& e : r.entities)
            if (!zmdb_is_live(e.model_id)) de_numbers.push_back(e.de_number);
        removed = de_numbers.size();
        zanitdi_iges::WriteFileAtomically(out, zanitdi_iges::WithNullEntities(doc, de_numbers));
    }
    zmdb_clear();
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * static_cast<int64_t>(state.iterations()));
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["removed"] = static_cast<double>(removed);
    state.SetComplexityN(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_LoadIges)->Arg(62500)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DedupRun)->Arg(62500)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
