#include <gtest/gtest.h>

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

TEST(ReportChannel, SendAfterTheReceiverIsGoneIsDropped) {
    auto [tx, rx] = Channel<int>::make();
    {
        Channel<int>::Receiver receiver(std::move(rx));
        tx.send(1);
    }
    tx.send(2);  // no receiver: nothing is kept, nothing fails
    SUCCEED();
}
