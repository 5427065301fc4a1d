/*
 * Chooses between an engine that converts the rates itself and one that stays at the input rate,
 * using the remembered outcome of earlier attempts to skip a conversion that failed.
 */
#include "lib/create_nc/CreateNc.h"

#include "lib/create_nc/RateSupport.h"
#include "logging/LogRecord.h"

namespace plugin {
namespace {

// Moves the engine out of the result and pairs it with the flag; an error passes through and the
// flag is dropped.
std::variant<OpenedEngine, tolva::Error> opened(std::variant<tolva::TolvaNC, tolva::Error> result,
                                                bool output_resampled) {
    if (auto* engine = std::get_if<tolva::TolvaNC>(&result)) {
        return OpenedEngine{std::move(*engine), output_resampled};
    }
    return std::get<tolva::Error>(std::move(result));
}

}  // namespace

std::variant<OpenedEngine, tolva::Error> create_nc(const std::string& model_path, bool use_float, uint32_t input_rate,
                                                   uint32_t output_rate) {
    if (input_rate == output_rate) {
        return opened(tolva::TolvaNC::create(input_rate, input_rate, model_path, use_float), false);
    }
    // Only a stored false skips the attempt. The lookup and the later update lock separately, so
    // two threads may both try a new pair.
    const std::optional<bool> known = rate_support(model_path, input_rate, output_rate);
    if (!known.has_value() || *known) {
        auto attempt = tolva::TolvaNC::create(input_rate, output_rate, model_path, use_float);
        if (std::holds_alternative<tolva::TolvaNC>(attempt)) {
            set_rate_support(model_path, input_rate, output_rate, true);
            return opened(std::move(attempt), false);
        }
        // Any error counts, whatever its reason, and replaces an earlier true, so later calls for
        // this key go straight to the fallback.
        set_rate_support(model_path, input_rate, output_rate, false);
        write_record(RecordCode::RateFallback, {Detail::number("input_rate", input_rate),
                                                Detail::number("output_rate", output_rate),
                                                Detail::text("reason", std::get<tolva::Error>(attempt).to_string())});
    }
    // For 48000 in and 16000 out this opens 48000 to 48000 with the flag true; a failure here is
    // not cached.
    return opened(tolva::TolvaNC::create(input_rate, input_rate, model_path, use_float), true);
}

}  // namespace plugin
