#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/frame_processors/nc/NcProcessorFactories.h"
#include "gru/GruModels.h"
#include "ncproc/NcProcFixtures.h"
#include "sdk/InheritedLambda.h"
#include "tivbuild/ContainerWriter.h"

// A classic model whose result depends on its history everywhere it can: a recurrent
// native network (modify kind, random weights), rescaling with its energy ring, the
// energy gate, the freeze test and mask smoothing; and a float session over the
// product's processor that takes a per-frame value with every frame.
namespace ncproc_test {

namespace NCR = TOLVA::Audio::NoiseCancellation;

// 8 kHz, 20 ms analysis frames of 160 samples, hops of 80, a band of 8 bins.
inline std::vector<uint8_t> recurrentClassicContainer(const std::string& networkUid = "nc-gru-recurrent") {
    json fp = fpDoc(8000);
    fp["rescaleRange"] = {{"rescale", true}, {"filterRangeStart", 0}, {"filterRangeEnd", 8},
                          {"coefficientNumber", 81},  {"en", 1e-5},         {"ampl", 1}};
    fp["energyThresholdCut"] = {{"enable", true}, {"cutRefEn", 0.001}};
    fp["normalizationParams"] = {{"weight_MU", std::vector<float>(8, -2.0f)},
                                 {"weight_SD", std::vector<float>(8, 4.0f)}};
    fp["smoothCoef"] = 0.5;
    json main = mainConfig(false);
    main["inferConfigs"][0]["files"][0]["fileUid"] = networkUid;
    const std::string fpText = fp.dump();
    tolva_tools::ContainerSpec spec;
    spec.configText = main.dump();
    spec.files.push_back({"fp-1", std::vector<uint8_t>(fpText.begin(), fpText.end())});
    spec.files.push_back({networkUid, gru_test::ModifyModel::make(11, 1, false, 8, 8).writer().bytes()});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

// One float session of a noise-cancellation processor with statistics, by default
// the product's from its factory; `value` is what the supplier hands out for the next
// frame.
class FloatNcSession {
public:
    using RH = NCR::ResultHandlerWithStats<float>;
    using Base = TOLVA::FrameProcessorWithStreamDescriptor<float, TOLVA::Audio::StreamDescriptor>;
    using Maker = std::function<std::shared_ptr<Base>(
        const TOLVA::Audio::StreamDescriptor&, const NCR::Configuration&,
        std::shared_ptr<NCR::PerFrameConfigurationSupplier>, std::shared_ptr<RH>)>;

    static std::shared_ptr<Base> fromFactory(const TOLVA::Audio::StreamDescriptor& descriptor,
                                             const NCR::Configuration& config,
                                             std::shared_ptr<NCR::PerFrameConfigurationSupplier> supplier,
                                             std::shared_ptr<RH> handler) {
        return TOLVA::createFrameProcessor<float, TOLVA::Audio::StreamDescriptor, NCR::Configuration,
                                           NCR::PerFrameConfigurationSupplier, RH>(TOLVA::SdkConfig{}, descriptor, config,
                                                                                   std::move(supplier),
                                                                                   std::move(handler));
    }

    FloatNcSession(const std::vector<uint8_t>& bytes, TOLVA::Audio::SamplingRate rate,
                   const Maker& make = fromFactory) {
        NCR::Configuration config;
        config.outputSamplingRate = static_cast<int32_t>(rate);
        config.modelData = bytes.data();
        config.modelDataSize = bytes.size();
        auto supply = [this] { return value; };
        auto keep = [this](RH::value_type& r) { last = r.frame; };
        processor = make(
            TOLVA::Audio::StreamDescriptor{TOLVA::Audio::FrameDuration::Ms10, rate}, config,
            std::make_shared<TOLVA::InheritedLambdaForSupplier<NCR::PerFrameConfigurationSupplier, decltype(supply)>>(
                supply),
            std::make_shared<TOLVA::InheritedLambdaForHandler<RH, RH::value_type&, decltype(keep)>>(keep));
    }
    FloatNcSession(const FloatNcSession&) = delete;
    FloatNcSession& operator=(const FloatNcSession&) = delete;

    std::vector<float> process(const std::vector<float>& frame) {
        processor->process(frame);
        return last;
    }

    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& frames) {
        std::vector<std::vector<float>> out;
        for (const auto& f : frames) out.push_back(process(f));
        return out;
    }

    // Statistics on, the background-speaker fix on (the classic cleaner's): every
    // stateful step runs.
    NCR::PerFrameConfiguration value{false, false, true, true, 100.0f};

private:
    std::vector<float> last;
    std::shared_ptr<Base> processor;
};

}  // namespace ncproc_test
