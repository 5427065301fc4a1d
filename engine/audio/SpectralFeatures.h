#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace TOLVA::Containers {
class CyclicBlockData;
}

namespace TOLVA::Audio::Manipulators {

// out = (|spectrum[k]| * scale)^2 for k in [from, to). A range outside the
// spectrum is refused (QimOutOfRangeException).
void calcRescaleAbsAndFiltr(const std::vector<std::complex<float>>& spectrum, std::vector<float>& out, float scale,
                            size_t from, size_t to);

// out[i] = re^2 + im^2, out resized to the spectrum's length.
void calcAbsSquare(const std::vector<std::complex<float>>& spectrum, std::vector<float>& out);

// v[i] = ln(c + v[i]).
void calcLogPlusConst(std::vector<float>& v, float c);

// Normalises the block's window into out: (w[i] - mu[i mod |mu|]) / sd[i mod |sd|].
// Statistics shorter than the window repeat per frame; empty ones are refused.
void calcMinusMuDivSd(std::vector<float>& out, const Containers::CyclicBlockData& block, const std::vector<float>& mu,
                      const std::vector<float>& sd);

// v[i] = (v[i] - mu[i]) / (sd[i] + eps) for i < |mu|; v and sd must be that long.
void calcMinusMuDivSd(std::vector<float>& v, const std::vector<float>& mu, const std::vector<float>& sd, float eps);

// v[i] = (v[i] - mu[i]) / sqrt(var[i] + eps) for i < |mu|; v and var must be that long.
void calcMinusMUDivSqrtSD(std::vector<float>& v, const std::vector<float>& mu, const std::vector<float>& var,
                          float eps);

}  // namespace TOLVA::Audio::Manipulators
