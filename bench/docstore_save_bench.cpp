// One save of a congregation-sized document: encode the whole state and
// replace congregation.ydoc through atomic_write.

#include "docstore/doc_store.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

// Opens a store in dir and writes entries / 3 records into each of the three maps, with origin
// "main", in write_entries calls of at most 1,000 records. With 20001 that is 6,667 per map: six
// full batches and one of 667, so 20,001 records in all.
std::shared_ptr<docstore::DocStore> filled_store(const std::filesystem::path& dir, int entries) {
    auto store = docstore::DocStore::open(dir).value();
    const char* maps[] = {"people", "programs", "assignments"};
    int per_map = entries / 3;
    for (const char* map : maps) {
        docstore::JsonEntries batch;
        for (int i = 0; i < per_map; ++i) {
            std::string key = std::string(map) + "-" + std::to_string(i);
            batch.emplace_back(key, nlohmann::json{{"id", key},
                                                   {"name", "Personne " + std::to_string(i)},
                                                   {"active", i % 7 != 0},
                                                   {"count", i},
                                                   {"updatedAt", 1773075930123.0 + i},
                                                   {"note", "une note assez courte"}});
            // A full batch is written and cleared so that the same vector can gather the next
            // thousand.
            if (batch.size() == 1000) {
                store->write_entries(map, std::move(batch), "main");
                batch.clear();
            }
        }
        // Writes what is left after the last full batch; when per_map is a multiple of 1,000 this
        // batch is empty.
        store->write_entries(map, std::move(batch), "main");
    }
    return store;
}

void BM_Save20000Entries(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() /
               ("quorvel-save-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto store = filled_store(dir, 20001);
    for (auto _ : state) {
        // Every iteration saves the same unchanged store, so each timing is one full save of all
        // 20,001 records.
        auto saved = store->save();
        if (!saved) {
            state.SkipWithError(saved.error().message.c_str());
            break;
        }
    }
    // Read after the loop, this is the size of the file left by the last save.
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(dir / "congregation.ydoc"));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Save20000Entries)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
