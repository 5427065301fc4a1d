#pragma once

#include <string>

#include "lib/http/HttpClient.h"
#include "lib/report/Report.h"

namespace plugin {

// The server and token a report goes to, copied from the connection registry when
// the report is sent.
struct ReportConnection {
    std::string url;
    std::string token;
};

// How one delivery ended; each kind but Sent has its log record.
enum class Delivery {
    Sent,      // 2xx: no record
    NotSent,   // no answer, a transport or TLS error, 4xx/5xx, a refused url or token: 301
    Unread,    // another status whose body could not be read: 302
    Rejected,  // another status (a redirect, say), body read and discarded: 303
};

struct DeliveryOutcome {
    Delivery kind = Delivery::NotSent;
    long status = 0;
};

// POSTs the report to the connection's url + "/report" with its bearer token. A
// token holding a control character is never sent (it could inject a header).
DeliveryOutcome deliver_report(const ReportConnection& connection, const Report& report,
                               const http::ClientOptions& options = {});

}  // namespace plugin
