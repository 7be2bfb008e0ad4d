// Differential tests against the yjs package itself, run by node.
#include "ydoc/doc.hpp"
#include "ydoc_peer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace ydoc;
using namespace ydoc_test;

namespace {

// A fresh seed per run, or YDOC_SEED when set, to replay a failing run.
std::uint32_t fresh_seed() {
    // A set, non-empty YDOC_SEED is parsed as decimal, and text that does not parse gives seed 0.
    if (const char* env = std::getenv("YDOC_SEED"); env && *env)
        return static_cast<std::uint32_t>(std::strtoul(env, nullptr, 10));
    return std::random_device{}();
}

// A failing update is recorded as a non-fatal failure, so the later updates are still applied, and
// the resulting state is returned.
std::vector<std::uint8_t> apply_all(Doc& d, const std::vector<std::vector<std::uint8_t>>& ups) {
    for (const auto& u : ups) {
        auto r = d.apply_update(u, "sync");
        EXPECT_TRUE(r) << (r ? "" : r.error().message);
    }
    return d.encode_state_as_update();
}

// roots lists every root the scenario touches, and code is the JavaScript the peer runs.
struct Scenario {
    const char* name;
    std::vector<std::string> roots;
    const char* code; // returns the base64 updates of several Yjs clients
};

// Each scenario runs its own Yjs documents and returns every update they
// emitted, in the order they were made.
const std::vector<Scenario> kScenarios = {
    {"map overwrites and deletions",
     {"people", "settings"},
     R"(const ups = []; const a = new Y.Doc(); a.clientID = 11; a.on('update', u => ups.push(b64(u)));
        const m = a.getMap('people');
        for (let i = 0; i < 30; i++) m.set('p' + (i % 7), { id: 'p' + i, n: i, f: i + 0.5, big: 1700000000000 + i, ok: i % 2 === 0, tags: ['a', i], none: null, u: undefined });
        m.delete('p3'); m.delete('p4'); m.set('p3', 'back');
        a.transact(() => { m.set('x', 1); m.set('x', 2); m.delete('x'); m.set('y', new Uint8Array([1, 2, 3])) });
        a.getMap('settings').set('language', 'F'); a.getMap('settings').set('n', -2147483648);
        return ups)"},
    {"concurrent writes to one key",
     {"assignments"},
     R"(const ups = []; const docs = [5, 900, 77, 3000000000].map(c => { const d = new Y.Doc(); d.clientID = c; d.on('update', u => ups.push(b64(u))); return d });
        for (let round = 0; round < 6; round++) {
          docs.forEach((d, i) => d.getMap('assignments').set('k' + (round % 2), { by: i, round }));
          docs.forEach((d, i) => { if ((round + i) % 3 === 0) d.getMap('assignments').delete('k1') });
          if (round % 2 === 1) { const s = docs.map(d => Y.encodeStateAsUpdate(d)); docs.forEach(d => s.forEach(u => Y.applyUpdate(d, u))) }
        }
        return ups)"},
    {"nested types",
     {"people", "programs"},
     R"(const ups = []; const a = new Y.Doc(); a.clientID = 21; a.on('update', u => ups.push(b64(u)));
        const b = new Y.Doc(); b.clientID = 20; b.on('update', u => ups.push(b64(u)));
        const p = a.getMap('people');
        const inner = new Y.Map(); p.set('inner', inner); inner.set('a', 1); inner.set('deep', new Y.Map()); inner.get('deep').set('z', 'z');
        const arr = new Y.Array(); p.set('arr', arr); arr.insert(0, [1, 2, 3]); arr.insert(1, ['x', { o: 1 }]); arr.delete(0, 2);
        arr.insert(0, [new Uint8Array([9])]);
        const t = new Y.Text(); p.set('text', t); t.insert(0, 'héllo 😀 world'); t.format(0, 5, { bold: true }); t.insertEmbed(3, { img: 'x' }); t.delete(2, 4);
        const x = new Y.XmlElement('p'); p.set('xml', x); x.insert(0, [new Y.XmlText('hi'), new Y.XmlHook('h')]); x.setAttribute('k', 'v');
        p.set('frag', new Y.XmlFragment());
        p.set('sub', new Y.Doc({ guid: 'g-1', meta: { m: 1 } }));
        p.set('plain', 'value');
        Y.applyUpdate(b, Y.encodeStateAsUpdate(a));
        b.getMap('people').get('inner').set('a', 2);
        p.delete('arr'); inner.get('deep').set('z', 'zz');
        p.delete('inner');
        Y.applyUpdate(a, Y.encodeStateAsUpdate(b));
        a.getMap('programs').set('w', { weekOf: '2024-01-01' });
        return ups)"},
    {"text and arrays",
     {"text1", "arr1", "people"},
     R"(const ups = []; const docs = [3, 1, 2].map(c => { const d = new Y.Doc(); d.clientID = c; d.on('update', u => ups.push(b64(u))); return d });
        const sync = () => { const s = docs.map(d => Y.encodeStateAsUpdate(d)); docs.forEach(d => s.forEach(u => Y.applyUpdate(d, u))) };
        docs.forEach((d, i) => { d.getText('text1').insert(0, 'abc'.repeat(i + 1)); d.getArray('arr1').insert(0, [i, 'v' + i]) });
        sync();
        docs.forEach((d, i) => { const t = d.getText('text1'); t.insert(2, 'X' + i); t.delete(0, 1); d.getArray('arr1').insert(1, [i * 10]); d.getArray('arr1').delete(0, 1) });
        sync();
        docs[0].getText('text1').insert(1, '𝄞𝄞'); docs[1].getText('text1').delete(3, 3);
        docs[2].getMap('people').set('a', 'b');
        return ups)"},
};

// Each test gets its own node peer, started when the fixture is built.
class Yjs : public ::testing::Test {
  protected:
    Peer peer;
    std::vector<std::vector<std::uint8_t>> run(const Scenario& s) {
        // The script's returned array arrives in the reply's "result" field as base64 strings.
        auto r = peer.call({{"op", "script"}, {"id", -1}, {"code", s.code}});
        std::vector<std::vector<std::uint8_t>> ups;
        for (auto& u : r["result"])
            ups.push_back(unb64(u.get<std::string>()));
        return ups;
    }
    // Drops roots named text… and arr…, since maps_json only reads map entries; those roots are
    // checked through the peer's "full" view instead.
    std::vector<std::string> map_roots(const Scenario& s) {
        std::vector<std::string> out;
        for (auto& n : s.roots)
            if (!n.starts_with("text") && !n.starts_with("arr"))
                out.push_back(n);
        return out;
    }
};

} // namespace

// Updates written by Yjs, delivered in order, shuffled and duplicated, give
// the same maps here as in Yjs, and our encoded state is Yjs's, byte for byte.
TEST_F(Yjs, UpdatesFromYjsGiveTheSameDocument) {
    for (const auto& s : kScenarios) {
        SCOPED_TRACE(s.name);
        auto ups = run(s);
        ASSERT_FALSE(ups.empty());
        // What Yjs writes, an update or a whole document, is a document file.
        for (const auto& u : ups)
            EXPECT_TRUE(decode_document(u));
        // Delivery 0 uses the order the updates were made in. Delivery k adds 3k duplicates picked
        // at random and shuffles, so delivery 2 sends every update plus 6 repeats. Seeding with
        // the delivery number makes each delivery the same on every run.
        for (int order = 0; order < 4; ++order) {
            SCOPED_TRACE("delivery " + std::to_string(order));
            auto seq = ups;
            std::mt19937 rng(order);
            if (order > 0) {
                for (int i = 0; i < order * 3; ++i)
                    seq.push_back(ups[rng() % ups.size()]);
                std::shuffle(seq.begin(), seq.end(), rng);
            }
            // Peer ids 100 to 103 give each delivery a fresh Yjs document; the Yjs side uses
            // client 999 and this side 998, so neither writer collides with the scenario's
            // clients.
            int id = 100 + order;
            peer.make(id, 999);
            for (auto& u : seq)
                peer.apply(id, u);
            Doc ours(998);
            auto state = apply_all(ours, seq);
            EXPECT_EQ(maps_json(ours, map_roots(s)), peer.maps(id, map_roots(s)));
            // Yjs loads this side's encoded state, and its full view, text and arrays included,
            // must match the Yjs document fed the same updates.
            auto loaded = peer.load(state, s.roots);
            EXPECT_EQ(loaded["full"], peer.full(id, s.roots));
            EXPECT_EQ(b64(state), b64(peer.state(id)));
            EXPECT_TRUE(decode_document(peer.state(id)));
        }
    }
}

// Updates written here are read by Yjs to the same values.
TEST_F(Yjs, UpdatesFromHereGiveTheSameDocumentInYjs) {
    // The observer collects each transaction's update, and those updates are what Yjs later
    // applies.
    Doc d(12345);
    std::vector<std::vector<std::uint8_t>> ups;
    d.set_observer([&](std::span<const std::uint8_t> u, std::string_view) {
        ups.emplace_back(u.begin(), u.end());
    });
    d.write("", [](WriteTxn& t) {
        // One value of each plain kind: non-ASCII text, an integer beyond 32 bits, a fraction, a
        // list, undefined, null, and 2^60+3, which lies beyond 2^53 and comes back from Yjs in
        // {"$big": …} form.
        t.set("people", "a",
              Any{AnyMap{{"firstName", Any{std::string("Zoé")}},
                         {"updatedAt", Any{std::int64_t{1700000000123}}},
                         {"ratio", Any{0.1}},
                         {"privileges", Any{AnyList{Any{std::string("x")}}}},
                         {"away", Any{Undefined{}}},
                         {"n", Any{nullptr}},
                         {"huge", Any{(std::int64_t{1} << 60) + 3}}}});
        t.set("people", "b", Any{Bytes{1, 2}});
    });
    // Twenty transactions cycle k0, k1 and k2, each overwriting the last: k0 ends at 18, k1 at 19
    // and k2 at 17, and k1 is removed afterwards.
    for (int i = 0; i < 20; ++i)
        d.write("", [&](WriteTxn& t) {
            t.set("assignments", "k" + std::to_string(i % 3), Any{std::int64_t{i}});
        });
    d.write("", [](WriteTxn& t) {
        t.remove("assignments", "k1");
        t.set("settings", "auxClass", Any{true});
    });
    peer.make(1, 1);
    for (auto& u : ups)
        peer.apply(1, u);
    const std::vector<std::string> names = {"people", "assignments", "settings"};
    EXPECT_EQ(peer.maps(1, names), maps_json(d, names));
    auto loaded = peer.load(d.encode_state_as_update(), names);
    // The load reply is raw, so fix_big is applied here, while the maps wrapper applies it itself.
    EXPECT_EQ(fix_big(loaded["maps"]), maps_json(d, names));
    EXPECT_EQ(b64(peer.state(1)), b64(d.encode_state_as_update()));
}

// Structs whose dependencies are missing wait, are saved with the state, and
// are integrated when the rest arrives.
TEST_F(Yjs, PendingStructsAreKeptAndSaved) {
    // The scenario with four concurrent writers; more than six updates leaves plenty that depend
    // on the first.
    auto ups = run(kScenarios[1]);
    ASSERT_GT(ups.size(), 6u);
    Doc ours(4);
    // Everything but the first update: most of it waits.
    std::vector<std::vector<std::uint8_t>> rest(ups.begin() + 1, ups.end());
    apply_all(ours, rest);
    auto saved = ours.encode_state_as_update();
    Doc reloaded(5);
    ASSERT_TRUE(reloaded.apply_update(saved, "disk"));
    ASSERT_TRUE(reloaded.apply_update(ups[0], "sync"));
    peer.make(1, 1);
    for (auto& u : ups)
        peer.apply(1, u);
    EXPECT_EQ(maps_json(reloaded, {"assignments"}), peer.maps(1, {"assignments"}));
    EXPECT_EQ(b64(reloaded.encode_state_as_update()), b64(peer.state(1)));
    // Yjs reads the saved state with its pending part as well.
    peer.make(2, 2);
    peer.apply(2, saved);
    peer.apply(2, ups[0]);
    EXPECT_EQ(peer.maps(2, {"assignments"}), peer.maps(1, {"assignments"}));
}

namespace {

// One random run: replicas of both implementations edit the same keys and
// receive each other's updates late, shuffled and duplicated.
void random_run(Peer& peer, std::uint32_t seed, int ops) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Replicas 0, 2 and 4 are this implementation's Docs, and replicas 1, 3 and 5 are Yjs
    // documents with peer ids 1000+i.
    const int n = 6; // even: ours, odd: Yjs
    std::vector<std::unique_ptr<Doc>> ours(n);
    std::vector<std::vector<std::vector<std::uint8_t>>> inbox(n);
    // Every update written by any replica, kept for the final delivery to all.
    std::vector<std::vector<std::uint8_t>> produced;
    auto broadcast = [&](int from, const std::vector<std::uint8_t>& u) {
        produced.push_back(u);
        for (int j = 0; j < n; ++j)
            if (j != from)
                inbox[j].push_back(u);
    };
    for (int i = 0; i < n; ++i) {
        // With seed 3, replica 2 gets client 1017; the step of 7 exceeds the largest offset, 4, so
        // the replicas' clients differ.
        std::uint32_t client = 1000 + i * 7 + (seed % 5);
        if (i % 2 == 0) {
            ours[i] = std::make_unique<Doc>(client);
            // Only this side's own writes, made with the empty origin, are broadcast; updates
            // applied as "remote" are not sent on again.
            ours[i]->set_observer([&, i](std::span<const std::uint8_t> u, std::string_view o) {
                if (o != "remote")
                    broadcast(i, std::vector<std::uint8_t>(u.begin(), u.end()));
            });
        } else {
            peer.make(1000 + i, client);
        }
    }
    const std::vector<std::string> maps = {"people", "assignments"};
    // Picks one of five kinds: an integer in [-1000, 999], a string s0 to s99, null, a float k/8 +
    // 0.125, or a map with a person id and a timestamp. The float can be whole: k = 7 gives 1.0.
    auto value = [&]() -> std::pair<Any, json> {
        switch (rng() % 5) {
        case 0: {
            std::int64_t v = std::int64_t(rng() % 2000) - 1000;
            return {Any{v}, v};
        }
        case 1: {
            std::string s = "s" + std::to_string(rng() % 100);
            return {Any{s}, s};
        }
        case 2:
            return {Any{nullptr}, nullptr};
        case 3: {
            double f = double(rng() % 1000) / 8.0 + 0.125;
            return {Any{f}, f};
        }
        default: {
            std::int64_t at = 1700000000000 + rng() % 100000;
            return {Any{AnyMap{{"personId", Any{std::string("p") + std::to_string(rng() % 9)}},
                               {"at", Any{at}}}},
                    json{{"personId", ""}, {"at", at}}};
        }
        }
    };
    // Shuffles the inbox and applies up to count updates from its back. One in ten goes back in at
    // the front, so updates also arrive duplicated and late.
    auto deliver = [&](int j, std::size_t count) {
        auto& box = inbox[j];
        std::shuffle(box.begin(), box.end(), rng);
        for (std::size_t k = 0; k < count && !box.empty(); ++k) {
            auto u = box.back();
            box.pop_back();
            if (rng() % 10 == 0)
                box.insert(box.begin(), u); // delivered again later
            if (j % 2 == 0) {
                auto r = ours[j]->apply_update(u, "remote");
                // A fatal assertion here leaves only the lambda; the check after each step ends
                // the run.
                ASSERT_TRUE(r) << r.error().message;
            } else {
                peer.apply(1000 + j, u); // remote updates are not re-broadcast
            }
        }
    };
    for (int op = 0; op < ops; ++op) {
        // Each step picks a replica, a map and a key k0 to k7. Draws 0 to 5 set a value (60%), 6
        // removes the key (10%), and 7 to 9 deliver one to six queued updates (30%).
        int j = int(rng() % n);
        std::string map = maps[rng() % maps.size()];
        std::string key = "k" + std::to_string(rng() % 8);
        int what = int(rng() % 10);
        if (what < 6) {
            auto [any, js] = value();
            if (j % 2 == 0) {
                ours[j]->write("", [&](WriteTxn& t) { t.set(map, key, any); });
            } else {
                // Plain values written by Yjs come from the same generator.
                Doc scratch(1);
                scratch.write("", [&](WriteTxn& t) { t.set("v", "v", any); });
                auto v = scratch.read([&](const ReadTxn& t) { return to_json(*t.get("v", "v")); });
                json resp = peer.call(
                    {{"op", "set"}, {"id", 1000 + j}, {"map", map}, {"key", key}, {"value", v}});
                for (auto& u : resp["updates"])
                    broadcast(j, unb64(u.get<std::string>()));
            }
        } else if (what < 7) {
            if (j % 2 == 0)
                ours[j]->write("", [&](WriteTxn& t) { t.remove(map, key); });
            else {
                json resp =
                    peer.call({{"op", "del"}, {"id", 1000 + j}, {"map", map}, {"key", key}});
                for (auto& u : resp["updates"])
                    broadcast(j, unb64(u.get<std::string>()));
            }
        } else {
            deliver(j, 1 + rng() % 6);
        }
        // Stops the run at the first fatal failure so that later steps do not pile up errors.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // Deliver everything everywhere.
    for (int j = 0; j < n; ++j) {
        // Every replica receives every update again, on top of whatever is still queued.
        for (auto& u : produced)
            inbox[j].push_back(u);
        deliver(j, inbox[j].size() * 2 + 10);
        // Re-queued duplicates can keep an inbox non-empty, so delivery repeats until it drains.
        while (!inbox[j].empty())
            deliver(j, inbox[j].size());
    }
    // The Yjs replica with peer id 1001 gives the expected maps and state.
    json expect = peer.maps(1001, maps);
    auto expect_state = b64(peer.state(1001));
    // A whole-number float kept here keeps its float form in our encoding,
    // while Yjs holds a plain number and writes it back as an integer: the
    // values agree, the bytes cannot.
    const bool whole_float_kept = ours[0]->read([&](const ydoc::ReadTxn& t) {
        // Only replica 0's entries are checked for a double equal to its floor.
        for (const auto& m : maps)
            for (const auto& [key, v] : t.entries(m))
                if (auto* f = std::get_if<double>(&v.value); f && *f == std::floor(*f))
                    return true;
        return false;
    });
    for (int j = 0; j < n; ++j) {
        if (j % 2 == 0) {
            EXPECT_EQ(maps_json(*ours[j], maps), expect) << "replica " << j;
            if (!whole_float_kept) {
                EXPECT_EQ(b64(ours[j]->encode_state_as_update()), expect_state) << "replica " << j;
            }
        } else {
            EXPECT_EQ(peer.maps(1000 + j, maps), expect) << "replica " << j;
        }
    }
}

} // namespace

TEST_F(Yjs, RandomConcurrentEditsConverge) {
    // Three fixed seeds of 1500 steps each, the same on every run.
    for (std::uint32_t seed : {1u, 2u, 3u})
        random_run(peer, seed, 1500);
}

TEST_F(Yjs, RandomConcurrentEditsConvergeFreshSeed) {
    std::uint32_t seed = fresh_seed();
    // The seed is printed so that a failing run can be replayed through YDOC_SEED.
    std::printf("fresh seed %u\n", seed);
    random_run(peer, seed, 2000);
}

namespace {

// Bytes of a hand-written update, for content kinds Yjs reads but no longer
// writes, and for GC and skip structs.
struct Bytes8 {
    // Bytes collect here, and each builder call returns *this so calls chain; the trailing .b
    // copies them out.
    std::vector<std::uint8_t> b;
    // Unsigned LEB128: 7 bits per byte, lowest first, with the high bit set on every byte but the
    // last; 300 becomes 0xAC 0x02.
    Bytes8& u(std::uint64_t v) {
        while (v > 0x7f) {
            b.push_back(std::uint8_t(0x80 | (v & 0x7f)));
            v >>= 7;
        }
        b.push_back(std::uint8_t(v));
        return *this;
    }
    // A string as a varint length followed by its bytes.
    Bytes8& s(std::string_view t) {
        u(t.size());
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    Bytes8& raw(std::initializer_list<std::uint8_t> l) {
        b.insert(b.end(), l);
        return *this;
    }
};

} // namespace

TEST_F(Yjs, HandWrittenStructsReadAsYjsReadsThem) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // JSON content ("undefined" included). A map entry holds one element:
    // longer ones are refused (see ydoc_pending_test).
    cases.push_back({"json", Bytes8{}
                                 .u(1)
                                 .u(3)
                                 .u(9)
                                 .u(0)
                                 .raw({0x22})
                                 .u(1)
                                 .s("m")
                                 .s("j")
                                 .u(1)
                                 .s(R"({"a":[1,2.5]})")
                                 .raw({0x22})
                                 .u(1)
                                 .s("m")
                                 .s("u")
                                 .u(1)
                                 .s("undefined")
                                 .raw({0x22})
                                 .u(1)
                                 .s("m")
                                 .s("k")
                                 .u(1)
                                 .s(R"({"b":null,"c":"é"})")
                                 .u(0)
                                 .b});
    // Deleted content is deleted as it arrives.
    cases.push_back({"deleted", Bytes8{}
                                    .u(1)
                                    .u(2)
                                    .u(9)
                                    .u(0)
                                    .raw({0x21})
                                    .u(1)
                                    .s("m")
                                    .s("d")
                                    .u(3)
                                    .raw({0x28})
                                    .u(1)
                                    .s("m")
                                    .s("e")
                                    .u(1)
                                    .raw({119})
                                    .s("x")
                                    .u(0)
                                    .b});
    // GC and skip structs; an item whose left neighbour is GC becomes GC.
    cases.push_back({"gc and skip", Bytes8{}
                                        .u(2)
                                        .u(3)
                                        .u(8)
                                        .u(0)
                                        .raw({0})
                                        .u(5)
                                        .raw({10})
                                        .u(2)
                                        .raw({0x88})
                                        .u(8)
                                        .u(4)
                                        .u(1)
                                        .raw({119})
                                        .s("lost")
                                        .u(1)
                                        .u(7)
                                        .u(0)
                                        .raw({0x28})
                                        .u(1)
                                        .s("m")
                                        .s("kept")
                                        .u(1)
                                        .raw({125})
                                        .u(5)
                                        .u(0)
                                        .b});
    // Embed and format content in a map read as Yjs reads them.
    cases.push_back({"embed and format", Bytes8{}
                                             .u(1)
                                             .u(2)
                                             .u(9)
                                             .u(0)
                                             .raw({0x25})
                                             .u(1)
                                             .s("m")
                                             .s("e")
                                             .s(R"({"img":1})")
                                             .raw({0x26})
                                             .u(1)
                                             .s("m")
                                             .s("f")
                                             .s("bold")
                                             .s("true")
                                             .u(0)
                                             .b});
    // Each hand-written update must decode, apply here, and give the same map and the same encoded
    // state as Yjs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second decode only runs when the first has failed, to report its message.
        ASSERT_TRUE(decode_update(c.bytes)) << decode_update(c.bytes).error().message;
        Doc ours(1);
        ASSERT_TRUE(ours.apply_update(c.bytes, "sync"));
        peer.make(50, 50);
        peer.apply(50, c.bytes);
        EXPECT_EQ(maps_json(ours, {"m"}), peer.maps(50, {"m"}));
        EXPECT_EQ(b64(ours.encode_state_as_update()), b64(peer.state(50)));
    }
}

// A deletion that arrives before what it deletes waits for it, and is saved
// with the state meanwhile.
TEST_F(Yjs, EarlyDeletionsWait) {
    // Three updates from client 31: set a, set b, then delete a.
    auto r = peer.call(
        {{"op", "script"},
         {"id", -2},
         {"code",
          R"(const ups = []; const a = new Y.Doc(); a.clientID = 31; a.on('update', u => ups.push(b64(u)));
                           a.getMap('people').set('a', 1); a.getMap('people').set('b', 2); a.getMap('people').delete('a');
                           return ups)"}});
    std::vector<std::vector<std::uint8_t>> ups;
    for (auto& u : r["result"])
        ups.push_back(unb64(u.get<std::string>()));
    ASSERT_EQ(ups.size(), 3u);
    Doc ours(2);
    // The deletion arrives first, before the item it deletes, so it has nothing to act on yet.
    ASSERT_TRUE(ours.apply_update(ups[2], "sync")); // the deletion of 'a'
    auto saved = ours.encode_state_as_update();
    Doc reloaded(3);
    ASSERT_TRUE(reloaded.apply_update(saved, "disk"));
    // Once the updates it depends on arrive, the saved deletion takes effect, leaving only b.
    ASSERT_TRUE(reloaded.apply_update(ups[0], "sync"));
    ASSERT_TRUE(reloaded.apply_update(ups[1], "sync"));
    EXPECT_EQ(maps_json(reloaded, {"people"}), json::parse(R"({"people":{"b":2}})"));
    peer.make(60, 60);
    for (auto& u : ups)
        peer.apply(60, u);
    EXPECT_EQ(b64(reloaded.encode_state_as_update()), b64(peer.state(60)));
}

namespace {

// Random concurrent edits of texts, arrays and nested maps by Yjs replicas
// that sync now and then; returns every update they emitted.
std::vector<std::vector<std::uint8_t>> random_yjs_edits(Peer& peer, std::uint32_t seed, int ops) {
    // The seed and step count are written into the script, whose own seeded generator drives the
    // edits. Four docs edit text (30%), an array (30%) or a map of nested maps (20%); the rest of
    // the steps send one doc the updates another lacks, computed against its state vector.
    std::string code =
        "const seed = " + std::to_string(seed) + ", ops = " + std::to_string(ops) + ";\n" + R"(
      let s = seed >>> 0
      const rnd = () => { s = (s + 0x6D2B79F5) >>> 0; let t = s; t = Math.imul(t ^ (t >>> 15), t | 1); t ^= t + Math.imul(t ^ (t >>> 7), t | 61); return ((t ^ (t >>> 14)) >>> 0) / 4294967296 }
      const pick = (n) => Math.floor(rnd() * n)
      const ups = []
      const docs = [11, 7, 300, 42].map(c => { const d = new Y.Doc(); d.clientID = c; d.on('update', u => ups.push(b64(u))); return d })
      for (let i = 0; i < ops; i++) {
        const d = docs[pick(docs.length)]
        const what = pick(10)
        if (what < 3) {
          const t = d.getText('text1'); const at = pick(t.length + 1)
          if (rnd() < 0.7 || t.length === 0) t.insert(at, ['a', 'bc', 'é', '😀', 'xyz'][pick(5)])
          else t.delete(Math.min(at, t.length - 1), 1 + pick(Math.min(3, t.length - Math.min(at, t.length - 1))))
        } else if (what < 6) {
          const a = d.getArray('arr1'); const at = pick(a.length + 1)
          if (rnd() < 0.65 || a.length === 0) a.insert(at, pick(3) === 0 ? [pick(100), 'v' + pick(9)] : [{ k: pick(5) }])
          else a.delete(Math.min(at, a.length - 1), 1)
        } else if (what < 8) {
          const m = d.getMap('people'); const key = 'k' + pick(4)
          if (pick(4) === 0) { const inner = new Y.Map(); m.set(key, inner); inner.set('x', pick(10)) }
          else { const v = m.get(key); if (v instanceof Y.Map) v.set('y' + pick(3), pick(50)); else m.set(key, pick(1000)) }
        } else {
          const other = docs[pick(docs.length)]
          Y.applyUpdate(other, Y.encodeStateAsUpdate(d, Y.encodeStateVector(other)))
        }
      }
      return ups)";
    // The reply's "result" holds every update the four docs emitted, as base64.
    auto r = peer.call({{"op", "script"}, {"id", -3}, {"code", code}});
    std::vector<std::vector<std::uint8_t>> ups;
    for (auto& u : r["result"])
        ups.push_back(unb64(u.get<std::string>()));
    return ups;
}

} // namespace

TEST_F(Yjs, RandomListEditsFromYjsIntegrateAlike) {
    const std::vector<std::string> roots = {"text1", "arr1", "people"};
    // Fixed seeds plus one fresh seed, each printed so that a failure can be replayed.
    std::vector<std::uint32_t> seeds = {7, 8, 2520050371u, 1727817046u, 1000822539u, fresh_seed()};
    for (std::uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::printf("list edits seed %u\n", seed);
        auto ups = random_yjs_edits(peer, seed, 1500);
        std::mt19937 rng(seed);
        auto seq = ups;
        // A tenth as many random duplicates again, so 400 updates get 40 repeats, shuffled by a
        // generator seeded with the same seed.
        for (std::size_t i = 0; i < ups.size() / 10; ++i)
            seq.push_back(ups[rng() % ups.size()]);
        std::shuffle(seq.begin(), seq.end(), rng);
        Doc ours(5);
        // The Yjs document uses client 5, the same as this side's Doc.
        peer.make(70, 5);
        for (auto& u : seq) {
            ASSERT_TRUE(ours.apply_update(u, "sync"));
            peer.apply(70, u);
        }
        auto state = ours.encode_state_as_update();
        EXPECT_EQ(b64(state), b64(peer.state(70)));
        // Texts and arrays are compared through Yjs's full view of this side's state, and the map
        // through maps_json.
        EXPECT_EQ(peer.load(state, roots)["full"], peer.full(70, roots));
        EXPECT_EQ(maps_json(ours, {"people"}), peer.maps(70, {"people"}));
    }
}
