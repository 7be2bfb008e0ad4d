// The document library on the benchmark document that bench/ydoc_yjs.mjs
// builds with Yjs (path in YDOC_BENCH_DOC, else made with node here):
// encode the whole state, apply it to a fresh document, 10,000 single-key
// set transactions with their observer updates. Also reports the heap a
// loaded document holds against the size of its update.
#include "ydoc/doc.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>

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

void BM_ApplyState(benchmark::State& state) {
    const auto& u = update();
    double held = 0;
    for (auto _ : state) {
        std::size_t before = mallinfo2().uordblks;
        auto d = std::make_unique<ydoc::Doc>();
        if (!d->apply_update(u, "disk"))
            state.SkipWithError("update refused");
        held = double(mallinfo2().uordblks - before);
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
    state.counters["update_bytes"] = double(u.size());
    state.counters["heap_bytes"] = held;
    state.counters["heap_per_update_byte"] = held / double(u.size());
}
BENCHMARK(BM_ApplyState)->Unit(benchmark::kMillisecond);

void BM_SetTransactions(benchmark::State& state) {
    ydoc::Doc d;
    if (!d.apply_update(update(), "disk"))
        state.SkipWithError("update refused");
    std::size_t bytes = 0;
    d.set_observer([&](std::span<const std::uint8_t> u, std::string_view) { bytes += u.size(); });
    const int n = 20000, sets = 10000;
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < sets; ++i) {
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
    state.counters["update_bytes_per_set"] = double(bytes) / double(sets * round);
}
BENCHMARK(BM_SetTransactions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
