// Two or three computers' stores exchanging whole copies as the shared folder
// does (origin "sync"): concurrent writes of one record keep both changes.

#include "docstore/doc_store.hpp"
#include "docstore/json_any.hpp"
#include "docstore_temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;
using docstore::DocStore;
using docstore::JsonEntries;
using docstore::MergeNotice;
using nlohmann::json;

namespace {

class ConcurrentWrites : public TempDirTest {
  protected:
    std::shared_ptr<DocStore> open(const std::string& name) {
        fs::create_directories(dir / name);
        auto s = DocStore::open(dir / name);
        EXPECT_TRUE(s) << name;
        return s.value();
    }

    static void write(DocStore& s, const std::string& map, const std::string& key, json value,
                      const std::string& origin = "renderer") {
        s.write_entries(map, {{key, std::move(value)}}, origin);
    }
    // The record with `changes` overlaid, as an editor saves it.
    static void edit(DocStore& s, const std::string& map, const std::string& key, json changes,
                     const std::string& origin = "renderer") {
        json v = s.get(map, key).value_or(json::object());
        for (auto& [k, c] : changes.items())
            v[k] = c;
        write(s, map, key, v, origin);
    }
    // A window whose page writes with its own client id, as the real page
    // does: the client ids choose which of two concurrent writes wins.
    static void page_write(DocStore& s, std::uint32_t client,
                           const std::function<void(ydoc::WriteTxn&)>& f) {
        ydoc::Doc page(client);
        ASSERT_TRUE(page.apply_update(s.encode_state(), "native"));
        auto before = page.read([](const ydoc::ReadTxn& t) { return t.encode_state_vector(); });
        page.write("", f);
        auto bytes =
            page.read([&](const ydoc::ReadTxn& t) { return t.encode_state_as_update(before); });
        ASSERT_TRUE(s.apply_update(bytes, "renderer"));
    }
    static void page_edit(DocStore& s, std::uint32_t client, const std::string& map,
                          const std::string& key, const json& changes) {
        json v = s.get(map, key).value_or(json::object());
        for (auto& [k, c] : changes.items())
            v[k] = c;
        page_write(s, client,
                   [&](ydoc::WriteTxn& t) { t.set(map, key, docstore::json_to_any(v)); });
    }
    static void page_delete(DocStore& s, std::uint32_t client, const std::string& map,
                            const std::string& key) {
        page_write(s, client, [&](ydoc::WriteTxn& t) { t.remove(map, key); });
    }
    static void send(DocStore& from, DocStore& to) {
        ASSERT_TRUE(to.apply_update(from.encode_state(), "sync"));
    }
    // Every copy taken by every other until nothing changes.
    static void converge(const std::vector<DocStore*>& stores) {
        for (int round = 0; round < 6; ++round) {
            bool changed = false;
            for (DocStore* from : stores)
                for (DocStore* to : stores)
                    if (from != to) {
                        auto merged = to->merge_update(from->encode_state(), "sync");
                        ASSERT_TRUE(merged);
                        changed = changed || *merged;
                    }
            if (!changed)
                return;
        }
        FAIL() << "the copies do not settle";
    }
    // The merges map's entries that tell someone something.
    static std::vector<json> notices_in(DocStore& s) {
        std::vector<json> out;
        for (auto& [k, v] : s.read_map("merges"))
            if (v.contains("dropped"))
                out.push_back(v);
        return out;
    }
    static void expect_same(const std::vector<DocStore*>& stores, const std::string& map) {
        for (DocStore* s : stores)
            EXPECT_EQ(json(s->read_map(map)), json(stores[0]->read_map(map)));
    }
};

json person(const char* id) {
    return {{"id", id}, {"firstName", "Anne"}, {"lastName", "Roy"}, {"updatedAt", 1000}};
}

json with(json v, const json& changes) {
    v.update(changes);
    return v;
}

} // namespace

TEST_F(ConcurrentWrites, BothChangesOfOneRecordAreKept) {
    struct Case {
        const char* name;
        const char* map;
        json start;
        json mine;   // changes overlaid on a
        json theirs; // changes overlaid on b
        json expected;
    };
    const std::vector<Case> cases = {
        {"phone and notes",
         "people",
         person("p1"),
         {{"phone", "0601"}, {"updatedAt", 2000}},
         {{"notes", "clé"}, {"updatedAt", 2001}},
         {{"phone", "0601"}, {"notes", "clé"}, {"updatedAt", 2001}}},
        {"talk title and event",
         "programs",
         {{"weekOf", "2025-03-10"}, {"weekend", {{"wtTitle", "W"}}}, {"updatedAt", 5}},
         {{"weekend", {{"wtTitle", "W"}, {"talkTitle", "Espérance"}}}, {"updatedAt", 6}},
         {{"event", "Assemblée"}, {"updatedAt", 7}},
         {{"weekend", {{"wtTitle", "W"}, {"talkTitle", "Espérance"}}},
          {"event", "Assemblée"},
          {"updatedAt", 7}}},
        {"two absences",
         "people",
         with(person("p2"),
              {{"away", json::array({{{"from", "2025-01-01"}, {"to", "2025-01-05"}}})}}),
         {{"away", json::array({{{"from", "2025-01-01"}, {"to", "2025-01-05"}},
                                {{"from", "2025-02-01"}, {"to", "2025-02-02"}, {"note", "a"}}})}},
         {{"away", json::array({{{"from", "2025-01-01"}, {"to", "2025-01-05"}},
                                {{"from", "2025-03-01"}, {"to", "2025-03-02"}, {"note", "b"}}})}},
         json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto a = open("a"), b = open("b");
        const std::string key =
            c.map == std::string("people") ? c.start["id"].get<std::string>() : "2025-03-10";
        write(*a, c.map, key, c.start);
        send(*a, *b);
        edit(*a, c.map, key, c.mine);
        edit(*b, c.map, key, c.theirs);
        converge({a.get(), b.get()});
        expect_same({a.get(), b.get()}, c.map);
        json got = a->get(c.map, key).value();
        for (auto& [k, v] : c.expected.items())
            EXPECT_TRUE(docstore::json_equal(got[k], v)) << k << ": " << got.dump();
        if (c.name == std::string("two absences")) {
            ASSERT_EQ(got["away"].size(), 3u) << got.dump();
        }
        EXPECT_TRUE(a->take_notices().empty());
        EXPECT_TRUE(b->take_notices().empty());
    }
}

TEST_F(ConcurrentWrites, TheSameFieldKeepsTheLaterAndTellsOnce) {
    for (bool a_later : {false, true}) {
        SCOPED_TRACE(a_later);
        TearDown();
        SetUp();
        auto a = open("a"), b = open("b");
        write(*a, "people", "p1", person("p1"));
        send(*a, *b);
        edit(*a, "people", "p1", {{"phone", "A"}, {"updatedAt", a_later ? 3000 : 2000}});
        edit(*b, "people", "p1", {{"phone", "B"}, {"updatedAt", a_later ? 2000 : 3000}});
        converge({a.get(), b.get()});
        expect_same({a.get(), b.get()}, "people");
        const char* later = a_later ? "A" : "B";
        EXPECT_EQ(a->get("people", "p1").value()["phone"], later);
        // Told where the value was dropped, and only there.
        auto na = a->take_notices(), nb = b->take_notices();
        ASSERT_EQ((a_later ? nb : na).size(), 1u);
        ASSERT_EQ((a_later ? na : nb).size(), 0u);
        const MergeNotice& n = na.empty() ? nb[0] : na[0];
        EXPECT_EQ(n.map, "people");
        EXPECT_EQ(n.key, "p1");
        EXPECT_EQ(n.field, "phone");
        EXPECT_EQ(n.kept, later);
        EXPECT_GT(n.at, 0);
        EXPECT_EQ(
            docstore::to_json(na.empty() ? nb : na),
            json::parse(R"([{"kind":"field","map":"people","key":"p1","field":"phone","kept":")" +
                        std::string(later) + R"(","at":)" + std::to_string(n.at) + "}]"));
    }
}

TEST_F(ConcurrentWrites, AWriteThatSawOursIsNotRewritten) {
    auto a = open("a"), b = open("b");
    write(*a, "people", "p1", person("p1"));
    send(*a, *b);
    edit(*a, "people", "p1", {{"phone", "1"}});
    send(*a, *b);
    // b changes the phone back knowing a's write: a deliberate later write.
    edit(*b, "people", "p1", {{"phone", "2"}});
    auto rx = a->subscribe();
    send(*b, *a);
    EXPECT_EQ(a->get("people", "p1").value()["phone"], "2");
    int merges = 0;
    while (true) {
        auto r = rx.try_recv();
        auto* u = std::get_if<docstore::DocUpdate>(&r);
        if (!u)
            break;
        merges += u->origin == "merge";
    }
    EXPECT_EQ(merges, 0);
    EXPECT_EQ(a->journal_size(), 0u);
    EXPECT_EQ(b->journal_size(), 1u);
}

TEST_F(ConcurrentWrites, APageWriteThatArrivesAfterARemoteOneItDidNotSee) {
    auto a = open("a"), b = open("b");
    write(*a, "people", "p1", person("p1"));
    // The page holds what a held then.
    ydoc::Doc page;
    ASSERT_TRUE(page.apply_update(a->encode_state(), "native"));
    send(*a, *b);
    edit(*b, "people", "p1", {{"notes", "de b"}, {"updatedAt", 1500}});
    send(*b, *a);
    // The page's edit, made before the remote one reached it.
    auto before = page.read([](const ydoc::ReadTxn& t) { return t.encode_state_vector(); });
    page.write("", [](ydoc::WriteTxn& t) {
        json v = person("p1");
        v["phone"] = "0601";
        v["updatedAt"] = 1600;
        t.set("people", "p1", docstore::json_to_any(v));
    });
    auto edit_bytes =
        page.read([&](const ydoc::ReadTxn& t) { return t.encode_state_as_update(before); });
    ASSERT_TRUE(a->apply_update(edit_bytes, "renderer"));
    converge({a.get(), b.get()});
    json got = b->get("people", "p1").value();
    EXPECT_EQ(got["phone"], "0601") << got.dump();
    EXPECT_EQ(got["notes"], "de b") << got.dump();
    expect_same({a.get(), b.get()}, "people");
}

TEST_F(ConcurrentWrites, AnOfflineSpellAcrossARestartKeepsEveryEdit) {
    auto a = open("a"), b = open("b");
    write(*a, "people", "p1", person("p1"));
    write(*a, "programs", "2025-03-10", {{"weekOf", "2025-03-10"}, {"updatedAt", 1}});
    send(*a, *b);
    // Offline: several edits on both sides.
    edit(*a, "people", "p1", {{"phone", "1"}, {"updatedAt", 2000}});
    edit(*a, "people", "p1", {{"email", "a@x"}, {"updatedAt", 2001}});
    edit(*a, "programs", "2025-03-10", {{"weekend", {{"talkTitle", "T"}}}, {"updatedAt", 2}});
    edit(*b, "people", "p1", {{"notes", "n"}, {"updatedAt", 2002}});
    edit(*b, "people", "p1", {{"group", "G"}, {"updatedAt", 2003}});
    edit(*b, "programs", "2025-03-10", {{"event", "Visite"}, {"updatedAt", 3}});
    ASSERT_TRUE(a->save());
    ASSERT_TRUE(b->save());
    EXPECT_TRUE(fs::is_regular_file(dir / "a" / docstore::journal_file_name));
    a.reset();
    b.reset();
    a = open("a");
    b = open("b");
    EXPECT_EQ(a->journal_size(), 2u);
    converge({a.get(), b.get()});
    expect_same({a.get(), b.get()}, "people");
    expect_same({a.get(), b.get()}, "programs");
    json p = a->get("people", "p1").value();
    EXPECT_EQ(p["phone"], "1");
    EXPECT_EQ(p["email"], "a@x");
    EXPECT_EQ(p["notes"], "n");
    EXPECT_EQ(p["group"], "G");
    json w = a->get("programs", "2025-03-10").value();
    EXPECT_EQ(w["weekend"]["talkTitle"], "T");
    EXPECT_EQ(w["event"], "Visite");
}

TEST_F(ConcurrentWrites, ADamagedOrForeignJournalIsIgnored) {
    const std::string unheld =
        R"({"map":"people","key":"p1","mine":{},"at":1,"ours":[{"client":5,"clock":0,"value":{}}]})";
    const std::vector<std::string> contents = {
        "{not json",
        "[1,2]",
        R"([{"map":"people","key":"p1","mine":{},"at":1,"ours":[]}])",
        "[" + unheld + "]",
        R"({"unseenWrites":2})"
        "\n",
        R"({"unseenWrites":1})",
        R"({"unseenWrites":1})"
        "\n"
        R"({"set":)" +
            unheld + "}\n"};
    auto a = open("a");
    write(*a, "people", "p1", person("p1"));
    ASSERT_TRUE(a->save());
    a.reset();
    const fs::path file = dir / "a" / docstore::journal_file_name;
    auto reopened = [&] {
        auto s = open("a");
        EXPECT_EQ(s->get("people", "p1").value()["firstName"], "Anne");
        // The last ones name a write the document does not hold.
        EXPECT_EQ(s->journal_size(), 0u);
    };
    for (const std::string& c : contents) {
        SCOPED_TRACE(c);
        put(file, c);
        reopened();
    }
    // Too large to be a journal: refused without being read.
    put(file, "");
    fs::resize_file(file, docstore::max_journal_file_size + 10);
    reopened();
}

TEST_F(ConcurrentWrites, EntriesEndOnceEveryMemberHoldsThem) {
    auto a = open("a"), b = open("b"), c = open("c");
    write(*a, "people", "p1", person("p1"));
    write(*a, "people", "p2", person("p2"));
    ASSERT_EQ(a->journal_size(), 2u);
    auto sv_of = [](DocStore& s) {
        auto u = ydoc::decode_update(s.encode_state());
        return ydoc::update_state_vector(*u);
    };
    send(*a, *b);
    a->members_hold({sv_of(*b), sv_of(*c)});
    EXPECT_EQ(a->journal_size(), 2u) << "c holds nothing yet";
    write(*a, "people", "p2", with(person("p2"), {{"phone", "9"}}));
    send(*a, *c);
    a->members_hold({sv_of(*b), sv_of(*c)});
    EXPECT_EQ(a->journal_size(), 1u) << "b lacks the second write of p2";
    // A look at the members that retires nothing leaves the file as it is.
    write(*a, "people", "p3", person("p3"));
    ASSERT_TRUE(a->save());
    const fs::path file = dir / "a" / docstore::journal_file_name;
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    a->members_hold({sv_of(*b), sv_of(*c)});
    write(*a, "settings", "name", "Nord", "sync");
    ASSERT_TRUE(a->save());
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten";
    a->members_hold({});
    EXPECT_EQ(a->journal_size(), 0u);
    // Not needed outside a space: dropped at the save.
    write(*b, "people", "p3", person("p3"));
    b->set_journal_needed([] { return false; });
    ASSERT_TRUE(b->save());
    EXPECT_EQ(b->journal_size(), 0u);
}

TEST_F(ConcurrentWrites, ARestoreIsFollowedAtOnce) {
    // A backup holding a later write made knowing ours: nothing left to merge,
    // found by the restore itself and not by whatever commit comes next.
    auto a = open("a");
    write(*a, "people", "p1", person("p1"));
    ASSERT_EQ(a->journal_size(), 1u);
    ydoc::Doc elsewhere;
    ASSERT_TRUE(elsewhere.apply_update(a->encode_state(), "sync"));
    elsewhere.write("", [](ydoc::WriteTxn& t) {
        t.set("people", "p1", docstore::json_to_any(with(person("p1"), {{"phone", "7"}})));
    });
    ASSERT_TRUE(a->restore_document(elsewhere.encode_state_as_update(), "restore"));
    EXPECT_EQ(a->journal_size(), 0u);
    EXPECT_EQ(a->get("people", "p1").value()["phone"], "7");
}

// Three computers writing random changes of a few records, exchanging in
// random orders with offline spells. After a full exchange all three are
// equal; a field written once holds that value, a field written more than
// once one of its values (concurrent writes of one field keep the record
// edited later), and every absence added is there.
TEST_F(ConcurrentWrites, RandomisedThreeComputers) {
    const std::vector<std::string> scalars = {"phone", "email", "notes", "group"};
    const std::vector<std::string> ids = {"p1", "p2", "p3"};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        TearDown();
        SetUp();
        std::mt19937 rng(seed);
        std::vector<std::shared_ptr<DocStore>> s = {open("a"), open("b"), open("c")};
        std::vector<DocStore*> all = {s[0].get(), s[1].get(), s[2].get()};
        // As the sync does: a copy taken, then what each other member's copy
        // last taken holds.
        std::vector<std::vector<DocStore::StateVector>> seen(3,
                                                             std::vector<DocStore::StateVector>(3));
        const auto take = [&](int from, int to) {
            auto sv = s[to]->apply_copy(s[from]->encode_state(), "sync");
            ASSERT_TRUE(sv);
            seen[to][from] = *sv;
            std::vector<DocStore::StateVector> members;
            for (int m = 0; m < 3; ++m)
                if (m != to)
                    members.push_back(seen[to][m]);
            s[to]->members_hold(members);
        };
        const auto settle = [&] {
            for (int round = 0; round < 8; ++round)
                for (int from = 0; from < 3; ++from)
                    for (int to = 0; to < 3; ++to)
                        if (from != to)
                            take(from, to);
        };
        for (const auto& id : ids)
            write(*s[0], "people", id, person(id.c_str()));
        settle();
        // The last write of each (record, field): its value; list elements
        // added and not removed since.
        std::map<std::pair<std::string, std::string>, std::vector<std::string>> written;
        std::set<std::pair<std::string, std::string>> away_added;
        std::int64_t clock = 2000;
        std::vector<bool> online = {true, true, true};
        for (int step = 0; step < 80; ++step) {
            const int who = static_cast<int>(rng() % 3);
            const std::string& id = ids[rng() % ids.size()];
            const int what = static_cast<int>(rng() % 10);
            if (what < 5) {
                const std::string& field = scalars[rng() % scalars.size()];
                std::string value = field + std::to_string(step);
                edit(*s[who], "people", id, {{field, value}, {"updatedAt", ++clock}});
                written[{id, field}].push_back(value);
            } else if (what < 7) {
                std::string day = "2025-01-" + std::to_string(10 + step % 19);
                json v = s[who]->get("people", id).value();
                json away = v.value("away", json::array());
                away.push_back({{"from", day}, {"to", day}, {"note", std::to_string(step)}});
                edit(*s[who], "people", id, {{"away", away}, {"updatedAt", ++clock}});
                away_added.insert({id, std::to_string(step)});
            } else if (what < 8) {
                online[who] = !online[who];
            } else {
                // One copy taken by one computer, both online.
                const int to = (who + 1 + static_cast<int>(rng() % 2)) % 3;
                if (online[who] && online[to])
                    take(who, to);
            }
            if (step % 20 == 19) {
                // One store closed and opened again from its files.
                const int r = static_cast<int>(rng() % 3);
                ASSERT_TRUE(s[r]->save());
                s[r].reset();
                s[r] = open(std::string(1, static_cast<char>('a' + r)));
                all[r] = s[r].get();
            }
        }
        settle();
        converge(all);
        expect_same(all, "people");
        for (const auto& [k, values] : written) {
            json p = s[0]->get("people", k.first).value();
            const std::string got = p.value(k.second, "");
            if (values.size() == 1)
                EXPECT_EQ(got, values[0]) << k.first << "." << k.second;
            else
                EXPECT_NE(std::find(values.begin(), values.end(), got), values.end())
                    << k.first << "." << k.second << " = " << got;
        }
        for (const auto& [id, note] : away_added) {
            json p = s[0]->get("people", id).value();
            bool found = false;
            for (const auto& e : p.value("away", json::array()))
                found = found || e.value("note", "") == note;
            EXPECT_TRUE(found) << id << " away " << note;
        }
    }
}

// Clients of the pages: Yjs keeps the concurrent write of the higher one.
constexpr std::uint32_t low = 11, high = 4000000000u;

// One store writes the notes of a record many times while another, away,
// changes the mobile once: both changes stay, whichever write Yjs keeps,
// and nobody is told (no field was changed on both sides).
TEST_F(ConcurrentWrites, ManyWritesOnOneSideAgainstOneChangeOnTheOther) {
    for (int writes : {17, 100})
        for (bool away_wins : {false, true}) {
            SCOPED_TRACE(std::to_string(writes) + (away_wins ? " away wins" : " busy wins"));
            TearDown();
            SetUp();
            auto busy = open("busy"), away = open("away");
            const std::uint32_t busy_page = away_wins ? low : high;
            const std::uint32_t away_page = away_wins ? high : low;
            write(*busy, "people", "p1", with(person("p1"), {{"phone", "000"}}));
            send(*busy, *away);
            page_edit(*away, away_page, "people", "p1", {{"phone", "0611"}, {"updatedAt", 1500}});
            for (int i = 0; i < writes; ++i)
                page_edit(*busy, busy_page, "people", "p1",
                          {{"notes", "note " + std::to_string(i)}, {"updatedAt", 2000 + i}});
            converge({busy.get(), away.get()});
            expect_same({busy.get(), away.get()}, "people");
            json got = busy->get("people", "p1").value();
            EXPECT_EQ(got["phone"], "0611") << got.dump();
            EXPECT_EQ(got["notes"], "note " + std::to_string(writes - 1)) << got.dump();
            EXPECT_TRUE(busy->take_notices().empty());
            EXPECT_TRUE(away->take_notices().empty());
        }
}

// Two computers online write a record in turns, each seeing the other's
// writes; a third, away, changed the mobile. The one that only relayed and
// then wrote on top still finds the away computer's base.
TEST_F(ConcurrentWrites, AnAwayChangeAgainstWritesSharedByTwoComputersOnline) {
    for (bool away_wins : {false, true}) {
        SCOPED_TRACE(away_wins ? "away wins" : "online wins");
        TearDown();
        SetUp();
        auto a = open("a"), b = open("b"), c = open("c");
        const std::uint32_t a_page = away_wins ? low : high - 2,
                            b_page = away_wins ? low + 1 : high;
        const std::uint32_t c_page = away_wins ? high : low + 2;
        write(*a, "people", "p1", with(person("p1"), {{"phone", "000"}}));
        converge({a.get(), b.get(), c.get()});
        page_edit(*c, c_page, "people", "p1", {{"phone", "0622"}, {"updatedAt", 1500}});
        for (int i = 0; i < 20; ++i) {
            DocStore& w = i % 2 ? *b : *a;
            page_edit(w, i % 2 ? b_page : a_page, "people", "p1",
                      {{"notes", "n" + std::to_string(i)}, {"updatedAt", 2000 + i}});
            send(w, i % 2 ? *a : *b);
        }
        // b writes on top of what it relayed, then c comes back to b only.
        page_edit(*b, b_page, "people", "p1", {{"email", "b@x"}, {"updatedAt", 3000}});
        send(*c, *b);
        send(*b, *c);
        converge({a.get(), b.get(), c.get()});
        expect_same({a.get(), b.get(), c.get()}, "people");
        json got = a->get("people", "p1").value();
        EXPECT_EQ(got["phone"], "0622") << got.dump();
        EXPECT_EQ(got["notes"], "n19") << got.dump();
        EXPECT_EQ(got["email"], "b@x") << got.dump();
        for (DocStore* s : {a.get(), b.get(), c.get()})
            EXPECT_TRUE(s->take_notices().empty());
    }
}

// The same field on both: the later clock is kept everywhere, and the
// computer whose value was dropped is the one told, whichever write Yjs
// keeps and whichever store merges; both stores hold entries and merge the
// same pair, and they settle with one notice.
TEST_F(ConcurrentWrites, TheDroppedSideIsToldWhicheverWriteTheDocumentKeeps) {
    struct Case {
        bool a_page_high;
        bool a_later;
    };
    for (Case k : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(k.a_page_high) + std::to_string(k.a_later));
        TearDown();
        SetUp();
        auto a = open("a"), b = open("b");
        write(*a, "people", "p1", person("p1"));
        send(*a, *b);
        for (int i = 0; i < 17; ++i)
            page_edit(*a, k.a_page_high ? high : low, "people", "p1",
                      {{"notes", std::to_string(i)}, {"updatedAt", 2000 + i}});
        page_edit(*a, k.a_page_high ? high : low, "people", "p1",
                  {{"phone", "A"}, {"updatedAt", k.a_later ? 5000 : 3000}});
        page_edit(*b, k.a_page_high ? low : high, "people", "p1",
                  {{"phone", "B"}, {"updatedAt", k.a_later ? 3000 : 5000}});
        converge({a.get(), b.get()});
        expect_same({a.get(), b.get()}, "people");
        expect_same({a.get(), b.get()}, "merges");
        json got = a->get("people", "p1").value();
        EXPECT_EQ(got["phone"], k.a_later ? "A" : "B");
        EXPECT_EQ(got["notes"], "16");
        EXPECT_EQ(notices_in(*a).size(), 1u);
        auto na = a->take_notices(), nb = b->take_notices();
        auto& told = k.a_later ? nb : na;
        EXPECT_TRUE((k.a_later ? na : nb).empty());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].field, "phone");
        EXPECT_EQ(told[0].kept, k.a_later ? "A" : "B");
        // Settled: another exchange writes nothing and tells nothing.
        EXPECT_FALSE(a->merge_update(b->encode_state(), "sync").value());
        EXPECT_FALSE(b->merge_update(a->encode_state(), "sync").value());
        EXPECT_TRUE(a->take_notices().empty());
        EXPECT_TRUE(b->take_notices().empty());
        // Shown once, also after a restart.
        ASSERT_TRUE(a->save());
        ASSERT_TRUE(b->save());
        a.reset();
        b.reset();
        a = open("a");
        b = open("b");
        EXPECT_TRUE(a->take_notices().empty());
        EXPECT_TRUE(b->take_notices().empty());
    }
}

// A notice that arrives while the page does not listen is shown at the
// next start, on the computer whose value was dropped.
TEST_F(ConcurrentWrites, ANoticeNotYetShownIsShownAfterARestart) {
    auto a = open("a"), b = open("b");
    write(*a, "people", "p1", person("p1"));
    send(*a, *b);
    page_edit(*a, high, "people", "p1", {{"phone", "A"}, {"updatedAt", 3000}});
    page_edit(*b, low, "people", "p1", {{"phone", "B"}, {"updatedAt", 2000}});
    ASSERT_TRUE(b->save());
    b.reset();
    // a's write wins in the document and a merges: b's phone is dropped.
    b = open("b");
    converge({a.get(), b.get()});
    EXPECT_TRUE(a->take_notices().empty());
    ASSERT_TRUE(b->save());
    b.reset();
    b = open("b");
    auto nb = b->take_notices();
    ASSERT_EQ(nb.size(), 1u);
    EXPECT_EQ(nb[0].kept, "A");
}

// A record deleted on one computer while another edits it comes back with
// the edit, and both are told, each with its side.
TEST_F(ConcurrentWrites, ADeletionMetByAnEditIsToldOnBoth) {
    struct Case {
        const char* name;
        json change;
    };
    const std::vector<Case> cases = {
        {"mobile", {{"phone", "0633"}, {"updatedAt", 2000}}},
        {"absence",
         {{"away", json::array({{{"from", "2025-04-01"}, {"to", "2025-04-03"}}})},
          {"updatedAt", 2000}}},
    };
    for (const Case& c : cases)
        for (bool deleter_high : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (deleter_high ? " high" : " low"));
            TearDown();
            SetUp();
            auto a = open("a"), b = open("b");
            write(*a, "people", "p1", person("p1"));
            send(*a, *b);
            page_delete(*a, deleter_high ? high : low, "people", "p1");
            ASSERT_FALSE(a->get("people", "p1"));
            page_edit(*b, deleter_high ? low : high, "people", "p1", c.change);
            converge({a.get(), b.get()});
            expect_same({a.get(), b.get()}, "people");
            expect_same({a.get(), b.get()}, "merges");
            json got = a->get("people", "p1").value_or(json());
            for (auto& [k, v] : c.change.items())
                EXPECT_TRUE(docstore::json_equal(got[k], v)) << got.dump();
            EXPECT_EQ(got["firstName"], "Anne");
            auto na = a->take_notices(), nb = b->take_notices();
            ASSERT_EQ(na.size(), 1u);
            ASSERT_EQ(nb.size(), 1u);
            for (auto* n : {&na[0], &nb[0]}) {
                EXPECT_EQ(n->kind, "deleted");
                EXPECT_EQ(n->map, "people");
                EXPECT_EQ(n->key, "p1");
            }
            EXPECT_EQ(na[0].side, "deleted-here");
            EXPECT_EQ(nb[0].side, "edited-here");
            EXPECT_EQ(docstore::to_json(na)[0]["side"], "deleted-here");
        }
}

// An emergency contact removed on one computer while the other edits it:
// kept with the edit, both told.
TEST_F(ConcurrentWrites, AContactRemovedAndEditedIsKeptAndToldOnBoth) {
    for (bool remover_high : {false, true}) {
        SCOPED_TRACE(remover_high);
        TearDown();
        SetUp();
        auto a = open("a"), b = open("b");
        const json paul = {{"name", "Paul"}, {"phone", "01"}};
        const json lea = {{"name", "Léa"}, {"phone", "02"}};
        write(*a, "people", "p1", with(person("p1"), {{"emergency", json::array({paul, lea})}}));
        send(*a, *b);
        page_edit(*a, remover_high ? high : low, "people", "p1",
                  {{"emergency", json::array({lea})}, {"updatedAt", 2000}});
        page_edit(*b, remover_high ? low : high, "people", "p1",
                  {{"emergency", json::array({with(paul, {{"phone", "09"}}), lea})},
                   {"updatedAt", 2001}});
        converge({a.get(), b.get()});
        expect_same({a.get(), b.get()}, "people");
        json got = a->get("people", "p1").value();
        EXPECT_EQ(got["emergency"], json::array({with(paul, {{"phone", "09"}}), lea}))
            << got.dump();
        auto na = a->take_notices(), nb = b->take_notices();
        ASSERT_EQ(na.size(), 1u);
        ASSERT_EQ(nb.size(), 1u);
        EXPECT_EQ(na[0].kind, "deleted");
        EXPECT_EQ(na[0].field, "emergency");
        EXPECT_EQ(na[0].side, "deleted-here");
        EXPECT_EQ(nb[0].side, "edited-here");
    }
}

// The same newcomer added on two computers at once: told once on both.
TEST_F(ConcurrentWrites, TwoRecordsOfOneNewcomerAreToldOnBoth) {
    auto a = open("a"), b = open("b");
    write(*a, "people", "p0", person("p0"));
    send(*a, *b);
    write(*a, "people", "pa", {{"id", "pa"}, {"firstName", "Jean"}, {"lastName", "Dupont"}});
    write(*b, "people", "pb", {{"id", "pb"}, {"firstName", " jean "}, {"lastName", "DUPONT"}});
    // Another name, and an older person of the same name, are no double.
    write(*b, "people", "pc", {{"id", "pc"}, {"firstName", "Jeanne"}, {"lastName", "Dupont"}});
    converge({a.get(), b.get()});
    expect_same({a.get(), b.get()}, "merges");
    EXPECT_EQ(notices_in(*a).size(), 1u);
    for (DocStore* s : {a.get(), b.get()}) {
        auto n = s->take_notices();
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].kind, "double");
        EXPECT_EQ(n[0].key, "pa");
        EXPECT_EQ(n[0].other_key, "pb");
        EXPECT_EQ(docstore::to_json(n)[0]["otherKey"], "pb");
    }
}

namespace {

// Bytes this process has handed to write() so far (/proc/self/io "wchar").
std::uint64_t bytes_written_so_far() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "wchar:")
            return value;
    ADD_FAILURE() << "no wchar in /proc/self/io";
    return 0;
}

JsonEntries many_people(const std::string& prefix, int n) {
    JsonEntries out;
    for (int i = 0; i < n; ++i) {
        const std::string id = prefix + std::to_string(i);
        out.emplace_back(id, with(person(id.c_str()), {{"notes", std::string(120, 'n')}}));
    }
    return out;
}

JsonEntries many_assignments(const std::string& by, int n) {
    JsonEntries out;
    for (int i = 0; i < n; ++i)
        out.emplace_back("2025-" + std::to_string(1000 + i / 30) + "|slot" + by +
                             std::to_string(i % 30),
                         json{{"personId", "p" + std::to_string(i % 800)}, {"by", by}});
    return out;
}

} // namespace

TEST_F(ConcurrentWrites, NoEntryIsDroppedPastFiveThousand) {
    auto a = open("a");
    a->write_entries("people", many_people("p", 5100), "renderer");
    EXPECT_EQ(a->journal_size(), 5100u);
    ASSERT_TRUE(a->save());
    a.reset();
    a = open("a");
    EXPECT_EQ(a->journal_size(), 5100u);
}

TEST_F(ConcurrentWrites, AnEditMeetsAnAwayLaptopsEditAfterFiveThousandOtherWrites) {
    // Each side edits one record, fills 5,000 slots in, then edits the record
    // the other side edited first: whichever side's write wins, the losing
    // side's oldest entry must still be there to merge.
    auto a = open("a"), b = open("b");
    write(*a, "people", "x", person("x"));
    write(*a, "people", "y", person("y"));
    send(*a, *b);
    edit(*a, "people", "x", {{"phone", "06 a"}, {"updatedAt", 2000}});
    edit(*b, "people", "y", {{"notes", "de b"}, {"updatedAt", 2001}});
    a->write_entries("assignments", many_assignments("a", 5000), "renderer");
    b->write_entries("assignments", many_assignments("b", 5000), "renderer");
    edit(*a, "people", "y", {{"email", "a@x"}, {"updatedAt", 2002}});
    edit(*b, "people", "x", {{"group", "G"}, {"updatedAt", 2003}});
    converge({a.get(), b.get()});
    expect_same({a.get(), b.get()}, "people");
    json x = a->get("people", "x").value(), y = a->get("people", "y").value();
    EXPECT_EQ(x.value("phone", ""), "06 a") << x.dump();
    EXPECT_EQ(x.value("group", ""), "G") << x.dump();
    EXPECT_EQ(y.value("notes", ""), "de b") << y.dump();
    EXPECT_EQ(y.value("email", ""), "a@x") << y.dump();
}

TEST_F(ConcurrentWrites, ASaveWithFiveThousandEntriesWritesOnlyWhatChanged) {
    auto a = open("a");
    a->write_entries("people", many_people("p", 5000), "renderer");
    ASSERT_TRUE(a->save());
    const fs::path file = dir / "a" / docstore::journal_file_name;
    const auto journal_bytes = fs::file_size(file);
    ASSERT_GT(journal_bytes, 1'000'000u);
    for (int round = 0; round < 3; ++round) {
        edit(*a, "people", "p" + std::to_string(round), {{"phone", std::to_string(round)}});
        const std::uint64_t before = bytes_written_so_far();
        ASSERT_TRUE(a->save());
        const std::uint64_t written = bytes_written_so_far() - before;
        const auto document = fs::file_size(dir / "a" / "congregation.ydoc");
        ASSERT_GE(written, document);
        // The changed entry, not the 5,000.
        EXPECT_LT(written - document, 16'000u) << "round " << round;
    }
}

// Two computers exchanging copies as the shared folder does (each applies the
// other's whole copy, then learns what every member holds), the phone typed
// on both half a second apart from fresh pages: the later value is kept, and
// only the computer whose value was dropped is told, once, whichever page
// Yjs keeps and whoever applies first.
TEST_F(ConcurrentWrites, TheDroppedComputerIsToldWhateverTheExchangeOrder) {
    enum class Order { AFirst, BFirst, AtOnce };
    struct Case {
        bool a_page_high;
        Order order;
        bool listening; // the page took the notices before the exchange
    };
    std::vector<Case> cases;
    for (bool high_a : {false, true})
        for (Order o : {Order::AFirst, Order::BFirst, Order::AtOnce})
            for (bool l : {false, true})
                cases.push_back({high_a, o, l});
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.a_page_high) + " order " +
                     std::to_string(static_cast<int>(k.order)) + " listening " +
                     std::to_string(k.listening));
        TearDown();
        SetUp();
        auto a = open("a"), b = open("b");
        std::vector<MergeNotice> told_a, told_b;
        if (k.listening) {
            a->set_notice_sink([&](const std::vector<MergeNotice>& n) {
                told_a.insert(told_a.end(), n.begin(), n.end());
            });
            b->set_notice_sink([&](const std::vector<MergeNotice>& n) {
                told_b.insert(told_b.end(), n.begin(), n.end());
            });
            EXPECT_TRUE(a->take_notices().empty());
            EXPECT_TRUE(b->take_notices().empty());
        }
        const auto take = [](DocStore& to, const std::vector<std::uint8_t>& copy) {
            auto sv = to.apply_copy(copy, "sync");
            ASSERT_TRUE(sv);
            to.members_hold({*sv});
        };
        write(*a, "people", "paul", person("paul"));
        take(*b, a->encode_state());
        take(*a, b->encode_state());
        // Several rounds on one record, each from fresh pages, as a user
        // types the phone again: each round tells the dropped side once.
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE("round " + std::to_string(r));
            const std::string mine = "06 00 00 00 0" + std::to_string(r);
            const std::string theirs = "07 00 00 00 0" + std::to_string(r);
            const std::uint32_t lo = low + 2 * r, hi = high - 2 * r;
            page_edit(*a, k.a_page_high ? hi : lo, "people", "paul",
                      {{"phone", mine}, {"updatedAt", 10000 + 1000 * r}});
            page_edit(*b, k.a_page_high ? lo : hi, "people", "paul",
                      {{"phone", theirs}, {"updatedAt", 10500 + 1000 * r}});
            if (k.order == Order::AtOnce) {
                auto copy_a = a->encode_state(), copy_b = b->encode_state();
                take(*a, copy_b);
                take(*b, copy_a);
            } else if (k.order == Order::AFirst) {
                take(*a, b->encode_state());
            } else {
                take(*b, a->encode_state());
            }
            for (int round = 0; round < 4; ++round) {
                take(*a, b->encode_state());
                take(*b, a->encode_state());
            }
            expect_same({a.get(), b.get()}, "people");
            expect_same({a.get(), b.get()}, "merges");
            EXPECT_EQ(a->get("people", "paul").value()["phone"], theirs);
            for (auto& n : a->take_notices())
                told_a.push_back(n);
            for (auto& n : b->take_notices())
                told_b.push_back(n);
            EXPECT_TRUE(told_b.empty()) << told_b.size();
            ASSERT_EQ(told_a.size(), 1u);
            EXPECT_EQ(told_a[0].key, "paul");
            EXPECT_EQ(told_a[0].field, "phone");
            EXPECT_EQ(told_a[0].kept, theirs);
            told_a.clear();
            told_b.clear();
        }
    }
}
