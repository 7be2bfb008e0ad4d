/*
 * Checks util::BroadcastSender and its receivers. A send reaches each receiver subscribed before
 * it, and a buffer of the given capacity drops the oldest messages for a slow receiver. The
 * channel closes once every sender copy is destroyed. Each receive returns a Received variant
 * holding either a value or TimedOut, Lagged or Closed.
 */
#include "util/broadcast.hpp"

#include <gtest/gtest.h>

#include <thread>

using util::BroadcastSender;
using util::Received;

namespace {

// Records a failure and returns -1 when the result holds no value, so a wrong variant fails the
// test without std::get throwing.
template <typename T> int value(const Received<T>& r) {
    EXPECT_TRUE(std::holds_alternative<T>(r));
    return std::holds_alternative<T>(r) ? std::get<T>(r) : -1;
}

} // namespace

TEST(Broadcast, EveryReceiverSeesWhatWasSentAfterItSubscribed) {
    BroadcastSender<int> tx(4);
    EXPECT_FALSE(tx.send(0)); // nobody listens: dropped
    auto a = tx.subscribe();
    EXPECT_TRUE(tx.send(1));
    auto b = tx.subscribe();
    tx.send(2);
    EXPECT_EQ(value(a.try_recv()), 1);
    EXPECT_EQ(value(a.try_recv()), 2);
    EXPECT_EQ(a.try_recv(), Received<int>(util::TimedOut{}));
    EXPECT_EQ(value(b.try_recv()), 2);
    EXPECT_EQ(b.try_recv(), Received<int>(util::TimedOut{}));
}

TEST(Broadcast, ALaggingReceiverLosesTheOldestAndIsToldHowMany) {
    BroadcastSender<int> tx(256);
    auto rx = tx.subscribe();
    for (int i = 0; i < 300; ++i) {
        tx.send(i);
    }
    // 300 sends into a capacity of 256 keep only the last 256, so the first receive reports 44
    // lost and the next one yields 44.
    EXPECT_EQ(rx.try_recv(), Received<int>(util::Lagged{44}));
    for (int i = 44; i < 300; ++i) {
        ASSERT_EQ(value(rx.try_recv()), i);
    }
    EXPECT_EQ(rx.try_recv(), Received<int>(util::TimedOut{}));
}

TEST(Broadcast, ClosesWhenTheLastSenderIsGoneAfterTheHeldMessages) {
    auto tx = std::make_unique<BroadcastSender<int>>(8);
    auto rx = tx->subscribe();
    auto copy = std::make_unique<BroadcastSender<int>>(*tx);
    tx->send(7);
    tx.reset();
    EXPECT_EQ(value(rx.try_recv()), 7);
    EXPECT_EQ(rx.try_recv(), Received<int>(util::TimedOut{}));
    copy->send(8);
    copy.reset();
    EXPECT_EQ(value(rx.try_recv()), 8);
    EXPECT_EQ(rx.try_recv(), Received<int>(util::Closed{}));
}

TEST(Broadcast, RecvUntilWakesOnASendFromAnotherThreadAndTimesOut) {
    BroadcastSender<int> tx(8);
    auto rx = tx.subscribe();
    auto past = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.recv_until(std::optional(past)), Received<int>(util::TimedOut{}));

    Received<int> got = util::TimedOut{};
    // Whether the waiter starts before or after the send, the message is held for rx, so it
    // receives 42 either way.
    std::thread waiter([&] { got = rx.recv_until(std::nullopt); });
    tx.send(42);
    waiter.join();
    EXPECT_EQ(value(got), 42);
}
