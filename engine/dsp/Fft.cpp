/*
 * Checks vector sizes against the fixed length N, sizes the output and passes the work to a Dfti
 * that it owns. The constructor plans through initialize before it hands over the settings.
 */
#include "dsp/Fft.h"

#include "common/QimException.h"
#include "dsp/Dfti.h"

namespace TOLVA::DSP {

namespace {
constexpr const char* kFile = "tolva_dsp_fft";
}

Fft::Fft(std::size_t n) : dfti(std::make_unique<Dfti>()), N(n) {
    const DftConfig config{0, {n}};
    dfti->initialize(config);
    setParams(config);
}

Fft::~Fft() { dfti->finalize(); }

void Fft::setParams(const DftConfig& config) {
    double product = 1.0;
    for (std::size_t l : config.lengths) {
        product *= static_cast<double>(l);
    }
    Dfti::Params params;
    // Dfti::configure does not read settings or reals, so this call causes no new planning.
    params.settings[Dfti::Params::Names::Placement] = Dfti::Params::Config::NotInPlace;
    params.reals[Dfti::Params::Names::BackwardScale] = 1.0 / product;
    dfti->configure(params);
}

void Fft::computeForward(const std::vector<float>& in, std::vector<std::complex<float>>& out) const {
    if (in.size() != N) {
        throw COMMON::QimException("Wrong input size", kFile, 35, "computeForward");
    }
    // Dfti rejects an output of the wrong size, so it is sized first.
    out.resize(N / 2 + 1);
    dfti->computeForward(in, out);
}

void Fft::computeBackward(const std::vector<std::complex<float>>& in, std::vector<float>& out) const {
    // For N = 8, 5 bins pass: 2 * (5 - 1) = 8. The left side is even, so this direction needs an
    // even N.
    if (2 * (in.size() - 1) != N) {  // an empty input wraps and fails too
        throw COMMON::QimException("Wrong input size", kFile, 47, "computeBackward");
    }
    out.resize(N);
    dfti->computeBackward(in, out);
}

}  // namespace TOLVA::DSP
