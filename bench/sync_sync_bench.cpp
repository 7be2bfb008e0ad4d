// The shared folder's costs: the key derivation (time, memory, and how long a
// status query waits meanwhile), and push and pull of a congregation-sized
// document between three members of one space.

#include "docstore/doc_store.hpp"
#include "sync/sync_service.hpp"

#include "../tests/gzip_of_zeros.hpp"
#include "util/base64.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string pass = "Cerisiers-Bleu-42:Matin";

void fill(docstore::DocStore& store, int entries, const std::string& tag) {
    const char* maps[] = {"people", "programs", "assignments"};
    for (const char* map : maps) {
        docstore::JsonEntries batch;
        for (int i = 0; i < entries / 3; ++i) {
            std::string key = tag + std::string(map) + "-" + std::to_string(i);
            batch.emplace_back(key, nlohmann::json{{"id", key},
                                                   {"name", "Personne " + std::to_string(i)},
                                                   {"active", i % 7 != 0},
                                                   {"updatedAt", 1773075930123.0 + i},
                                                   {"note", "une note assez courte"}});
            if (batch.size() == 1000) {
                store.write_entries(map, std::move(batch), "main");
                batch.clear();
            }
        }
        store.write_entries(map, std::move(batch), "main");
    }
}

struct Member {
    std::shared_ptr<config::ConfigStore> config;
    std::shared_ptr<docstore::DocStore> doc;
    std::shared_ptr<sharing::SyncService> sync;
};

Member member(const fs::path& dir, const std::string& id) {
    fs::create_directories(dir);
    config::DeviceConfig c;
    c.device_id = id;
    Member m;
    m.config = std::make_shared<config::ConfigStore>(dir / "device.json", c);
    m.doc = *docstore::DocStore::open(dir);
    m.sync = std::make_shared<sharing::SyncService>(m.config, m.doc);
    return m;
}

struct Space {
    fs::path root;
    Member a, b, c;
    fs::path folder;
    Space() {
        setenv("QUORVEL_NO_KEYCHAIN", "1", 1);
        root = fs::temp_directory_path() / ("quorvel-sync-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        a = member(root / "a", "aaaaaaaaaaaa");
        b = member(root / "b", "bbbbbbbbbbbb");
        c = member(root / "c", "cccccccccccc");
        fill(*a.doc, 20000, "a");
        (void)a.sync->create_space(root / "cloud", "Bench", pass);
        folder = root / "cloud" / "TVL – Bench";
        (void)b.sync->join_space(folder, pass);
        (void)c.sync->join_space(folder, pass);
        b.doc->write_entries("people", {{"b", 1}}, "main");
        c.doc->write_entries("people", {{"c", 1}}, "main");
        b.sync->full_sync();
        c.sync->full_sync();
        a.sync->pull();
    }
    ~Space() { fs::remove_all(root); }
};

void BM_DeriveKey(benchmark::State& state) {
    const sharing::Bytes salt(16, 1);
    // While the key is derived on a worker, status queries go on answering.
    auto cfg =
        std::make_shared<config::ConfigStore>("/nonexistent/device.json", config::DeviceConfig{});
    auto dir = fs::temp_directory_path() / ("quorvel-derive-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    sharing::SyncService sync(cfg, *docstore::DocStore::open(dir));
    double worst_ms = 0;
    for (auto _ : state) {
        std::atomic<bool> done = false;
        std::thread worker([&] {
            benchmark::DoNotOptimize(sharing::derive_key(pass, salt));
            done = true;
        });
        while (!done) {
            auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(sharing::to_json(sync.status_snapshot()).dump());
            worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(
                                              std::chrono::steady_clock::now() - t0)
                                              .count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
    }
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_rss_mib"] = static_cast<double>(u.ru_maxrss) / 1024.0;
    state.counters["status_worst_ms"] = worst_ms;
    fs::remove_all(dir);
}
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond)->Iterations(5);

Space* shared_space() {
    static Space* s = new Space();
    return s;
}

// A's own copy encoded, sealed and written.
void BM_Push20000(benchmark::State& state) {
    Space& s = *shared_space();
    for (auto _ : state)
        s.a.sync->push();
    state.counters["copy_bytes"] =
        static_cast<double>(fs::file_size(s.folder / "devices" / "aaaaaaaaaaaa.qvk"));
}
BENCHMARK(BM_Push20000)->Unit(benchmark::kMillisecond);

// B pulls three copies of which two changed since its last pull.
void BM_PullTwoChanged(benchmark::State& state) {
    Space& s = *shared_space();
    for (auto _ : state) {
        state.PauseTiming();
        s.a.sync->full_sync();
        s.c.sync->full_sync();
        state.ResumeTiming();
        s.b.sync->pull();
    }
}
BENCHMARK(BM_PullTwoChanged)->Unit(benchmark::kMillisecond);

void BM_PullNothingChanged(benchmark::State& state) {
    Space& s = *shared_space();
    s.b.sync->pull();
    for (auto _ : state)
        s.b.sync->pull();
}
BENCHMARK(BM_PullNothingChanged)->Unit(benchmark::kMillisecond);

double median_pull_ms(sharing::SyncService& sync, int n) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        sync.pull();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void BM_PullWithJunkAndBomb(benchmark::State& state) {
    Space& s = *shared_space();
    const fs::path devices = s.folder / "devices";
    for (auto _ : state) {
        state.PauseTiming();
        s.b.sync->pull();
        const double clean = median_pull_ms(*s.b.sync, 21);
        { std::ofstream junk(devices / "junk.qvk"); }
        fs::resize_file(devices / "junk.qvk", 200'000'000);
        auto raw = util::base64_decode(s.b.config->get().sync->key);
        const sharing::SpaceKey key(std::span<const std::uint8_t, 32>(raw->data(), 32));
        const sharing::Bytes bomb = sharing::seal(key, gzip_of_zeros(std::size_t{1} << 30));
        std::ofstream(devices / "bomb.qvk", std::ios::binary)
            .write(reinterpret_cast<const char*>(bomb.data()),
                   static_cast<std::streamsize>(bomb.size()));
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        s.b.sync->pull();
        const double first =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        state.PauseTiming();
        const double hostile = median_pull_ms(*s.b.sync, 21);
        fs::remove(devices / "junk.qvk");
        fs::remove(devices / "bomb.qvk");
        state.counters["first_pull_ms"] = first;
        state.counters["clean_pull_ms"] = clean;
        state.counters["later_pull_ms"] = hostile;
        state.counters["extra_ms"] = hostile - clean;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PullWithJunkAndBomb)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
