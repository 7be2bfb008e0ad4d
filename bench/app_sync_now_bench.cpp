// The answer time of sync_now, as the command table runs it: with the shared
// folder idle (a whole run), and while a run hangs at the folder (the status
// as it stands, the request folded into the next run).

#include "app/command.hpp"
#include "app/sync_commands.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Shared with the sync loops, which outlive the member.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    bool waiting = false;
};

struct Member {
    fs::path root;
    app::App app;
    app::CommandTable table;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    explicit Member(const std::string& name) {
        setenv("QUORVEL_NO_KEYCHAIN", "1", 1);
        root = fs::temp_directory_path() / ("quorvel-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "data");
        config::DeviceConfig c;
        c.device_id = "aaaaaaaaaaaa";
        app.config = std::make_shared<config::ConfigStore>(root / "data" / "device.json", c);
        app.doc = *docstore::DocStore::open(root / "data");
        app.sync = std::make_shared<sharing::SyncService>(app.config, app.doc);
        app.sync_runner = std::make_shared<sharing::SyncRunner>(app.sync);
        (void)app.sync->create_space(root, "Bench", "Cerisiers-Bleu-42:Matin");
        app.doc->write_entries("people", {{"p", nlohmann::json{{"id", "p"}}}}, "main");
        app.sync->set_folder_gate([g = gate] {
            std::unique_lock lock(g->m);
            g->waiting = true;
            g->cv.notify_all();
            g->cv.wait(lock, [&] { return g->open; });
        });
        app::start_sync(table, app);
    }
    ~Member() {
        set_open(true);
        fs::remove_all(root);
    }
    void set_open(bool o) {
        std::lock_guard lock(gate->m);
        gate->open = o;
        if (o)
            gate->waiting = false;
        gate->cv.notify_all();
    }
    // Until a run is under way (the start's own wait at the gate is no run).
    void wait_for_hang() {
        while (!app.sync_runner->running_since())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double sync_now_ms() {
        const app::Command* c = table.find("sync_now");
        const app::Payload payload = nlohmann::json::object();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = c->run(app::Args(c->name, payload, "{}"));
        benchmark::DoNotOptimize(r);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    }
};

void report(benchmark::State& state, double worst) {
    state.counters["worst_ms"] = worst;
}

void BM_SyncNowIdleFolder(benchmark::State& state) {
    Member member("sync-now-idle-bench");
    double worst = 0;
    for (auto _ : state) {
        // Past the folder watcher's pull that the last push set off.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        while (member.app.sync_runner->running_since())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double ms = member.sync_now_ms();
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, worst);
}
BENCHMARK(BM_SyncNowIdleFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SyncNowWhileARunHangs(benchmark::State& state) {
    Member member("sync-now-hung-bench");
    member.set_open(false);
    std::thread first([&] { member.sync_now_ms(); });
    member.wait_for_hang();
    double worst = 0;
    for (auto _ : state) {
        const double ms = member.sync_now_ms();
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    report(state, worst);
    member.set_open(true);
    first.join();
}
BENCHMARK(BM_SyncNowWhileARunHangs)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);

} // namespace

BENCHMARK_MAIN();
