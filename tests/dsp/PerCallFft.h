#pragma once

#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <vector>

// Reference transforms that plan, execute and destroy an FFTW plan on every call
// (estimate planning, an fftwf_malloc scratch buffer on the complex side). The
// engine's Fft keeps its plans; this keeps the planned-per-call form beside it so
// tests can prove both give the same bits and benchmarks can show the difference.
namespace TolvaTest {

inline void perCallForward(const std::vector<float>& in, std::vector<std::complex<float>>& out) {
    const int n = static_cast<int>(in.size());
    const int bins = n / 2 + 1;
    int dims[1] = {n};
    int inEmbed[1] = {n};
    int outEmbed[1] = {bins};
    auto* scratch = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins));
    float* src = const_cast<float*>(in.data());
    fftwf_plan plan =
        fftwf_plan_many_dft_r2c(1, dims, 1, src, inEmbed, 1, n, scratch, outEmbed, 1, bins, FFTW_ESTIMATE);
    fftwf_execute_dft_r2c(plan, src, scratch);
    fftwf_destroy_plan(plan);
    out.resize(bins);
    std::copy_n(reinterpret_cast<const std::complex<float>*>(scratch), bins, out.begin());
    fftwf_free(scratch);
}

inline void perCallBackward(const std::vector<std::complex<float>>& in, std::vector<float>& out) {
    const int n = static_cast<int>(2 * (in.size() - 1));
    out.resize(n);
    int dims[1] = {n};
    int embed[1] = {n};
    auto* scratch = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * in.size()));
    fftwf_plan plan =
        fftwf_plan_many_dft_c2r(1, dims, 1, scratch, embed, 1, n, out.data(), embed, 1, n, FFTW_ESTIMATE);
    std::copy(in.begin(), in.end(), reinterpret_cast<std::complex<float>*>(scratch));
    fftwf_execute_dft_c2r(plan, scratch, out.data());
    for (float& v : out) {
        v /= static_cast<float>(n);
    }
    fftwf_free(scratch);
    fftwf_destroy_plan(plan);
}

}  // namespace TolvaTest
