// Random concurrent histories written by Yjs replicas, delivered here and to
// a Yjs document side by side; after every delivery the two must agree on the
// whole state, the state vector and a diff against a lagging replica.
//
// A diff may differ in bytes only if it brings the lagging replica to the
// same content (such diffs are counted and printed). Where the store holds
// a struct and a stale waiting copy of it too, Yjs writes whichever copy
// its merge of the stored and the waiting part puts first; the encoding
// here follows that merge step by step, so none is expected. All else is
// compared byte for byte; on a failure the test says whether the content
// (decoded by Yjs) agrees, to tell an encoding fault from a content fault.
#include "ydoc/doc.hpp"
#include "ydoc_peer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

using namespace ydoc;
using namespace ydoc_test;

namespace {

using Update = std::vector<std::uint8_t>;

const std::vector<std::string> kRoots = {"people", "text1", "arr1"};

enum class Delivery { InOrder, ShuffledWithDuplicates, MergedInChunks, Reversed };

const char* name_of(Delivery d) {
    switch (d) {
    case Delivery::InOrder:
        return "in order";
    case Delivery::ShuffledWithDuplicates:
        return "shuffled with duplicates";
    case Delivery::MergedInChunks:
        return "merged in chunks";
    case Delivery::Reversed:
        return "reversed";
    }
    return "";
}

std::vector<Update> history(Peer& peer, std::uint32_t seed, int ops) {
    auto r = peer.call({{"op", "history"}, {"seed", seed}, {"ops", ops}});
    std::vector<Update> ups;
    for (auto& u : r["updates"])
        ups.push_back(unb64(u.get<std::string>()));
    return ups;
}

std::vector<Update> deliveries(Peer& peer, const std::vector<Update>& ups, Delivery how,
                               std::mt19937& rng) {
    std::vector<Update> seq = ups;
    switch (how) {
    case Delivery::InOrder:
        break;
    case Delivery::ShuffledWithDuplicates:
        for (std::size_t i = 0; i < ups.size() / 4 + 1; ++i)
            seq.push_back(ups[rng() % ups.size()]);
        std::shuffle(seq.begin(), seq.end(), rng);
        break;
    case Delivery::MergedInChunks: {
        std::shuffle(seq.begin(), seq.end(), rng);
        std::vector<Update> merged;
        for (std::size_t i = 0; i < seq.size();) {
            std::size_t n = std::min(seq.size() - i, std::size_t(1 + rng() % 6));
            merged.push_back(peer.merge({seq.begin() + static_cast<std::ptrdiff_t>(i),
                                         seq.begin() + static_cast<std::ptrdiff_t>(i + n)}));
            i += n;
        }
        seq = std::move(merged);
        break;
    }
    case Delivery::Reversed:
        std::reverse(seq.begin(), seq.end());
        break;
    }
    return seq;
}

std::string summary(Peer& peer, const Update& ours, const Update& theirs) {
    std::ostringstream o;
    o << "ours " << b64(ours) << "\nyjs  " << b64(theirs);
    auto a = peer.load(ours, kRoots)["full"];
    auto b = peer.load(theirs, kRoots)["full"];
    o << "\ncontent " << (a == b ? "agrees" : "differs: " + a.dump() + " vs " + b.dump());
    return o.str();
}

// Delivers one history one way; returns false after the first disagreement.
int tolerated_diffs = 0;

bool run_delivery(Peer& peer, std::uint32_t seed, const std::vector<Update>& ups, Delivery how) {
    SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", " + name_of(how));
    std::mt19937 rng(seed * 4 + static_cast<std::uint32_t>(how));
    auto seq = deliveries(peer, ups, how, rng);
    const int id = 500, lag = 501;
    peer.make(id, 77);
    peer.make(lag, 78);
    auto ours = std::make_unique<Doc>(77);
    std::size_t lag_at = 0;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        SCOPED_TRACE("delivery " + std::to_string(i) + " of " + std::to_string(seq.size()));
        // The lagging replica has about half of what was delivered so far.
        std::vector<std::string> lag_ups;
        for (; lag_at < (i + 1) / 2; ++lag_at)
            lag_ups.push_back(b64(seq[lag_at]));
        json r = peer.call({{"op", "step"},
                            {"id", id},
                            {"lag", lag},
                            {"update", b64(seq[i])},
                            {"lagUpdates", lag_ups}});
        auto applied = ours->apply_update(seq[i], "sync");
        if (!applied) {
            ADD_FAILURE() << "refused: " << applied.error().message;
            return false;
        }
        auto state = ours->encode_state_as_update();
        auto yjs_state = unb64(r["update"]);
        if (state != yjs_state) {
            ADD_FAILURE() << "whole state\n" << summary(peer, state, yjs_state);
            return false;
        }
        auto sv = ours->read([](const ReadTxn& t) { return t.encode_state_vector(); });
        if (b64(sv) != r["sv"].get<std::string>()) {
            ADD_FAILURE() << "state vector " << b64(sv) << " vs " << r["sv"];
            return false;
        }
        auto lag_sv = unb64(r["lagSv"]);
        auto diff = ours->read([&](const ReadTxn& t) { return t.encode_state_as_update(lag_sv); });
        auto yjs_diff = unb64(r["diff"]);
        if (diff != yjs_diff) {
            // Tolerated only where both bring the lagging replica to the
            // same content.
            auto lag_state = unb64(r["lagState"]);
            auto with_ours = peer.load(peer.merge({lag_state, diff}), kRoots)["full"];
            auto with_yjs = peer.load(peer.merge({lag_state, yjs_diff}), kRoots)["full"];
            if (with_ours != with_yjs) {
                ADD_FAILURE() << "diff against " << b64(lag_sv) << "\n"
                              << summary(peer, diff, yjs_diff) << "\nlagging replica with ours "
                              << with_ours.dump() << "\nwith Yjs's " << with_yjs.dump();
                return false;
            }
            ++tolerated_diffs;
        }
        // Halfway, the document is saved and loaded again, as at a restart.
        if (i == seq.size() / 2) {
            auto reloaded = std::make_unique<Doc>(79);
            if (!reloaded->apply_update(state, "disk")) {
                ADD_FAILURE() << "reload refused";
                return false;
            }
            // Yjs, restarted as well, loads the same state to the same state.
            auto yjs_reloaded = unb64(peer.call({{"op", "reload"}, {"id", id}})["update"]);
            if (reloaded->encode_state_as_update() != yjs_reloaded) {
                ADD_FAILURE() << "reloaded state\n"
                              << summary(peer, reloaded->encode_state_as_update(), yjs_reloaded)
                              << "\nsaved " << b64(state);
                return false;
            }
            ours = std::move(reloaded);
        }
    }
    EXPECT_EQ(maps_json(*ours, {"people"}), peer.maps(id, {"people"}));
    EXPECT_EQ(peer.load(ours->encode_state_as_update(), kRoots)["full"], peer.full(id, kRoots));
    return !::testing::Test::HasFailure();
}

void run_seed(Peer& peer, std::uint32_t seed, int ops) {
    std::printf("differential seed %u\n", seed);
    std::fflush(stdout);
    tolerated_diffs = 0;
    auto ups = history(peer, seed, ops);
    ASSERT_FALSE(ups.empty());
    for (Delivery how : {Delivery::InOrder, Delivery::ShuffledWithDuplicates,
                         Delivery::MergedInChunks, Delivery::Reversed})
        if (!run_delivery(peer, seed, ups, how))
            return;
    if (tolerated_diffs)
        std::printf("  %d diffs differ in bytes only\n", tolerated_diffs);
}

} // namespace

// Fixed seeds: the first few, then seeds that once failed.
TEST(YjsDifferential, FixedSeedsAgreeAtEveryStep) {
    Peer peer;
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 2852251765u, 3542040679u, 605499786u,
                               363162661u, 2953356361u, 3060787199u})
        run_seed(peer, seed, 120);
}

// YDOC_DIFF_SEEDS=N runs N fresh seeds (YDOC_DIFF_SEED=S replays one).
TEST(YjsDifferential, FreshSeedsAgreeAtEveryStep) {
    Peer peer;
    if (const char* one = std::getenv("YDOC_DIFF_SEED"); one && *one) {
        run_seed(peer, static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10)), 120);
        return;
    }
    const char* env = std::getenv("YDOC_DIFF_SEEDS");
    const int n = env && *env ? std::atoi(env) : 1;
    std::random_device rd;
    for (int i = 0; i < n && !::testing::Test::HasFailure(); ++i)
        run_seed(peer, rd(), 120);
}
