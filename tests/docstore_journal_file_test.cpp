// The journal of unseen writes on disk: appended by each save, read back at
// start (torn end, the array of earlier builds), written whole now and then.

#include "docstore/journal_file.hpp"
#include "docstore/journal_log.hpp"
#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;
using docstore::JournalFile;
using docstore::WriteJournal;
using nlohmann::json;

namespace {

// Everything a journal holds, whatever the order of its changes.
json contents(const WriteJournal& j) {
    // Keying each entry by its map and key joined with a slash turns the result into a JSON
    // object, so two journals compare equal whatever order entries() returns them in.
    json entries = json::object();
    for (const docstore::JournalEntry* e : j.entries())
        entries[e->map + "/" + e->key] = WriteJournal::entry_json(*e);
    json chains = json::object();
    // Chains are keyed the same way from the two halves of each chain key. Extras are taken whole,
    // so journal-wide values count in every comparison.
    for (const docstore::JournalKey& k : j.chain_keys())
        chains[k.first + "/" + k.second] = j.chain_json(k);
    return {{"entries", entries}, {"chains", chains}, {"extras", j.extras()}};
}

// A new inode at the same path means the file was put there anew instead of appended to. A failed
// stat fails the test but still returns the zeroed inode.
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_ino;
}

class JournalFileTest : public TempDirTest {
  protected:
    fs::path file() const { return dir / "unseen-writes.json"; }
    // A save of the journal's changes into `f`.
    static void save(JournalFile& f, WriteJournal& j) {
        // prepare collects the journal's changes and write puts them on disk. If write answers
        // Replaced, the changes are prepared again with true passed and written once more; any
        // answer but Written then fails with the error's message. ASSERT_EQ leaves only this
        // helper, so the calling test goes on.
        std::optional<util::Error> error;
        auto pending = f.prepare(j);
        auto outcome = f.write(pending, error);
        if (outcome == JournalFile::Outcome::Replaced)
            outcome = f.write(f.prepare(j, true), error);
        ASSERT_EQ(outcome, JournalFile::Outcome::Written) << (error ? error->message : "");
    }
    // A fresh JournalFile on the same path reads only what is on disk, not what f holds in memory.
    json read_back() const { return contents(JournalFile(file()).load()); }

    // A write of `key` by client 7 at `clock`, onto the value before.
    static void write(WriteJournal& j, const std::string& key, std::uint64_t clock,
                      const json& value) {
        // Only the first write to a key gives a base, the record {"id": key}; later writes give
        // none and build on the entry already held. Both ids share the clock and the time is 1000
        // + clock, so write(j, "p2", 2, …) records time 1002.
        const docstore::JournalEntry* e = j.find("people", key);
        std::optional<json> base = e ? std::nullopt : std::optional(json{{"id", key}});
        j.record("people", key, base, ydoc::ItemId{3, clock}, value, ydoc::ItemId{7, clock},
                 static_cast<std::int64_t>(1000 + clock));
    }
};

} // namespace

TEST_F(JournalFileTest, SavesAppendAndReadBackEqualAtEveryStep) {
    // Random writes, deletions, chains, retirements and journal-wide values, saved
    // after every few: the file always reads back to what memory holds,
    // and is written whole only once it has grown well past it.
    std::mt19937 rng(11);
    JournalFile f(file());
    WriteJournal j = f.load();
    std::uint64_t clock = 0;
    int whole_writes = 0;
    std::optional<ino_t> inode;
    // With 40 keys over 3000 steps, each key is hit many times, so entries are rewritten, retired
    // and deleted again and again.
    for (int step = 0; step < 3000; ++step) {
        const std::string key = "p" + std::to_string(rng() % 40);
        switch (rng() % 10) {
        case 0:
            j.retire("people", key);
            break;
        case 1:
            j.add_link("people", key,
                       {ydoc::ItemId{9, ++clock}, ydoc::ItemId{9, clock - 1}, json{{"phone", step}},
                        rng() % 2 ? std::optional(ydoc::ItemId{9, clock + 1}) : std::nullopt});
            break;
        case 2:
            (void)j.note_own_client(rng() % 5, step * 1000);
            j.mark_shown("m" + std::to_string(rng() % 7), step);
            if (rng() % 4 == 0)
                j.forget_shown("m" + std::to_string(rng() % 7));
            break;
        case 3:
            j.add_merge_parents(ydoc::ItemId{4, ++clock}, {ydoc::ItemId{5, clock}}, step);
            break;
        case 4:
            j.record_delete("people", key, ydoc::ItemId{7, ++clock}, json{{"id", key}}, step, 7);
            break;
        case 5:
            j.seal_deletions(ydoc::ItemId{7, ++clock});
            break;
        case 6:
            (void)j.prune_chains(
                [&](ydoc::ItemId id) { return id.clock + 50 < clock; },
                [&](const std::string&, const std::string& k) { return k == "p0"; });
            break;
        default:
            write(j, key, ++clock, {{"id", key}, {"notes", std::string(rng() % 300, 'n')}});
        }
        if (rng() % 5 == 0) {
            save(f, j);
            // The first save counts as a whole write too, because inode starts empty and so
            // differs from any value.
            const ino_t now = inode_of(file());
            whole_writes += inode != now;
            inode = now;
            ASSERT_EQ(read_back(), contents(j)) << "step " << step;
        }
    }
    // Whole writes must happen more than once (the first save plus at least one more) but fewer
    // than 60 times in some 600 saves.
    EXPECT_GT(whole_writes, 1) << "never compacted";
    EXPECT_LT(whole_writes, 60) << "written whole far too often";
    // At the end the file must stay below compact_factor times the journal's text, plus
    // compact_slack and 8192 bytes of margin.
    EXPECT_LT(fs::file_size(file()), docstore::compact_factor * docstore::journal_text(j).size() +
                                         docstore::compact_slack + 8192);
}

TEST_F(JournalFileTest, ATornLastLineIsLeftOutAndTheFileWrittenWholeNext) {
    JournalFile f(file());
    WriteJournal j = f.load();
    write(j, "p1", 1, {{"id", "p1"}, {"phone", "1"}});
    write(j, "p2", 2, {{"id", "p2"}, {"phone", "2"}});
    j.mark_shown("m1", 5);
    j.add_link("people", "p1",
               {ydoc::ItemId{3, 1}, std::nullopt, json{{"id", "p1"}}, std::nullopt});
    save(f, j);
    const json saved = contents(j);
    // A crash while a later save appended.
    write(j, "p3", 3, {{"id", "p3"}});
    // These changes are never saved through f; their text is only used to build torn endings.
    const std::string line = docstore::journal_lines(j.take_changes());
    const std::string before = slurp(file());
    // Cuts after one byte, in the middle and one byte short leave no whole line, so each torn end
    // must be left out and the journal must read back as saved.
    for (std::size_t cut : {std::size_t{1}, line.size() / 2, line.size() - 1}) {
        SCOPED_TRACE(cut);
        put(file(), before + line.substr(0, cut));
        JournalFile again(file());
        WriteJournal back = again.load();
        EXPECT_EQ(contents(back), saved);
        // The next save does not append after the torn part.
        write(back, "p4", 4, {{"id", "p4"}});
        // again has just loaded a torn file, so this save must not simply add to its end.
        save(again, back);
        EXPECT_EQ(slurp(file()).find(line.substr(0, cut) + "{"), std::string::npos);
        EXPECT_EQ(read_back(), contents(back));
    }
}

TEST_F(JournalFileTest, TheArrayOfEarlierBuildsIsReadAndWrittenAsALog) {
    // As an earlier build wrote it.
    const std::string old =
        R"([{"at":1700,"key":"p1","known":[{"client":3,"clock":1,"value":{"id":"p1"}}],)"
        R"("map":"people","mine":{"id":"p1","phone":"06"},)"
        R"("ours":[{"client":7,"clock":4,"value":{"id":"p1","phone":"06"}}],)"
        R"("base":{"id":"p1"}},)"
        R"({"at":1800,"key":"2025-03-10","known":[],"map":"programs",)"
        R"("mine":{"weekOf":"2025-03-10"},)"
        R"("ours":[{"client":7,"clock":5,"value":{"weekOf":"2025-03-10"}}]}])";
    put(file(), old);
    JournalFile f(file());
    WriteJournal j = f.load();
    ASSERT_EQ(j.size(), 2u);
    const docstore::JournalEntry* p1 = j.find("people", "p1");
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->base, json({{"id", "p1"}}));
    EXPECT_EQ(p1->mine["phone"], "06");
    EXPECT_EQ(p1->ours.back().id, (ydoc::ItemId{7, 4}));
    const docstore::JournalEntry* week = j.find("programs", "2025-03-10");
    ASSERT_TRUE(week);
    EXPECT_FALSE(week->base);
    // The first save writes the log in its place, holding the same.
    save(f, j);
    EXPECT_TRUE(slurp(file()).starts_with(docstore::journal_header_line));
    EXPECT_EQ(read_back(), contents(j));
}

TEST_F(JournalFileTest, AFileReplacedBySomeoneElseIsWrittenWholeNotAppendedTo) {
    JournalFile f(file());
    WriteJournal j = f.load();
    write(j, "p1", 1, {{"id", "p1"}});
    save(f, j);
    // Another program put its own content there.
    put(file(), "autre chose\n");
    write(j, "p2", 2, {{"id", "p2"}});
    // The foreign text must be gone after this save; appending to it would leave "autre" in the
    // file, which the last check rules out.
    save(f, j);
    EXPECT_EQ(read_back(), contents(j));
    EXPECT_EQ(slurp(file()).find("autre"), std::string::npos);
}
