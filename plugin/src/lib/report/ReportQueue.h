#pragma once

#include <string>

#include "lib/report/Channel.h"
#include "lib/report/Report.h"

namespace plugin {

// One queued report: the session's (normalised) url names the connection whose
// server and token are used when it is sent.
struct ReportMessage {
    std::string url;
    Report report;
};

using ReportChannel = Channel<ReportMessage>;
using ReportSender = ReportChannel::Sender;
using ReportReceiver = ReportChannel::Receiver;

// REPORT_TX: the process-wide sending end, null until the report thread runs;
// once set it stays for the life of the process.
ReportSender* report_tx();

}  // namespace plugin
