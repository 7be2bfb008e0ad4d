// The shared folder's costs: the key derivation (time, memory, and how long a
// status query waits meanwhile), and push and pull of a congregation-sized
// document between three members of one space.

#include "docstore/doc_store.hpp"
#include "sync/sync_service.hpp"

#include "../tests/gzip_of_repeats.hpp"
#include "../tests/gzip_of_zeros.hpp"
#include "../tests/peak_resident.hpp"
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

// The one passphrase with which every space here is created and joined; a join with any other
// would not match the space key.
const std::string pass = "Cerisiers-Bleu-42:Matin";

// Writes entries / 3 records to each map, in batches of at most 1,000, as origin "main". The tag
// prefix keeps each member's keys distinct from the others'. With 20000 this gives 6,666 per map,
// so 19,998 records in all.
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

// Each member's sync service is built over that member's own config and document store.
struct Member {
    std::shared_ptr<config::ConfigStore> config;
    std::shared_ptr<docstore::DocStore> doc;
    std::shared_ptr<sharing::SyncService> sync;
};

// Each member has its own directory, holding device.json with the given device id and the document
// store. The open result is dereferenced directly, so it must succeed.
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
        // Set before any member is built, so every service made after it sees the variable.
        setenv("QUORVEL_NO_KEYCHAIN", "1", 1);
        root = fs::temp_directory_path() / ("quorvel-sync-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        a = member(root / "a", "aaaaaaaaaaaa");
        b = member(root / "b", "bbbbbbbbbbbb");
        c = member(root / "c", "cccccccccccc");
        // Only a is filled with 20,000 records. It creates the space in root/cloud, then b and c
        // join with the same passphrase. Each of b and c writes one record and runs a full sync,
        // and a finally pulls. All three then have copies in the devices folder before any
        // benchmark runs.
        fill(*a.doc, 20000, "a");
        (void)a.sync->create_space(root / "cloud", "Bench", pass);
        // The space folder that later benchmarks read copies from and write junk into.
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

// The key is derived on a worker thread while the main thread queries the status about once a
// millisecond and times each query. The worst query time is kept across all iterations.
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
        // Atomic, because the worker sets it while the main thread reads it.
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
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB. It is the peak of the whole
    // process, setup included.
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_rss_mib"] = static_cast<double>(u.ru_maxrss) / 1024.0;
    state.counters["status_worst_ms"] = worst_ms;
    fs::remove_all(dir);
}
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond)->Iterations(5);

// Built on first use and never deleted, so the costly setup is paid once. Every benchmark that
// calls this starts from the state the previous one left behind.
Space* shared_space() {
    static Space* s = new Space();
    return s;
}

// A's own copy encoded, sealed and written.
void BM_Push20000(benchmark::State& state) {
    Space& s = *shared_space();
    for (auto _ : state)
        s.a.sync->push();
    // The size of the copy that a's push wrote to the devices folder.
    state.counters["copy_bytes"] =
        static_cast<double>(fs::file_size(s.folder / "devices" / "aaaaaaaaaaaa.qvk"));
}
BENCHMARK(BM_Push20000)->Unit(benchmark::kMillisecond);

// B pulls three copies of which two changed since its last pull.
void BM_PullTwoChanged(benchmark::State& state) {
    Space& s = *shared_space();
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed: a and c each sync again so that their copies have changed, and only b's pull is
        // timed.
        s.a.sync->full_sync();
        s.c.sync->full_sync();
        state.ResumeTiming();
        s.b.sync->pull();
    }
}
BENCHMARK(BM_PullTwoChanged)->Unit(benchmark::kMillisecond);

void BM_PullNothingChanged(benchmark::State& state) {
    Space& s = *shared_space();
    // An untimed pull first takes in anything still pending, so the timed pulls find nothing new.
    s.b.sync->pull();
    for (auto _ : state)
        s.b.sync->pull();
}
BENCHMARK(BM_PullNothingChanged)->Unit(benchmark::kMillisecond);

// How long one pull takes.
double pull_ms(sharing::SyncService& sync) {
    auto t0 = std::chrono::steady_clock::now();
    sync.pull();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The middle of the sorted times; with n = 21 that is t[10], so one or two extreme pulls do not
// shift it.
double median_pull_ms(sharing::SyncService& sync, int n) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        t.push_back(pull_ms(sync));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Decodes the member's stored base64 sync key and takes its first 32 bytes as the space key. It
// assumes the config holds a sync key that decodes to at least 32 bytes.
sharing::SpaceKey key_of(Member& m) {
    auto raw = util::base64_decode(m.config->get().sync->key);
    return sharing::SpaceKey(std::span<const std::uint8_t, 32>(raw->data(), 32));
}

void put_bytes(const fs::path& path, const sharing::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void BM_PullWithJunkAndBomb(benchmark::State& state) {
    Space& s = *shared_space();
    const fs::path devices = s.folder / "devices";
    for (auto _ : state) {
        state.PauseTiming();
        s.b.sync->pull();
        // The median of clean pulls is measured first, with b up to date, as the baseline for
        // extra_ms.
        const double clean = median_pull_ms(*s.b.sync, 21);
        { std::ofstream junk(devices / "junk.qvk"); }
        // A file extended to 200,000,000 bytes, all zeros. Beside it, bomb.qvk holds a gzip stream
        // of 1 GiB of zeros, sealed with b's own key.
        fs::resize_file(devices / "junk.qvk", 200'000'000);
        put_bytes(devices / "bomb.qvk",
                  sharing::seal(key_of(s.b), gzip_of_zeros(std::size_t{1} << 30)));
        state.ResumeTiming();
        // Only this first pull after the two files appear is timed. The 21 pulls after it show
        // what each later pull costs while the files remain.
        const double first = pull_ms(*s.b.sync);
        state.PauseTiming();
        const double hostile = median_pull_ms(*s.b.sync, 21);
        // Both files are removed before the next iteration, which then measures its clean baseline
        // again.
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

// Peak resident memory from now on: the kernel's high-water mark is brought
// down to the current size.
long reset_peak_kib() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_resident_kib();
}

// A pull that finds 248 MB of valid JSON sealed in 0.25 MB beside the
// congregation's three copies: its peak memory, and the later pulls.
void BM_PullWithHugeJsonCopy(benchmark::State& state) {
    Space& s = *shared_space();
    const fs::path devices = s.folder / "devices";
    // The JSON inside is 62,000,000 repeats of "AAAA", so 248,000,000 bytes of value plus the
    // prefix and suffix. It is gzipped and sealed once, before the loop, and the same bytes are
    // written in every iteration.
    const sharing::Bytes huge =
        sharing::seal(key_of(s.b), gzip_of_repeats(R"({"deviceId":"enorme","update":")", "AAAA",
                                                   62'000'000, R"("})"));
    for (auto _ : state) {
        state.PauseTiming();
        s.b.sync->pull();
        const double clean = median_pull_ms(*s.b.sync, 11);
        put_bytes(devices / "enorme.qvk", huge);
        // Taken just after the reset and just before the timed pull, so peak_growth_mib counts
        // only the memory that pull adds.
        const long before = reset_peak_kib();
        state.ResumeTiming();
        const double first = pull_ms(*s.b.sync);
        state.PauseTiming();
        state.counters["peak_growth_mib"] =
            static_cast<double>(peak_resident_kib() - before) / 1024.0;
        state.counters["first_pull_ms"] = first;
        state.counters["clean_pull_ms"] = clean;
        state.counters["later_pull_ms"] = median_pull_ms(*s.b.sync, 11);
        state.counters["copy_kb"] =
            static_cast<double>(fs::file_size(devices / "enorme.qvk")) / 1000.0;
        // Removed so that the next iteration's clean pulls do not see it.
        fs::remove(devices / "enorme.qvk");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PullWithHugeJsonCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

// Five good copies, with or without a copy sealed with the space key whose
// update the document refuses: every copy read, opened and applied (a fresh
// service each time, so no memo spares any of them).
struct FiveCopies {
    fs::path root;
    Member reader;
    fs::path devices;
    // The reader creates the space. Five writers, "aaaaaaaaaaaa" to "eeeeeeeeeeee", each write
    // 1,000 records per map under their own prefix and join. Each writer goes out of scope once it
    // has joined.
    FiveCopies() {
        setenv("QUORVEL_NO_KEYCHAIN", "1", 1);
        root = fs::temp_directory_path() / ("quorvel-five-bench-" + std::to_string(::getpid()));
        fs::remove_all(root);
        reader = member(root / "r", "rrrrrrrrrrrr");
        (void)reader.sync->create_space(root / "cloud", "Cinq", pass);
        const fs::path folder = root / "cloud" / "TVL – Cinq";
        devices = folder / "devices";
        for (int i = 0; i < 5; ++i) {
            const std::string id = std::string(12, static_cast<char>('a' + i));
            Member w = member(root / id, id);
            fill(*w.doc, 3000, id);
            (void)w.sync->join_space(folder, pass);
        }
    }
    ~FiveCopies() { fs::remove_all(root); }
    double pull_ms() {
        // A new service over the same config and document on each call, so nothing one pull
        // remembers can shorten the next.
        sharing::SyncService fresh(reader.config, reader.doc);
        return ::pull_ms(fresh);
    }
};

void BM_PullFiveGoodCopies(benchmark::State& state) {
    // Built once and shared by both arguments. The bad copy is written only for argument 1 and
    // removed after the loop; fs::remove returns false when the file is absent.
    static FiveCopies* f = new FiveCopies();
    const bool bad = state.range(0) != 0;
    if (bad) {
        const std::string text = R"({"deviceId":"zzzzzzzzzzzz","update":"AQID"})";
        put_bytes(f->devices / "000000000000.qvk",
                  sharing::seal(key_of(f->reader), sharing::gzip_bytes(sharing::as_bytes(text))));
    }
    for (auto _ : state)
        state.SetIterationTime(f->pull_ms() / 1000.0);
    fs::remove(f->devices / "000000000000.qvk");
    state.SetLabel(bad ? "one bad copy and five good ones" : "five good copies");
}
BENCHMARK(BM_PullFiveGoodCopies)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
