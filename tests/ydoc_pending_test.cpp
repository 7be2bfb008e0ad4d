// Updates that arrive before the ones they depend on: what waits is part of
// every encoding, and malformed pairs are refused or survive. Each case is
// checked against the yjs package as well.
#include "ydoc/doc.hpp"
#include "ydoc_peer.hpp"

#include <gtest/gtest.h>

using namespace ydoc;
using namespace ydoc_test;

namespace {

std::vector<std::uint8_t> hex(std::string_view h) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string to_hex(std::span<const std::uint8_t> b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto c : b)
        s += {d[c >> 4], d[c & 15]};
    return s;
}

// Client 5 sets m.x = 1, m.y = 2, m.z = 3, one update each.
const char* kSetX = "010105002801016d0178017d0100";
const char* kSetY = "010105012801016d0179017d0200";
const char* kSetZ = "010105022801016d017a017d0300";

json m_of(const Doc& d) {
    return maps_json(d, {"m"})["m"];
}

class Pending : public ::testing::Test {
  protected:
    Peer peer;
};

} // namespace

TEST_F(Pending, WaitingStructsAreInTheWholeState) {
    Doc d(1);
    ASSERT_TRUE(d.apply_update(hex(kSetY), "sync"));
    EXPECT_EQ(to_hex(d.encode_state_as_update()), kSetY);
    peer.make(1, 1);
    peer.apply(1, hex(kSetY));
    EXPECT_EQ(to_hex(peer.state(1)), kSetY);
    // Saved, reloaded, then the missing update: both values.
    Doc reloaded(2);
    ASSERT_TRUE(reloaded.apply_update(d.encode_state_as_update(), "disk"));
    ASSERT_TRUE(reloaded.apply_update(hex(kSetX), "sync"));
    EXPECT_EQ(m_of(reloaded), (json{{"x", 1}, {"y", 2}}));
    peer.apply(1, hex(kSetX));
    EXPECT_EQ(b64(reloaded.encode_state_as_update()), b64(peer.state(1)));
}

TEST_F(Pending, WaitingStructsAreInDiffs) {
    Doc d(1);
    peer.make(1, 1);
    for (const char* u : {kSetX, kSetZ}) {
        ASSERT_TRUE(d.apply_update(hex(u), "sync"));
        peer.apply(1, hex(u));
    }
    EXPECT_EQ(to_hex(peer.diff(1, hex("010501"))), kSetZ);
    auto diff = d.read([](const ReadTxn& t) { return t.encode_state_as_update(hex("010501")); });
    EXPECT_EQ(to_hex(diff), kSetZ);
    // Against a state vector past part of what waits, and against nothing.
    for (const char* sv : {"00", "010500", "010502", "010503", "010601"}) {
        SCOPED_TRACE(sv);
        auto ours = d.read([&](const ReadTxn& t) { return t.encode_state_as_update(hex(sv)); });
        EXPECT_EQ(b64(ours), b64(peer.diff(1, hex(sv))));
    }
    EXPECT_EQ(to_hex(d.read([](const ReadTxn& t) { return t.encode_state_vector(); })),
              to_hex(peer.state_vector(1)));
}

TEST_F(Pending, WaitingDeletionsAreInEveryEncoding) {
    // A deletion of client 5's clock 1 and of client 9's clock 0, neither known.
    const auto del = hex("000205010101090100"
                         "01");
    Doc d(1);
    peer.make(1, 1);
    for (const auto& u : {hex(kSetX), del}) {
        ASSERT_TRUE(d.apply_update(u, "sync"));
        peer.apply(1, u);
    }
    EXPECT_EQ(b64(d.encode_state_as_update()), b64(peer.state(1)));
    for (const char* sv : {"010501", "010502", "00"}) {
        SCOPED_TRACE(sv);
        auto ours = d.read([&](const ReadTxn& t) { return t.encode_state_as_update(hex(sv)); });
        EXPECT_EQ(b64(ours), b64(peer.diff(1, hex(sv))));
    }
    // Reloaded from its state, the deletion still waits and then applies.
    Doc reloaded(2);
    ASSERT_TRUE(reloaded.apply_update(d.encode_state_as_update(), "disk"));
    ASSERT_TRUE(reloaded.apply_update(hex(kSetY), "sync"));
    peer.apply(1, hex(kSetY));
    EXPECT_EQ(m_of(reloaded), (json{{"x", 1}}));
    EXPECT_EQ(m_of(reloaded), peer.maps(1, {"m"})["m"]);
    EXPECT_EQ(b64(reloaded.encode_state_as_update()), b64(peer.state(1)));
}

// A multi-unit string under a key of a nested map, half deleted, then the map
// overwritten: Yjs fails on the second update, here the first is refused.
TEST_F(Pending, LongMapEntriesAreRefused) {
    const auto first = hex("0102070027010670656f706c650161012400070001780261620107010201");
    auto u = decode_update(first);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().message, "invalid map entry in update");
    // Deleted content under a key may span units (merged overwrites), and so
    // may an entry its own update deletes whole.
    for (const char* ok : {"010107002101016d017802"
                           "00",
                           "010107002401016d0178026162"
                           "0107010002"}) {
        SCOPED_TRACE(ok);
        EXPECT_TRUE(decode_update(hex(ok)));
        Doc d(1);
        ASSERT_TRUE(d.apply_update(hex(ok), "sync"));
        peer.make(1, 1);
        peer.apply(1, hex(ok));
        EXPECT_EQ(b64(d.encode_state_as_update()), b64(peer.state(1)));
    }
}

// The same shape through an entry that takes its key from its left
// neighbour, which no decoder can see: the overwritten map's children all go
// with it, the live half included.
TEST_F(Pending, ChildrenOfACollectedTypeGoWithIt) {
    const auto first = hex("0103070027010670656f706c65016101280007000178017d0184070102636401070103"
                           "01");
    const auto second = hex("01010300880700017d0100");
    Doc d(1);
    ASSERT_TRUE(d.apply_update(first, "sync"));
    ASSERT_TRUE(d.apply_update(second, "sync"));
    EXPECT_EQ(maps_json(d, {"people"})["people"], (json{{"a", 1}}));
    auto state = d.encode_state_as_update();
    Doc again(2);
    ASSERT_TRUE(again.apply_update(state, "disk"));
    EXPECT_EQ(again.encode_state_as_update(), state);
    EXPECT_EQ(maps_json(again, {"people"}), maps_json(d, {"people"}));
}

// What waits changes the saved form: the observer, which schedules saves,
// hears of it; an update that brings nothing new stays silent.
TEST(PendingObserver, HearsOfWhatWaits) {
    Doc d(1);
    std::vector<std::string> heard;
    d.set_observer(
        [&](std::span<const std::uint8_t> u, std::string_view) { heard.push_back(to_hex(u)); });
    ASSERT_TRUE(d.apply_update(hex(kSetY), "sync"));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], "0000");
    ASSERT_TRUE(d.apply_update(hex("000105010201"), "sync")); // deletes clock 2, unknown
    EXPECT_EQ(heard.size(), 2u);
    ASSERT_TRUE(d.apply_update(hex("0000"), "sync"));
    EXPECT_EQ(heard.size(), 2u);
    ASSERT_TRUE(d.apply_update(hex(kSetX), "sync"));
    ASSERT_EQ(heard.size(), 3u);
    // Both structs arrive in that transaction's update.
    EXPECT_EQ(m_of(d), (json{{"x", 1}, {"y", 2}}));
    Doc other(2);
    ASSERT_TRUE(other.apply_update(hex(heard[2]), "sync"));
    EXPECT_EQ(m_of(other), m_of(d));
}

// An update can take a client's clock to the largest the encoding carries;
// a local write in the same transaction goes on under another client, so
// that the state still reads back.
TEST(ClockLimit, LocalWriteAfterTheLastClock) {
    // Client 1: a GC range up to the last clock.
    const auto gc = hex("0101010000ffffffffffffff0f00");
    Doc d(1);
    d.write("", [&](WriteTxn& t) {
        auto u = decode_update(gc);
        ASSERT_TRUE(u);
        ASSERT_TRUE(t.apply(std::move(*u)));
        t.set("people", "x", Any{std::int64_t{1}});
    });
    EXPECT_NE(d.client_id(), 1u);
    auto state = d.encode_state_as_update();
    Doc again(2);
    auto r = again.apply_update(state, "disk");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(maps_json(again, {"people"}), (json{{"people", {{"x", 1}}}}));
}
