#include "lib/report/ReportThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "common/ExitGate.h"
#include "common/NoDestructor.h"
#include "lib/registry/Connections.h"
#include "lib/registry/HttpUrl.h"
#include "logging/LogRecord.h"

namespace plugin {

namespace {

// REPORT_TX. Set once and never destroyed: host threads may queue reports up to
// the very end of the process.
std::atomic<ReportSender*> g_report_tx{nullptr};

using Clock = std::chrono::steady_clock;
// The time by which the reports queued before exit began must be sent, in the steady
// clock's ticks; the largest value while the process runs.
std::atomic<Clock::rep> g_last_call{Clock::duration::max().count()};

Clock::time_point last_call() { return Clock::time_point(Clock::duration(g_last_call.load(std::memory_order_acquire))); }

// The exit gate's final work: the queue takes no more reports, and those in it go out
// before the given time.
void deliver_queued_before(Clock::time_point deadline) noexcept {
    g_last_call.store(deadline.time_since_epoch().count(), std::memory_order_release);
    if (ReportSender* tx = report_tx()) {
        tx->close();
    }
}

bool queue_delivered() noexcept {
    const ReportSender* tx = report_tx();
    return tx == nullptr || tx->drained();
}

// The limits of one request: the usual ones while the process runs; once it exits, a
// short limit of the request's own, and never past the last call; nothing once the
// last call has passed. A request under way when exit begins ends at the last call.
std::optional<http::ClientOptions> limits_now(const http::ClientOptions& usual) {
    http::ClientOptions options = usual;
    options.give_up = [] { return Clock::now() >= last_call(); };
    const Clock::time_point deadline = last_call();
    if (deadline == Clock::time_point::max()) {
        return options;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return std::nullopt;
    }
    const auto limit = std::min(left, kFinalRequestLimit);
    options.connect_timeout = std::min(options.connect_timeout, limit);
    options.request_timeout = std::min(options.request_timeout, limit);
    return options;
}

}  // namespace

ReportSender* report_tx() { return g_report_tx.load(std::memory_order_acquire); }

void write_delivery_record(const std::string& url, const DeliveryOutcome& outcome) {
    switch (outcome.kind) {
        case Delivery::Sent:
            break;
        case Delivery::NotSent:
            write_record(RecordCode::ReportNotSent, {Detail::text("url", without_userinfo(url))});
            break;
        case Delivery::Unread:
            write_record(RecordCode::ReportingError);
            break;
        case Delivery::Rejected: {
            char status[24];
            std::snprintf(status, sizeof status, "%03ld", outcome.status);
            write_record(RecordCode::ReportRejected, {Detail::text("status", status)});
            break;
        }
    }
}

std::optional<ReportConnection> registered_connection(const std::string& url) {
    std::optional<ConnectionInfo> info = find_connection(url);
    if (!info) {
        return std::nullopt;
    }
    return ReportConnection{std::move(info->url), std::move(info->token)};
}

void report_task(ReportReceiver receiver, const ConnectionLookup& lookup, const http::ClientOptions& options) {
    for (;;) {
        std::optional<ReportMessage> message = receiver.recv();
        if (!message) {
            write_record(RecordCode::ReportingStopped);
            return;
        }
        // Once the process exits, the reports queued before are still sent, with short
        // limits, until the exit's last call; the exit waits for them (a bounded time)
        // before the TLS library tears itself down.
        try {
            const std::optional<http::ClientOptions> limits = limits_now(options);
            const std::optional<ReportConnection> connection =
                limits ? lookup(message->url) : std::optional<ReportConnection>();
            if (connection) {
                write_delivery_record(connection->url, deliver_report(*connection, message->report, *limits));
            }
        } catch (...) {
            // Out of memory for this one report: drop it and go on with the next.
        }
        receiver.finished();
    }
}

bool ensure_report_task() {
    static std::once_flag once;
    std::call_once(once, [] {
        http::init_client();  // here, on the host's thread, never during exit
        // The HTTP client's TLS library registered its exit-time teardown just now.
        TOLVA::COMMON::ExitGate::runBeforeTeardownRegisteredSoFar();
        TOLVA::COMMON::ExitGate::setFinalWork({deliver_queued_before, queue_delivered});
        auto [tx, rx] = ReportChannel::make();
        try {
            std::thread(
                [](ReportReceiver receiver) { report_task(std::move(receiver)); }, std::move(rx))
                .detach();
        } catch (...) {
            return;  // no thread: REPORT_TX stays unset and reports are dropped
        }
        static TOLVA::COMMON::NoDestructor<ReportSender> sender(std::move(tx));
        g_report_tx.store(&sender.get(), std::memory_order_release);
    });
    return report_tx() != nullptr;
}

}  // namespace plugin
