#include "lib/report/ReportThread.h"

#include <atomic>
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
        // Once the process exits, reports are dropped; the exit waits for an upload
        // under way (a bounded time) before the TLS library tears itself down.
        const TOLVA::COMMON::ExitGate::Pass pass;
        if (!pass) {
            continue;
        }
        try {
            const std::optional<ReportConnection> connection = lookup(message->url);
            if (!connection) {
                continue;
            }
            write_delivery_record(connection->url, deliver_report(*connection, message->report, options));
        } catch (...) {
            // Out of memory for this one report: drop it and go on with the next.
        }
    }
}

bool ensure_report_task() {
    static std::once_flag once;
    std::call_once(once, [] {
        http::init_client();  // here, on the host's thread, never during exit
        // The HTTP client's TLS library registered its exit-time teardown just now.
        TOLVA::COMMON::ExitGate::runBeforeTeardownRegisteredSoFar();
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
