// Three members of one space, each with its real document loop (push 3 s
// after the last change), folder watcher and pull loop: random edits on all
// three, then the time from the last edit until the three documents hold the
// same state.

#include "app/sync_adapter.hpp"
#include "docstore/doc_loop.hpp"
#include "platform/dir_watcher.hpp"
#include "sync/sync_loops.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Holds one member's parts; the watcher is kept here so it can be reset at the end, while the doc
// loop and pull loop live on in detached threads through shared pointers.
struct Member {
    std::shared_ptr<docstore::DocStore> doc;
    std::shared_ptr<sharing::SyncService> sync;
    std::shared_ptr<sharing::SyncRunner> runner;
    std::unique_ptr<platform::DirWatcher> watcher;
};

void BM_ThreeMembersConverge(benchmark::State& state) {
    setenv("QUORVEL_NO_KEYCHAIN", "1", 1);
    const fs::path root =
        fs::temp_directory_path() / ("quorvel-converge-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    std::vector<Member> members(3);
    const std::string pass = "Cerisiers-Bleu-42:Matin";
    for (int i = 0; i < 3; ++i) {
        fs::create_directories(root / std::to_string(i));
        config::DeviceConfig c;
        // Device ids differ per member: member 0 gets twelve 'a', member 1 twelve 'b' and member 2
        // twelve 'c'.
        c.device_id = std::string(12, static_cast<char>('a' + i));
        auto cfg =
            std::make_shared<config::ConfigStore>(root / std::to_string(i) / "device.json", c);
        members[i].doc = *docstore::DocStore::open(root / std::to_string(i));
        members[i].sync = std::make_shared<sharing::SyncService>(cfg, members[i].doc);
    }
    (void)members[0].sync->create_space(root / "cloud", "Bench", pass);
    // Members 1 and 2 join by this path under root/cloud; their join results are discarded.
    const fs::path folder = root / "cloud" / "TVL – Bench";
    for (int i = 1; i < 3; ++i)
        (void)members[i].sync->join_space(folder, pass);
    for (auto& m : members) {
        m.runner = std::make_shared<sharing::SyncRunner>(m.sync);
        // Each doc loop is owned by the lambda of its detached thread, so it outlives this block.
        auto loop = std::make_shared<docstore::DocLoop>(
            m.doc, m.doc->subscribe(), std::make_shared<app::SyncAdapter>(m.sync, m.runner),
            [](std::string_view, const nlohmann::json&) {});
        std::thread([loop] { loop->run(); }).detach();
        // The watcher and the pull loop are coupled through events: any change under the folder's
        // devices directory sends one, and the pull loop answers with a FolderPull run on this
        // member's runner.
        auto events = std::make_shared<sharing::FolderEvents>();
        m.watcher = std::move(
            *platform::DirWatcher::watch(folder / "devices", [events] { events->send(); }));
        auto runner = m.runner;
        std::thread([events, runner] {
            sharing::PullLoop(events, [runner] {
                runner->run(sharing::SyncRunner::Kind::FolderPull);
            }).run();
        }).detach();
    }
    // A fixed seed keeps the sequence of members, keys and pauses the same across runs.
    std::mt19937 rng(7);
    for (auto _ : state) {
        // Sixty edits are spread over the three members, each on one of 40 keys with the edit
        // number as value and 0 to 19 ms between edits, so several members touch the same keys.
        for (int k = 0; k < 60; ++k) {
            auto& m = members[rng() % 3];
            m.doc->write_entries(
                "people", {{"p" + std::to_string(rng() % 40), nlohmann::json{{"n", k}}}}, "main");
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
        }
        // Timing starts after the last edit, so it includes the push delay and the pulls that
        // follow.
        const auto last = std::chrono::steady_clock::now();
        for (;;) {
            // Convergence means that all three people maps are equal and that members 0 and 1
            // encode states of the same size; it is polled every 20 ms with no time limit.
            auto s0 = members[0].doc->read_map("people");
            if (s0 == members[1].doc->read_map("people") &&
                s0 == members[2].doc->read_map("people") &&
                members[0].doc->encode_state().size() == members[1].doc->encode_state().size())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count());
    }
    // Only the watchers are stopped here; the loop threads are detached.
    for (auto& m : members)
        m.watcher.reset();
}
BENCHMARK(BM_ThreeMembersConverge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
