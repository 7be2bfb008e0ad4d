// The cost of following this computer's writes on a congregation-sized
// document (800 people, five years of programmes and assignments): a stream
// of local and remote updates that never conflict, through the store (with
// the journal) and through the bare document; and one conflicting record's
// merge; and a save, with 5,000 journal entries and with none besides the
// record being written.

#include "docstore/doc_store.hpp"
#include "docstore/json_any.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int people = 800;
constexpr int weeks = 5 * 52;
constexpr int slots = 30;

json person(int i, int version) {
    return {{"id", "p" + std::to_string(i)},
            {"firstName", "Prénom " + std::to_string(i)},
            {"lastName", "Nom " + std::to_string(i)},
            {"gender", i % 2 ? "M" : "F"},
            {"status", "publisher"},
            {"privileges", json::array({"prayer", "reading", "talk"})},
            {"active", true},
            {"away", json::array({{{"from", "2025-01-01"}, {"to", "2025-01-09"}}})},
            {"phone", "06 00 00 " + std::to_string(version)},
            {"updatedAt", 1773075930123.0 + version}};
}

std::string week_of(int w) {
    return "2021-" + std::to_string(1000 + w); // distinct keys are all that matter
}

// The whole document as one update, written by another computer.
std::vector<std::uint8_t> congregation() {
    ydoc::Doc d;
    d.write("", [](ydoc::WriteTxn& t) {
        for (int i = 0; i < people; ++i)
            t.set("people", "p" + std::to_string(i), docstore::json_to_any(person(i, 0)));
        json parts = json::array();
        for (int n = 1; n <= 8; ++n)
            parts.push_back({{"n", n},
                             {"section", "apply"},
                             {"kind", "student"},
                             {"title", "Exposé"},
                             {"minutes", 5}});
        for (int w = 0; w < weeks; ++w) {
            t.set("programs", week_of(w),
                  docstore::json_to_any({{"weekOf", week_of(w)},
                                         {"midweek", {{"label", "x"}, {"parts", parts}}},
                                         {"weekend", {{"talkTitle", "Titre"}}},
                                         {"updatedAt", 1773075930123.0}}));
            for (int s = 0; s < slots; ++s)
                t.set("assignments", week_of(w) + "|slot" + std::to_string(s),
                      docstore::json_to_any({{"personId", "p" + std::to_string((w + s) % people)},
                                             {"at", 1773075930123.0},
                                             {"by", "Poste"}}));
        }
    });
    return d.encode_state_as_update();
}

struct Folder {
    fs::path dir;
    explicit Folder(const std::string& name)
        : dir(fs::temp_directory_path() /
              ("quorvel-journal-bench-" + name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
};

std::shared_ptr<docstore::DocStore> store_with(const fs::path& dir,
                                               const std::vector<std::uint8_t>& doc) {
    std::FILE* f = std::fopen((dir / "congregation.ydoc").c_str(), "wb");
    std::fwrite(doc.data(), 1, doc.size(), f);
    std::fclose(f);
    return docstore::DocStore::open(dir).value();
}

// Remote updates of people this computer does not write.
std::vector<std::vector<std::uint8_t>> remote_stream(const std::vector<std::uint8_t>& doc, int n) {
    ydoc::Doc peer;
    (void)peer.apply_update(doc, "sync");
    std::vector<std::vector<std::uint8_t>> out;
    peer.set_observer([&](std::span<const std::uint8_t> u, std::string_view) {
        out.emplace_back(u.begin(), u.end());
    });
    for (int i = 0; i < n; ++i)
        peer.write("", [&](ydoc::WriteTxn& t) {
            t.set("people", "p" + std::to_string(400 + i % 400),
                  docstore::json_to_any(person(400 + i % 400, i + 1)));
        });
    return out;
}

constexpr int stream_length = 2000;

void BM_StreamThroughStore(benchmark::State& state) {
    const auto doc = congregation();
    const auto remote = remote_stream(doc, stream_length);
    Folder folder("store");
    auto store = store_with(folder.dir, doc);
    auto rx = store->subscribe(); // what the document loop drains
    std::size_t i = 0;
    for (auto _ : state) {
        const int p = static_cast<int>(i % 400);
        store->write_entries("people", {{"p" + std::to_string(p), person(p, int(i) + 1)}},
                             "renderer");
        (void)store->apply_update(remote[i % remote.size()], "sync");
        while (std::holds_alternative<docstore::DocUpdate>(rx.try_recv())) {
        }
        ++i;
    }
    state.counters["journal_entries"] = static_cast<double>(store->journal_size());
}
BENCHMARK(BM_StreamThroughStore)->Iterations(stream_length)->Unit(benchmark::kMicrosecond);

void BM_StreamThroughBareDocument(benchmark::State& state) {
    const auto doc = congregation();
    const auto remote = remote_stream(doc, stream_length);
    ydoc::Doc d;
    (void)d.apply_update(doc, "disk");
    std::vector<std::uint8_t> last;
    d.set_observer([&](std::span<const std::uint8_t> u, std::string_view) {
        last.assign(u.begin(), u.end());
    });
    std::size_t i = 0;
    for (auto _ : state) {
        const int p = static_cast<int>(i % 400);
        d.write("renderer", [&](ydoc::WriteTxn& t) {
            t.set("people", "p" + std::to_string(p), docstore::json_to_any(person(p, int(i) + 1)));
        });
        (void)d.apply_update(remote[i % remote.size()], "sync");
        ++i;
    }
}
BENCHMARK(BM_StreamThroughBareDocument)->Iterations(stream_length)->Unit(benchmark::kMicrosecond);

// Two computers write one person's different fields; each takes the other's
// write, and the one whose write lost merges.
void BM_OneConflictingRecordMerged(benchmark::State& state) {
    const auto doc = congregation();
    Folder fa("a"), fb("b");
    auto a = store_with(fa.dir, doc);
    auto b = store_with(fb.dir, doc);
    auto ra = a->subscribe();
    auto rb = b->subscribe();
    auto last_update = [](util::BroadcastReceiver<docstore::DocUpdate>& rx) {
        std::vector<std::uint8_t> out;
        for (;;) {
            auto r = rx.try_recv();
            auto* u = std::get_if<docstore::DocUpdate>(&r);
            if (!u)
                return out;
            out = std::move(u->update);
        }
    };
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        json pa = a->get("people", "p7").value();
        pa["phone"] = "A" + std::to_string(i);
        pa["updatedAt"] = 1773075940000.0 + i;
        a->write_entries("people", {{"p7", pa}}, "renderer");
        json pb = b->get("people", "p7").value();
        pb["notes"] = "B" + std::to_string(i);
        pb["updatedAt"] = 1773075940001.0 + i;
        b->write_entries("people", {{"p7", pb}}, "renderer");
        auto ua = last_update(ra), ub = last_update(rb);
        state.ResumeTiming();
        (void)a->apply_update(ub, "sync");
        (void)b->apply_update(ua, "sync");
        state.PauseTiming();
        // Each takes the other's merge, so that the next round starts equal.
        auto ma = last_update(ra), mb = last_update(rb);
        if (!ma.empty())
            (void)b->apply_update(ma, "sync");
        if (!mb.empty())
            (void)a->apply_update(mb, "sync");
        last_update(ra);
        last_update(rb);
        json got = a->get("people", "p7").value();
        if (got.value("phone", "") != pa["phone"] || got.value("notes", "") != pb["notes"]) {
            state.SkipWithError("a change was lost");
            break;
        }
        ++i;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OneConflictingRecordMerged)->Iterations(50)->Unit(benchmark::kMillisecond);

// One computer saves a person 100 times (another field each time) while the
// other changes the mobile once; each then takes the other's copy, and the
// merges run (both sides, the second against the first's merge).
void BM_MergeAfter100WritesOfOneRecord(benchmark::State& state) {
    const auto doc = congregation();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Folder fa("busy" + std::to_string(round)), fb("away" + std::to_string(round));
        auto a = store_with(fa.dir, doc);
        auto b = store_with(fb.dir, doc);
        json pb = b->get("people", "p7").value();
        pb["phone"] = "B" + std::to_string(round);
        pb["updatedAt"] = 1773075930000.0;
        b->write_entries("people", {{"p7", pb}}, "renderer");
        json pa = a->get("people", "p7").value();
        for (int i = 0; i < 100; ++i) {
            pa["notes"] = "A" + std::to_string(i);
            pa["updatedAt"] = 1773075940000.0 + i;
            a->write_entries("people", {{"p7", pa}}, "renderer");
        }
        // What each lacks of the other's copy, as one update.
        const auto diff = [](const std::vector<std::uint8_t>& from,
                             const std::vector<std::uint8_t>& to) {
            ydoc::Doc f, t;
            (void)f.apply_update(from, "sync");
            (void)t.apply_update(to, "sync");
            const auto sv = t.read([](const ydoc::ReadTxn& r) { return r.encode_state_vector(); });
            return f.read([&](const ydoc::ReadTxn& r) { return r.encode_state_as_update(sv); });
        };
        const auto copy_a = a->encode_state(), copy_b = b->encode_state();
        const auto to_a = diff(copy_b, copy_a), to_b = diff(copy_a, copy_b);
        state.ResumeTiming();
        (void)a->apply_update(to_a, "sync");
        (void)b->apply_update(to_b, "sync");
        state.PauseTiming();
        json got = b->get("people", "p7").value();
        if (got.value("phone", "") != pb["phone"] || got.value("notes", "") != pa["notes"]) {
            state.SkipWithError("a change was lost");
            break;
        }
        ++round;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MergeAfter100WritesOfOneRecord)->Iterations(10)->Unit(benchmark::kMillisecond);

// A save after one record is written, the journal holding 5,000 other
// entries or none: the same 5,000 writes are made in both, this computer's
// own (journaled, held by no member yet) or another's. A save writes the
// document and what changed in the journal, not the journal whole.
void BM_SaveWithJournalEntries(benchmark::State& state) {
    const auto doc = congregation();
    const bool journaled = state.range(0) != 0;
    Folder folder(journaled ? "save-journaled" : "save-unjournaled");
    auto store = store_with(folder.dir, doc);
    docstore::JsonEntries writes;
    for (int i = 0; i < 5000; ++i)
        writes.emplace_back(week_of(i % weeks) + "|slot" + std::to_string(i / weeks),
                            json{{"personId", "p" + std::to_string(i % people)},
                                 {"at", 1773075940000.0 + i},
                                 {"by", "Poste"}});
    store->write_entries("assignments", std::move(writes), journaled ? "renderer" : "sync");
    if (!store->save()) {
        state.SkipWithError("the first save failed");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store->write_entries("people", {{"p7", person(7, ++i)}}, "renderer");
        state.ResumeTiming();
        if (!store->save()) {
            state.SkipWithError("a save failed");
            break;
        }
    }
    state.counters["journal_entries"] = static_cast<double>(store->journal_size());
}
BENCHMARK(BM_SaveWithJournalEntries)
    ->ArgName("journaled")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
