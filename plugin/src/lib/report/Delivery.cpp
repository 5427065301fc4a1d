/*
 * Sends one report as an HTTP POST and sorts the answer into a delivery kind by its status,
 * looking at whether the body was complete only when the status alone does not decide.
 */
#include "lib/report/Delivery.h"

#include <vector>

namespace plugin {

DeliveryOutcome deliver_report(const ReportConnection& connection, const Report& report,
                               const http::ClientOptions& options) {
    DeliveryOutcome outcome;
    if (http::has_control_character(connection.token)) {
        return outcome;  // NotSent; the token goes nowhere, not even into a record
    }
    const std::vector<http::Header> headers = {
        {"Authorization", "Bearer " + connection.token},
        {"Content-Type", "application/json"},
    };
    const http::PostResult r = http::post(connection.url + "/report", headers, report_body(report), options);
    outcome.status = r.status;
    if (r.status == 0 || (r.status >= 400 && r.status <= 599)) {
        outcome.kind = Delivery::NotSent;
    } else if (r.status >= 200 && r.status <= 299) {
        outcome.kind = Delivery::Sent;  // the response body does not matter
    } else {
        // Statuses such as 302 end up here: Rejected if the whole response was read, Unread if it
        // broke off.
        outcome.kind = r.complete ? Delivery::Rejected : Delivery::Unread;
    }
    return outcome;
}

}  // namespace plugin
