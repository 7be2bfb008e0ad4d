/*
 * Tests the key observer of ydoc::Doc: after a transaction it receives one KeyChange per changed
 * map key, with the old and new item and value and the items written to that key, plus the
 * transaction's origin. Helpers read the current item of a key, wrap ReadTxn::saw, and send a
 * whole encoded state from one document to another. Later tests cover concurrent writes merged
 * between replicas, the origin chain that saw follows, and the state vector read from a decoded
 * update.
 */
#include "ydoc/doc.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ydoc;

namespace {

// Collects every reported change and origin across calls until clear.
struct Seen {
    std::vector<KeyChange> changes;
    std::vector<std::string> origins;
    void attach(Doc& d) {
        // The changes arrive by non-const reference, so they are moved out rather than copied.
        d.set_key_observer([this](std::vector<KeyChange>& c, std::string_view origin) {
            for (auto& k : c)
                changes.push_back(std::move(k));
            origins.emplace_back(origin);
        });
    }
    void clear() {
        changes.clear();
        origins.clear();
    }
};

Any text(const char* s) {
    return Any{std::string(s)};
}

ItemId item(Doc& d, const char* map, const char* key) {
    auto id = d.read([&](const ReadTxn& t) { return t.item_of(map, key); });
    EXPECT_TRUE(id) << key;
    // After a failed lookup a default ItemId is returned so the test can carry on and report more.
    return id.value_or(ItemId{});
}

bool saw(Doc& d, ItemId later, ItemId earlier) {
    return d.read([&](const ReadTxn& t) { return t.saw(later, earlier); });
}

// Sends the full encoded state, not a diff, so the receiver gets everything the sender holds.
void exchange(Doc& from, Doc& to) {
    ASSERT_TRUE(to.apply_update(from.encode_state_as_update(), "sync"));
}

} // namespace

TEST(YdocKeyChanges, ReportOldAndNewValuesWithItems) {
    Doc d(10);
    Seen seen;
    seen.attach(d);
    d.write("renderer", [](WriteTxn& t) { t.set("people", "a", text("one")); });
    ASSERT_EQ(seen.changes.size(), 1u);
    const KeyChange& first = seen.changes[0];
    EXPECT_EQ(first.map, "people");
    EXPECT_EQ(first.key, "a");
    EXPECT_FALSE(first.old_item);
    EXPECT_FALSE(first.old_value);
    ASSERT_TRUE(first.item);
    // The first item of client 10 has clock 0.
    EXPECT_EQ(*first.item, (ItemId{10, 0}));
    EXPECT_EQ(first.value, text("one"));
    ASSERT_EQ(first.written.size(), 1u);
    // A new key is written onto nothing, so the one written item has no origin.
    EXPECT_FALSE(first.written[0].origin);
    EXPECT_EQ(seen.origins, std::vector<std::string>{"renderer"});

    seen.clear();
    // Two sets of one key and one of another in one transaction: the old
    // value is the one before the transaction, taken before the deleted
    // content is collected.
    d.write("main", [](WriteTxn& t) {
        t.set("people", "a", text("two"));
        t.set("people", "a", text("three"));
        t.set("programs", "w", std::int64_t{5});
    });
    ASSERT_EQ(seen.changes.size(), 2u);
    for (const KeyChange& c : seen.changes) {
        if (c.map == "people") {
            EXPECT_EQ(c.old_value, text("one"));
            EXPECT_EQ(c.old_item, (ItemId{10, 0}));
            EXPECT_EQ(c.value, text("three"));
            EXPECT_EQ(c.item, (ItemId{10, 2}));
            ASSERT_EQ(c.written.size(), 2u);
            EXPECT_EQ(c.written[0].origin, (ItemId{10, 0}));
            EXPECT_EQ(c.written[1].origin, (ItemId{10, 1}));
            EXPECT_EQ(c.written[0].value, text("two"));
        } else {
            EXPECT_EQ(c.map, "programs");
            EXPECT_EQ(c.value, Any{std::int64_t{5}});
        }
    }

    seen.clear();
    d.write("", [](WriteTxn& t) { t.remove("people", "a"); });
    ASSERT_EQ(seen.changes.size(), 1u);
    EXPECT_EQ(seen.changes[0].old_value, text("three"));
    // A removal leaves no item or value and lists nothing written.
    EXPECT_FALSE(seen.changes[0].item);
    EXPECT_FALSE(seen.changes[0].value);
    EXPECT_TRUE(seen.changes[0].written.empty());

    // A removal of a missing key and a transaction that only reads report
    // nothing.
    seen.clear();
    d.write("", [](WriteTxn& t) { t.remove("people", "zz"); });
    d.write("", [](WriteTxn& t) { (void)t.get("people", "a"); });
    // Neither the missing key nor a transaction that only reads gives a report.
    EXPECT_TRUE(seen.changes.empty());
}

TEST(YdocKeyChanges, RemoteUpdatesReportTheWinnerAndTheLoser) {
    Doc a(1), b(2);
    // base is {1,0}; a's "from a" becomes {1,1} and b's "from b" {2,0}, both written onto base.
    a.write("", [](WriteTxn& t) { t.set("people", "p", text("base")); });
    exchange(a, b);
    a.write("", [](WriteTxn& t) { t.set("people", "p", text("from a")); });
    b.write("", [](WriteTxn& t) { t.set("people", "p", text("from b")); });
    Seen sa, sb;
    sa.attach(a);
    sb.attach(b);
    // a's write reaches b with its content (after b's won on a, a would send
    // it collected).
    exchange(a, b);
    exchange(b, a);
    // The higher client wins on both; the loser sees no change of its value
    // but is told of the item that lost.
    for (Doc* d : {&a, &b})
        EXPECT_EQ(d->read([](const ReadTxn& t) { return t.get("people", "p"); }), text("from b"));
    // On a, the incoming winner replaces a's own value, so old is "from a" and new is b's item
    // {2,0}.
    ASSERT_EQ(sa.changes.size(), 1u);
    EXPECT_EQ(sa.changes[0].old_value, text("from a"));
    EXPECT_EQ(sa.changes[0].value, text("from b"));
    EXPECT_EQ(sa.changes[0].item, (ItemId{2, 0}));
    EXPECT_EQ(sa.origins, std::vector<std::string>{"sync"});
    ASSERT_EQ(sb.changes.size(), 1u);
    // On b the value didn't change, so old and new item are the same; the losing item {1,1}
    // appears in written with its origin {1,0}.
    EXPECT_EQ(sb.changes[0].old_item, sb.changes[0].item);
    ASSERT_EQ(sb.changes[0].written.size(), 1u);
    EXPECT_EQ(sb.changes[0].written[0].id, (ItemId{1, 1}));
    EXPECT_EQ(sb.changes[0].written[0].value, text("from a"));
    EXPECT_EQ(sb.changes[0].written[0].origin, (ItemId{1, 0}));
}

TEST(YdocKeyChanges, SawFollowsTheOriginChainOfAKey) {
    Doc a(1), b(2), c(3);
    a.write("", [](WriteTxn& t) { t.set("people", "p", text("a0")); });
    // Items: a0 {1,0}, b1 {2,0}, b2 {2,1}, a1 {1,1}, c1 {3,0}, each set in its own transaction.
    const ItemId a0 = item(a, "people", "p");
    exchange(a, b);
    b.write("", [](WriteTxn& t) { t.set("people", "p", text("b1")); });
    const ItemId b1 = item(b, "people", "p");
    b.write("", [](WriteTxn& t) { t.set("people", "p", text("b2")); });
    const ItemId b2 = item(b, "people", "p");
    // Concurrent with b1 and b2: written onto a0 alone.
    a.write("", [](WriteTxn& t) { t.set("people", "p", text("a1")); });
    const ItemId a1 = item(a, "people", "p");
    exchange(b, a);
    exchange(a, b);
    exchange(a, c);
    c.write("", [](WriteTxn& t) { t.set("people", "p", text("c1")); });
    const ItemId c1 = item(c, "people", "p");
    exchange(c, a);

    struct Case {
        ItemId later, earlier;
        bool saw;
    };
    const ItemId winner = item(a, "people", "p");
    // c1 is the latest write a has seen after all exchanges.
    EXPECT_EQ(winner, c1);
    // saw is reflexive and follows origins backward: b2 reaches b1 and a0, c1 reaches b2, b1 and
    // a0, no item reaches a concurrent branch (a1 from b2, b1 from a1), and an unknown item such
    // as {9,0} sees nothing.
    const std::vector<Case> cases = {
        {b2, b1, true},  {b2, a0, true},  {b1, a0, true},  {b1, b2, false},     {a1, a0, true},
        {a1, b1, false}, {b2, a1, false}, {a0, a0, true},  {c1, b2, true},      {c1, b1, true},
        {c1, a0, true},  {c1, a1, false}, {a0, c1, false}, {{9, 0}, a0, false},
    };
    // c1 was written onto the key's rightmost item on c: b2 (client 2 beats 1).
    for (const Case& k : cases)
        EXPECT_EQ(saw(a, k.later, k.earlier), k.saw)
            << k.later.client << ":" << k.later.clock << " saw " << k.earlier.client << ":"
            << k.earlier.clock;
    // The same on a replica whose deleted items were collected and merged.
    Doc d(4);
    // d receives a's state, where overwritten items may already be collected and merged; saw must
    // give the same answers there.
    exchange(a, d);
    for (const Case& k : cases)
        EXPECT_EQ(saw(d, k.later, k.earlier), k.saw);
    // holds is true for b1 and false for {2,7}, a clock beyond the two items client 2 wrote.
    EXPECT_TRUE(d.read([&](const ReadTxn& t) { return t.holds(b1) && !t.holds({2, 7}); }));
}

TEST(YdocKeyChanges, StateVectorOfAnUpdate) {
    Doc a(1), b(2);
    a.write("", [](WriteTxn& t) {
        t.set("people", "x", text("1"));
        t.set("people", "y", text("2"));
    });
    exchange(a, b);
    b.write("", [](WriteTxn& t) { t.set("people", "x", text("3")); });
    auto u = decode_update(b.encode_state_as_update());
    ASSERT_TRUE(u);
    // update_state_vector gives (client, next clock) pairs: client 1 wrote two items and client 2
    // one, hence {1,2} and {2,1}.
    auto sv = update_state_vector(*u);
    // Sorted so the comparison doesn't depend on the order the pairs come in.
    std::sort(sv.begin(), sv.end());
    EXPECT_EQ(sv, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 2}, {2, 1}}));
}
