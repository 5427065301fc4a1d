#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "lib/http/HttpClient.h"
#include "lib/report/Delivery.h"
#include "lib/report/ReportQueue.h"

namespace plugin {

// Once the process exits, each report still sent may take this long at most.
inline constexpr std::chrono::milliseconds kFinalRequestLimit{500};

// Writes the record of a delivery: 301 with the connection's url (without
// "/report"), 302, 303 with the three-digit status, or nothing for a sent report.
void write_delivery_record(const std::string& url, const DeliveryOutcome& outcome);

// Where the report thread finds a report's server and current token.
using ConnectionLookup = std::function<std::optional<ReportConnection>(const std::string& url)>;

// The connection registry's copy of a connection.
std::optional<ReportConnection> registered_connection(const std::string& url);

// The body of the report thread: sends the queued reports one at a time, in queue
// order, each with the token registered at that moment, until no sender remains
// (record 304). A report whose url is not registered is dropped without a record.
// Once the process exits, the reports queued before are sent within the exit gate's
// bound for its final work, each within kFinalRequestLimit; the rest are dropped.
void report_task(ReportReceiver receiver, const ConnectionLookup& lookup = registered_connection,
                 const http::ClientOptions& options = {});

// Starts the report thread and sets REPORT_TX, once per process; later calls return
// at once. Returns whether the thread runs (when it could not be started, reports
// are dropped).
bool ensure_report_task();

}  // namespace plugin
