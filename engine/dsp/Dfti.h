#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dsp/DftConfig.h"

namespace TOLVA::DSP {

// Real FFT back end over FFTW (single precision). The forward and backward plans
// are made once, when the transform is described, and reused by every call; the
// calls only execute them on the caller's arrays, which is thread-safe in FFTW.
class Dfti {
public:
    struct Params {
        enum class Names : int {
            ForwardDomain = 0,
            BackwardScale = 1,
            NumberOfTransforms = 2,
            Precision = 3,
            Placement = 4,
            InputStrides = 5,
            OutputStrides = 6,
            Length = 7,
            Dimension = 8,
        };
        enum class Config : int {
            Real = 0,
            Complex = 1,
            InPlace = 2,
            NotInPlace = 3,
        };

        std::map<Names, Config> settings;
        std::map<Names, int> integers;
        std::map<Names, double> reals;
        std::map<Names, void*> pointers;
    };

    class DftImpl {
    public:
        DftImpl() = default;
        DftImpl(std::int32_t length, std::int32_t inputStride, std::int32_t outputStride,
                std::int32_t numberOfTransforms, std::int32_t rank);
        ~DftImpl();
        DftImpl(DftImpl&&) noexcept;
        DftImpl& operator=(DftImpl&&) noexcept;
        DftImpl(const DftImpl&) = delete;
        DftImpl& operator=(const DftImpl&) = delete;

        // Unscaled real-to-complex transform of the raw arrays; out receives
        // numberOfTransforms x (length/2 + 1) bins.
        void computeForwardProcess(const float* in, float (*out)[2]) const;
        // Complex-to-real transform, divided by the length. in is not modified.
        void computeBackwardProcess(const std::complex<float>* in, float* out) const;

        std::size_t realCount() const;     // samples on the real side
        std::size_t forwardBins() const;   // bins written by the forward transform
        std::size_t backwardBins() const;  // bins read by the backward transform
        bool hasBackwardPlan() const;

        std::int32_t length = 0;
        std::int32_t inputStride = 1;
        std::int32_t outputStride = 1;
        std::int32_t numberOfTransforms = 1;
        std::int32_t rank = 1;

    private:
        struct Plans;
        void makePlans();
        std::unique_ptr<Plans> plans;
    };

    Dfti();
    ~Dfti();
    Dfti(const Dfti&) = delete;
    Dfti& operator=(const Dfti&) = delete;

    void initialize(const DftConfig& config);
    void configure(const Params& params);
    void computeForward(const std::vector<float>& in, std::vector<std::complex<float>>& out) const;
    void computeBackward(const std::vector<std::complex<float>>& in, std::vector<float>& out) const;
    void finalize();

    const DftImpl& descriptor() const { return impl; }

private:
    DftImpl impl;
};

}  // namespace TOLVA::DSP
