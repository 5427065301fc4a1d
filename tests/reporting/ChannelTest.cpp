#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "lib/report/Channel.h"

using plugin::Channel;

TEST(ReportChannel, ManySendersOneReceiverKeepEachSendersOrder) {
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    using Item = std::pair<int, int>;
    std::vector<std::thread> senders;
    std::optional<Channel<Item>::Receiver> rx;
    {
        auto [tx, receiver] = Channel<Item>::make();
        rx.emplace(std::move(receiver));
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([t, mine = tx] () mutable {
                for (int i = 0; i < kEach; ++i) {
                    mine.send({t, i});
                }
            });
        }
    }  // the original sender is gone; the threads hold the remaining copies
    std::vector<int> next(kThreads, 0);
    int received = 0;
    while (auto item = rx->recv()) {
        ASSERT_EQ(item->second, next[item->first]) << "thread " << item->first;
        ++next[item->first];
        ++received;
    }
    // recv came back empty: every sender is gone and the queue is drained.
    EXPECT_EQ(received, kThreads * kEach);
    for (auto& s : senders) {
        s.join();
    }
}

// Once the receiver is gone the channel keeps nothing: what was queued is released
// with it, and a later send drops its item at once.
TEST(ReportChannel, SendAfterTheReceiverIsGoneIsDropped) {
    auto [tx, rx] = Channel<std::shared_ptr<int>>::make();
    const auto queued = std::make_shared<int>(1);
    const auto late = std::make_shared<int>(2);
    {
        Channel<std::shared_ptr<int>>::Receiver receiver(std::move(rx));
        tx.send(queued);
        EXPECT_EQ(queued.use_count(), 2);  // held by the queue
    }
    EXPECT_EQ(queued.use_count(), 1);
    tx.send(late);
    EXPECT_EQ(late.use_count(), 1);
}

// Closing keeps what is queued for the receiver and drops what comes after; the queue
// counts as delivered only once the receiver has finished its last item, which a
// process exit waits for.
TEST(ReportChannel, AfterCloseQueuedItemsStillArriveAndLaterOnesAreDropped) {
    auto [tx, rx] = Channel<int>::make();
    tx.send(1);
    tx.send(2);
    tx.close();
    tx.send(3);
    EXPECT_FALSE(tx.drained());
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_FALSE(tx.drained()) << "the last item is still in the receiver's hands";
    rx.finished();
    EXPECT_TRUE(tx.drained());
    auto other = tx;  // a copy of the sender shares the closed channel
    other.send(4);
    EXPECT_TRUE(tx.drained());
}
