// The document library on the benchmark document that bench/ydoc_yjs.mjs
// builds with Yjs (path in YDOC_BENCH_DOC, else made with node here; its
// record count in YDOC_BENCH_N): encode the whole state, apply it to a fresh
// document, 10,000 single-key set transactions with their observer updates.
// Also reports the heap a loaded document holds against the size of its
// update. With YDOC_BENCH_COLD set, times each operation once, the first
// time this process runs it, and prints JSON.
#include "ydoc/doc.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::vector<std::uint8_t> load_update() {
    std::string path;
    if (const char* p = std::getenv("YDOC_BENCH_DOC"); p && *p) {
        path = p;
    } else {
        path = "/tmp/ydoc_bench_doc.bin";
        std::string cmd = std::string("node '") + QUORVEL_SOURCE_DIR + "/bench/ydoc_yjs.mjs' '" +
                          QUORVEL_SOURCE_DIR + "' '" + path + "' --make-only";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "cannot build the benchmark document with node\n");
            std::exit(1);
        }
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

const std::vector<std::uint8_t>& update() {
    static const std::vector<std::uint8_t> u = load_update();
    return u;
}

int records() {
    const char* n = std::getenv("YDOC_BENCH_N");
    return n && *n ? std::atoi(n) : 20000;
}

std::string pad(int i) {
    std::string s = std::to_string(i);
    return std::string(5 - std::min<std::size_t>(5, s.size()), '0') + s;
}

void BM_EncodeState(benchmark::State& state) {
    ydoc::Doc d;
    if (!d.apply_update(update(), "disk"))
        state.SkipWithError("update refused");
    std::size_t size = 0;
    for (auto _ : state) {
        auto s = d.encode_state_as_update();
        size = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.counters["state_bytes"] = double(size);
    state.counters["same_size_as_yjs"] = size == update().size() ? 1 : 0;
    if (const char* out = std::getenv("YDOC_BENCH_STATE_OUT"); out && *out) {
        auto s = d.encode_state_as_update();
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    }
}
BENCHMARK(BM_EncodeState)->Unit(benchmark::kMillisecond);

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field))
            return std::stol(line.substr(std::string_view(field).size()));
    return -1;
}

// Resident memory that loading the document adds, at its peak and once
// loaded, measured in a fresh process (this program run again with
// YDOC_BENCH_PEAK set) whose peak is reset just before the load.
std::pair<double, double> load_memory() {
    std::string cmd = "YDOC_BENCH_PEAK=1 /proc/" + std::to_string(getpid()) + "/exe";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {-1, -1};
    long peak = -1, held = -1;
    if (std::fscanf(p, "%ld %ld", &peak, &held) != 2)
        peak = held = -1;
    pclose(p);
    return {double(peak) * 1024, double(held) * 1024};
}

int peak_child() {
    const auto& u = update();
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = status_kb("VmRSS:");
    auto d = std::make_unique<ydoc::Doc>();
    if (!d->apply_update(u, "disk"))
        return 1;
    std::printf("%ld %ld\n", status_kb("VmHWM:") - before, status_kb("VmRSS:") - before);
    return 0;
}

void BM_ApplyState(benchmark::State& state) {
    const auto& u = update();
    for (auto _ : state) {
        auto d = std::make_unique<ydoc::Doc>();
        if (!d->apply_update(u, "disk"))
            state.SkipWithError("update refused");
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
    auto [peak, held] = load_memory();
    state.counters["update_bytes"] = double(u.size());
    state.counters["held_rss_bytes"] = held;
    state.counters["peak_rss_bytes"] = peak;
    state.counters["peak_per_update_byte"] = peak / double(u.size());
}
BENCHMARK(BM_ApplyState)->Unit(benchmark::kMillisecond);

constexpr int kSets = 10000;

void set_round(ydoc::Doc& d, int round) {
    const int n = records();
    for (int i = 0; i < kSets; ++i) {
        int j = 2 + 3 * (i % (n / 3));
        d.write("main", [&](ydoc::WriteTxn& t) {
            t.set("assignments", "a" + pad(j),
                  ydoc::Any{ydoc::AnyMap{{"personId", ydoc::Any{"p" + pad(i % n)}},
                                         {"at", ydoc::Any{std::int64_t{1800000000000} + i}},
                                         {"by", ydoc::Any{std::string("Auto")}},
                                         {"auto", ydoc::Any{true}},
                                         {"slot", ydoc::Any{"slot" + std::to_string(round)}}}});
        });
    }
}

void BM_SetTransactions(benchmark::State& state) {
    ydoc::Doc d;
    if (!d.apply_update(update(), "disk"))
        state.SkipWithError("update refused");
    std::size_t bytes = 0;
    d.set_observer([&](std::span<const std::uint8_t> u, std::string_view) { bytes += u.size(); });
    int round = 0;
    for (auto _ : state)
        set_round(d, ++round);
    state.counters["update_bytes_per_set"] = double(bytes) / double(kSets * round);
}

// Each operation once, as after a start: the first load, the first encode
// of what was loaded, the first round of sets.
int cold() {
    const auto& u = update();
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::time_point a, clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    auto t0 = clock::now();
    auto d = std::make_unique<ydoc::Doc>();
    if (!d->apply_update(u, "disk"))
        return 1;
    auto t1 = clock::now();
    auto s = d->encode_state_as_update();
    benchmark::DoNotOptimize(s.data());
    auto t2 = clock::now();
    std::size_t bytes = 0;
    d->set_observer([&](std::span<const std::uint8_t> x, std::string_view) { bytes += x.size(); });
    set_round(*d, 1);
    auto t3 = clock::now();
    std::printf("{\"apply_ms\": %.3f, \"encode_ms\": %.3f, \"sets_ms\": %.3f}\n", ms(t0, t1),
                ms(t1, t2), ms(t2, t3));
    return 0;
}
BENCHMARK(BM_SetTransactions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("YDOC_BENCH_PEAK"))
        return peak_child();
    if (std::getenv("YDOC_BENCH_COLD"))
        return cold();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
