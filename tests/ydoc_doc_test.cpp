/*
 * Exercises ydoc::Doc end to end: values written in a write transaction are read back both in
 * place and on a second document loaded from encode_state_as_update, and the observer's update
 * bytes are checked for the number tag, for firing once per transaction that changes something,
 * and for rebuilding the same map elsewhere. Further tests feed malformed updates that must be
 * refused without touching state, force a client id collision, check that replaced values leave
 * the encoded state, and run readers against writers to confirm each read sees a whole
 * transaction.
 */
#include "ydoc/doc.hpp"
#include "ydoc_peer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace ydoc;
using namespace ydoc_test;

namespace {

// Records every observer call in order, copying the update into an owned vector and the origin
// into a string so both stay usable after the callback returns.
struct Recorder {
    std::vector<std::pair<std::vector<std::uint8_t>, std::string>> calls;
    void attach(Doc& d) {
        d.set_observer([this](std::span<const std::uint8_t> u, std::string_view o) {
            calls.emplace_back(std::vector<std::uint8_t>(u.begin(), u.end()), std::string(o));
        });
    }
};

const std::vector<std::string> kMaps = {"people", "programs", "assignments", "settings"};

} // namespace

TEST(YdocDoc, PlainValuesKeepTheirKind) {
    Doc d(1);
    const std::vector<std::pair<std::string, Any>> values = {
        {"null", Any{nullptr}},
        {"undef", Any{Undefined{}}},
        {"t", Any{true}},
        {"i", Any{std::int64_t{-42}}},
        {"big", Any{std::int64_t{1} << 40}},
        {"huge", Any{(std::int64_t{1} << 53) + 1}},
        {"f", Any{2.0}},
        {"pi", Any{3.14159}},
        {"s", Any{std::string("été ’…")}},
        {"b", Any{Bytes{0, 1, 255}}},
        {"l", Any{AnyList{Any{std::int64_t{1}}, Any{std::string("x")}, Any{nullptr}}}},
        {"m", Any{AnyMap{{"z", Any{1.5}}, {"a", Any{AnyList{}}}}}},
    };
    d.write("", [&](WriteTxn& t) {
        for (auto& [k, v] : values)
            t.set("people", k, v);
    });
    Doc copy(2);
    ASSERT_TRUE(copy.apply_update(d.encode_state_as_update(), "disk"));
    for (Doc* doc : {&d, &copy}) {
        doc->read([&](const ReadTxn& t) {
            for (auto& [k, v] : values) {
                auto got = t.get("people", k);
                ASSERT_TRUE(got) << k;
                // 2^40 reads back as a double of the same value, while 2^53+1, which no double
                // holds exactly, must come back as the same int64.
                if (k == "big")
                    EXPECT_EQ(*got, Any{double(std::int64_t{1} << 40)}) << "float32 form";
                else
                    EXPECT_EQ(*got, v) << k;
            }
            // The count includes the null and undefined entries, so those are stored as present
            // keys rather than as absences.
            EXPECT_EQ(t.entries("people").size(), values.size());
            // A missing key and an unknown map both read as empty, not as an error.
            EXPECT_FALSE(t.get("people", "missing"));
            EXPECT_TRUE(t.entries("nothing").empty());
        });
    }
}

TEST(YdocDoc, NumbersAreWrittenInTheirShortestExactForm) {
    struct Case {
        Any value;
        std::uint8_t tag;
    };
    // Values exact in a narrower form share its tag: the doubles 0.5 and 2.0 expect the same tag
    // as 2^31, 0.1 the same as the large integer below 2^53, while 2^53+1 gets a tag of its own.
    const std::vector<Case> cases = {
        {Any{std::int64_t{2147483647}}, 125},
        {Any{std::int64_t{-2147483647}}, 125},
        {Any{std::int64_t{2147483648}}, 124},
        {Any{std::int64_t{1700000000123}}, 123},
        {Any{(std::int64_t{1} << 53) + 1}, 122},
        {Any{0.5}, 124},
        {Any{0.1}, 123},
        {Any{2.0}, 124},
    };
    for (const auto& c : cases) {
        Doc d(7);
        Recorder r;
        r.attach(d);
        d.write("", [&](WriteTxn& t) { t.set("m", "k", c.value); });
        // One set in one transaction must produce exactly one observer call.
        ASSERT_EQ(r.calls.size(), 1u);
        const auto& u = r.calls[0].first;
        // 1 client, 1 struct, client 7, clock 0, info, parent "m", key "k", 1 element
        ASSERT_GT(u.size(), 11u);
        EXPECT_EQ(u[11], c.tag) << to_json(c.value).dump();
    }
}

TEST(YdocDoc, ObserverSeesEachChangingTransactionOnce) {
    Doc d(10);
    Recorder r;
    r.attach(d);
    d.write("x", [](WriteTxn& t) { t.ensure_map("people"); });
    EXPECT_TRUE(r.calls.empty()) << "creating a root map changes nothing";
    // Three sets in one transaction, two to the same key, still give one call carrying the
    // transaction's origin.
    d.write("main", [](WriteTxn& t) {
        t.set("people", "a", Any{std::int64_t{1}});
        t.set("people", "a", Any{std::int64_t{2}});
        t.set("people", "b", Any{std::string("x")});
    });
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].second, "main");
    // Removing a key that isn't there changes nothing, so no call is made.
    d.write("", [](WriteTxn& t) { t.remove("people", "nope"); });
    EXPECT_EQ(r.calls.size(), 1u);
    d.write("y", [](WriteTxn& t) { t.remove("people", "b"); });
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[1].second, "y");
    // Applying what is already known changes nothing.
    auto state = d.encode_state_as_update();
    ASSERT_TRUE(d.apply_update(state, "renderer"));
    EXPECT_EQ(r.calls.size(), 2u);

    // The updates rebuild the same document elsewhere.
    Doc other(11);
    // Replaying the recorded updates in order yields a=2 and no b, since b was set and then
    // removed.
    for (auto& [u, o] : r.calls)
        ASSERT_TRUE(other.apply_update(u, "sync"));
    EXPECT_EQ(maps_json(other, {"people"}), maps_json(d, {"people"}));
    EXPECT_EQ(maps_json(other, {"people"}), json::parse(R"({"people":{"a":2}})"));
}

TEST(YdocDoc, MalformedUpdatesAreRefusedAndChangeNothing) {
    Doc d(3);
    d.write("", [](WriteTxn& t) { t.set("people", "a", Any{std::int64_t{1}}); });
    const auto before = d.encode_state_as_update();
    // A valid one-item update to mutate: client 9 sets people.k = "v".
    const std::vector<std::uint8_t> good = {1,   1,   9,   0, 0x28, 1, 6,   'p', 'e', 'o',
                                            'p', 'l', 'e', 1, 'k',  1, 119, 1,   'v', 0};
    // The base update decodes, so each mutated case below fails because of its mutation.
    ASSERT_TRUE(decode_update(good));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
        {"overlong varint", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0}},
        {"beyond 2^53", {1, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0}},
        {"huge struct count", {1, 0xff, 0xff, 0xff, 0x0f, 9, 0}},
        {"huge string", {1, 1, 9, 0, 0x28, 1, 0xff, 0xff, 0xff, 0x0f, 'p'}},
        {"unknown content", {1, 1, 9, 0, 0x2b, 1, 1, 'p', 1, 'k', 0}},
        {"unknown any", {1, 1, 9, 0, 0x28, 1, 1, 'p', 1, 'k', 1, 100, 0}},
        {"unknown type", {1, 1, 9, 0, 0x27, 1, 1, 'p', 1, 'k', 9, 0}},
        {"zero length", {1, 1, 9, 0, 0x01, 0, 0}},
        {"self reference", {1, 1, 9, 0, 0x88, 9, 5, 1, 119, 1, 'v', 0}},
        {"bad json", {1, 1, 9, 0, 0x22, 1, 1, 'p', 1, 'k', 1, 3, '{', 'x', '}', 0}},
    };
    // Each string is a malformed sequence of a kind the UTF-8 test rejects (overlong, surrogate,
    // above U+10FFFF, truncated), spliced in as the length-prefixed string value ahead of the
    // update's final byte.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        auto b = good;
        b[17] = 119;
        b.erase(b.begin() + 18, b.end() - 1);
        std::string s(bad);
        b.insert(b.end() - 1, std::uint8_t(s.size()));
        b.insert(b.end() - 1, s.begin(), s.end());
        cases.push_back({"invalid utf-8", b});
    }
    // The same two-byte pair repeated 100000 times after a valid prefix builds a very deep value,
    // which must be refused like the other cases.
    std::vector<std::uint8_t> deep = {1, 1, 9, 0, 0x28, 1, 1, 'p', 1, 'k', 1};
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(117);
        deep.push_back(1);
    }
    cases.push_back({"deep nesting", deep});
    for (const auto& c : cases) {
        auto u = decode_update(c.bytes);
        // Both the standalone decoder and Doc::apply_update must refuse each case.
        EXPECT_FALSE(u) << c.name;
        EXPECT_FALSE(d.apply_update(c.bytes, "x")) << c.name;
    }
    // No refused update may leave a trace in the encoded state.
    EXPECT_EQ(d.encode_state_as_update(), before);
}

TEST(YdocDoc, ClientIdIsRedrawnWhenAnUpdateUsesIt) {
    Doc a(42);
    a.write("", [](WriteTxn& t) { t.set("m", "k", Any{true}); });
    Doc b(42);
    // b starts as client 42 and then receives items from client 42, so it must draw a new id
    // rather than keep writing as the same client as a.
    ASSERT_TRUE(b.apply_update(a.encode_state_as_update(), "sync"));
    EXPECT_NE(b.client_id(), 42u);
    b.write("", [](WriteTxn& t) { t.set("m", "k", Any{false}); });
    ASSERT_TRUE(a.apply_update(b.encode_state_as_update(), "sync"));
    // a accepts b's later write under b's new id and reads false.
    EXPECT_EQ(maps_json(a, {"m"}), json::parse(R"({"m":{"k":false}})"));
    Doc c;
    Doc e;
    // Two default-constructed documents are expected to draw different ids.
    EXPECT_NE(c.client_id(), e.client_id());
}

TEST(YdocDoc, ReplacedValuesAreCollected) {
    Doc d(5);
    std::string big(1000, 'x');
    for (int i = 0; i < 500; ++i)
        d.write("", [&](WriteTxn& t) { t.set("people", "p", Any{big + std::to_string(i)}); });
    auto state = d.encode_state_as_update();
    // 500 writes of about 1000 bytes each would take roughly 500 KB if kept; under 1200 bytes
    // leaves room for little more than the last value.
    EXPECT_LT(state.size(), 1200u) << "old versions must not be kept";
    Doc copy(6);
    ASSERT_TRUE(copy.apply_update(state, "disk"));
    EXPECT_EQ(maps_json(copy, {"people"}), maps_json(d, {"people"}));
}

TEST(YdocDoc, ConcurrentReadersAndWritersSeeWholeTransactions) {
    Doc d(9);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    // Four readers loop until stop; each read must see a and b either both absent or equal.
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                d.read([&](const ReadTxn& t) {
                    // Every transaction writes both keys with the same value.
                    auto a = t.get("m", "a");
                    auto b = t.get("m", "b");
                    if (a.has_value() != b.has_value() || (a && !(*a == *b)))
                        ++torn;
                });
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        // Three writers each commit 300 transactions, with values w*1000+i distinct per writer and
        // step.
        writers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i)
                d.write("", [&](WriteTxn& t) {
                    Any v{std::int64_t{w * 1000 + i}};
                    t.set("m", "a", v);
                    t.set("m", "b", v);
                });
        });
    }
    for (auto& t : writers)
        t.join();
    // stop is raised only after every writer has joined, so readers keep checking up to the last
    // transaction.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    // The state written under contention must still load into another document with the same map.
    Doc copy(10);
    ASSERT_TRUE(copy.apply_update(d.encode_state_as_update(), "disk"));
    EXPECT_EQ(maps_json(copy, {"m"}), maps_json(d, {"m"}));
}
