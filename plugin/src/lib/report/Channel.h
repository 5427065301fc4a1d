#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace plugin {

// An unbounded first-in first-out channel for any number of senders and one
// receiver. Sending never waits for the receiver (only for the short queue lock);
// the receiver learns when no sender remains.
template <typename T>
class Channel {
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> items;
        std::size_t senders = 0;
        bool receiver_alive = true;
        bool closed = false;   // sends are dropped
        bool in_hand = false;  // the receiver took an item and has not finished it
    };

public:
    class Receiver;

    class Sender {
    public:
        Sender(const Sender& other) : state_(other.state_) { attach(); }
        Sender& operator=(const Sender&) = delete;
        Sender(Sender&& other) noexcept = default;
        Sender& operator=(Sender&&) = delete;
        ~Sender() { detach(); }

        // Queues the item; dropped when the receiver is gone or the channel closed.
        void send(T item) {
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                if (!state_->receiver_alive || state_->closed) {
                    return;
                }
                state_->items.push_back(std::move(item));
            }
            state_->ready.notify_one();
        }

        // From now on every send is dropped; what is queued stays for the receiver.
        void close() {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->closed = true;
        }

        // Whether the receiver has finished every item queued so far.
        bool drained() const {
            std::lock_guard<std::mutex> lock(state_->mutex);
            return state_->items.empty() && !state_->in_hand;
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
        void attach() {
            std::lock_guard<std::mutex> lock(state_->mutex);
            ++state_->senders;
        }
        void detach() {
            if (!state_) {
                return;  // moved from
            }
            bool last = false;
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                last = --state_->senders == 0;
            }
            if (last) {
                state_->ready.notify_all();
            }
        }
        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) = delete;
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver() {
            if (state_) {
                std::lock_guard<std::mutex> lock(state_->mutex);
                state_->receiver_alive = false;
                state_->items.clear();
            }
        }

        // Waits without a time limit for the next item; empty once the queue is
        // drained and no sender remains. The item is in hand until the next recv.
        std::optional<T> recv() {
            std::unique_lock<std::mutex> lock(state_->mutex);
            state_->in_hand = false;
            state_->ready.wait(lock, [this] { return !state_->items.empty() || state_->senders == 0; });
            if (state_->items.empty()) {
                return std::nullopt;
            }
            std::optional<T> item(std::move(state_->items.front()));
            state_->items.pop_front();
            state_->in_hand = true;
            return item;
        }

        // The item taken last is finished with.
        void finished() {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->in_hand = false;
        }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace plugin
