// A shared folder that stops answering in the middle of a sync: the time from
// an edit to its save, with the document loop's sync hung at the folder.

#include "app/app.hpp"
#include "app/sync_adapter.hpp"
#include "docstore/doc_loop.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Measures how long a write takes to reach disk while the sync started by the first write is held
// inside the folder gate, so the save path is timed against a sync that never finishes.
void BM_SaveWhileTheSyncHangs(benchmark::State& state) {
    setenv("QUORVEL_NO_KEYCHAIN", "1", 1);
    const fs::path root =
        fs::temp_directory_path() / ("quorvel-hung-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    config::DeviceConfig c;
    c.device_id = "aaaaaaaaaaaa";
    auto config = std::make_shared<config::ConfigStore>(root / "data" / "device.json", c);
    std::shared_ptr<docstore::DocStore> doc = *docstore::DocStore::open(root / "data");
    auto sync = std::make_shared<sharing::SyncService>(config, doc);
    (void)sync->create_space(root, "Bench", "Cerisiers-Bleu-42:Matin");

    // The hook and the main thread share this state under m: waiting tells the main thread that a
    // sync has reached the folder, and open releases it.
    std::mutex m;
    std::condition_variable cv;
    bool open = false, waiting = false;
    // The hook blocks the sync's own thread until open is set, which happens only after the timed
    // loop, so every folder access stays stuck until then.
    sync->set_folder_gate([&] {
        std::unique_lock lock(m);
        waiting = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    });
    docstore::DocLoop loop(
        doc, doc->subscribe(),
        std::make_shared<app::SyncAdapter>(sync, std::make_shared<sharing::SyncRunner>(sync)),
        [](std::string_view, const nlohmann::json&) {});
    std::atomic<bool> stop = false;
    std::thread turns([&] {
        while (!stop)
            loop.turn();
    });
    int n = 0;
    // This untimed first write starts the sync that gets stuck; the wait below holds back the
    // timed loop until the hook has reported waiting.
    doc->write_entries("people", {{"first", n++}}, "renderer");
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return waiting; });
    }
    const fs::path file = root / "data" / "congregation.ydoc";
    double worst = 0;
    for (auto _ : state) {
        // Removing the file first means its reappearance can only come from a save of this
        // iteration's write; the 1 ms poll sets the resolution of the reading.
        fs::remove(file);
        auto t0 = std::chrono::steady_clock::now();
        doc->write_entries("people", {{"p" + std::to_string(n), n}}, "renderer");
        ++n;
        while (!fs::exists(file))
            std::this_thread::sleep_for(1ms);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_save_ms"] = worst;
    // A reading of 1 shows that every timed save happened while the sync was still hung.
    state.counters["sync_still_hung"] = loop.sync_running() ? 1 : 0;
    {
        // The gate is opened and the sync waited out before stop is set, so the loop thread is not
        // stopped in the middle of a sync.
        std::lock_guard lock(m);
        open = true;
    }
    cv.notify_all();
    while (loop.sync_running())
        std::this_thread::sleep_for(10ms);
    stop = true;
    // Written after stop is set, so the loop thread has one more change to handle before the join.
    doc->write_entries("people", {{"last", n}}, "main");
    turns.join();
    fs::remove_all(root);
}
BENCHMARK(BM_SaveWhileTheSyncHangs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
