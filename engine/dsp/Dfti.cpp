/*
 * Runs batches of one-dimensional real FFTs and their scaled inverses through FFTW. Dfti holds one
 * DftImpl, which initialize builds and configure replaces when the shape changes. The compute
 * calls compare the vector sizes with the counts that DftImpl derives from its shape, then let it
 * execute the stored plans. Arrays without the plans' alignment take a detour through temporary
 * FFTW buffers. A shape that cannot be planned raises nothing during set-up; it shows up as an
 * exception from the first transform.
 */
#include "dsp/Dfti.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <type_traits>

#include "common/QimException.h"

namespace TOLVA::DSP {

namespace {

constexpr const char* kFile = "tolva_dsp_dftfftw";

// unique_ptr skips its deleter for a null pointer, so a plan that FFTW declined to make never
// reaches fftwf_destroy_plan.
struct PlanDeleter {
    void operator()(fftwf_plan p) const { fftwf_destroy_plan(p); }
};
using PlanHandle = std::unique_ptr<std::remove_pointer_t<fftwf_plan>, PlanDeleter>;

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T, FftwFree>;

// Returns uninitialised memory with the alignment the plans expect. At least one element is
// requested, because a zero-byte request may yield null, which would be mistaken for running out
// of memory.
template <typename T>
FftwBuffer<T> allocate(std::size_t count) {
    void* p = fftwf_malloc(sizeof(T) * std::max<std::size_t>(count, 1));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return FftwBuffer<T>(static_cast<T*>(p));
}

// std::complex<float> is laid out as two adjacent floats, real part first, which matches
// fftwf_complex, so only the pointer type changes.
fftwf_complex* asFftw(std::complex<float>* p) { return reinterpret_cast<fftwf_complex*>(p); }

// A plan may only run on arrays with the alignment it was made for (FFTW's
// new-array execute rule); the plans here are made on fftwf_malloc buffers.
bool planAligned(const void* p) { return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0; }

// FFTW by default lets threads execute plans concurrently but not create or destroy them. This
// installs a lock around the planner, so it has to run before several threads build or drop
// transforms; initialize calls it ahead of planning.
void makePlannerThreadSafe() {
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}

// Copy of the backward input: the complex-to-real transform overwrites its input.
// One grow-only buffer per thread keeps the per-frame path free of allocation and
// lets several threads share one transform object.
class ScratchBins {
public:
    std::complex<float>* get(std::size_t count) {
        if (count > capacity) {
            // Old contents are not carried over when the buffer grows. The capacity is raised only
            // after the allocation succeeds, so a bad_alloc leaves the previous buffer and its
            // size in agreement.
            buffer = allocate<std::complex<float>>(count);
            capacity = count;
        }
        return buffer.get();
    }

private:
    FftwBuffer<std::complex<float>> buffer;
    std::size_t capacity = 0;
};

thread_local ScratchBins backwardScratch;

// Clamps before the conversion: a negative value such as -1 would otherwise turn into a huge
// std::size_t in the count calculations.
std::size_t nonNegative(std::int32_t v) { return v > 0 ? static_cast<std::size_t>(v) : 0; }

}  // namespace

struct Dfti::DftImpl::Plans {
    PlanHandle forward;
    PlanHandle backward;
};

Dfti::DftImpl::DftImpl(std::int32_t length_, std::int32_t inputStride_, std::int32_t outputStride_,
                       std::int32_t numberOfTransforms_, std::int32_t rank_)
    : length(length_),
      inputStride(inputStride_),
      outputStride(outputStride_),
      numberOfTransforms(numberOfTransforms_),
      rank(rank_) {
    makePlans();
}

// The special members are defaulted here because Plans is incomplete in the header, and unique_ptr
// needs the full type to destroy it.
Dfti::DftImpl::~DftImpl() = default;
Dfti::DftImpl::DftImpl(DftImpl&&) noexcept = default;
Dfti::DftImpl& Dfti::DftImpl::operator=(DftImpl&&) noexcept = default;

std::size_t Dfti::DftImpl::realCount() const { return nonNegative(numberOfTransforms) * nonNegative(length); }

std::size_t Dfti::DftImpl::forwardBins() const {
    return nonNegative(numberOfTransforms) * (nonNegative(length) / 2 + 1);
}

std::size_t Dfti::DftImpl::backwardBins() const {
    // The complex side of the backward transforms lies length bins apart.
    const std::size_t count = nonNegative(numberOfTransforms);
    if (count == 0) {
        return 0;
    }
    // The last transform needs only its own bins, not a full gap after them. With length 8 and 3
    // transforms this is 2 * 8 + 5 = 21, while forwardBins gives 3 * 5 = 15.
    return (count - 1) * nonNegative(length) + nonNegative(length) / 2 + 1;
}

bool Dfti::DftImpl::hasBackwardPlan() const { return plans && plans->backward; }

void Dfti::DftImpl::makePlans() {
    // Dropped first, so that the early return below leaves no plan for an earlier shape behind.
    plans.reset();
    if (length < 1 || numberOfTransforms < 1 || rank != 1) {
        return;  // FFTW has no plan for this; the calls report a null handle
    }
    auto realBuf = allocate<float>(realCount());
    // One buffer serves both plans, so it takes the larger of the two bin counts.
    auto binBuf = allocate<std::complex<float>>(std::max(forwardBins(), backwardBins()));
    int n[1] = {length};
    int realEmbed[1] = {length};
    int binEmbed[1] = {length / 2 + 1};
    auto made = std::make_unique<Plans>();
    // FFTW_ESTIMATE plans without running trial transforms. The buffers only lend their alignment
    // and are freed on return, so the plans must be run through the new-array execute calls, never
    // through plain fftwf_execute.
    made->forward.reset(fftwf_plan_many_dft_r2c(rank, n, numberOfTransforms, realBuf.get(), realEmbed, inputStride,
                                                length, asFftw(binBuf.get()), binEmbed, outputStride,
                                                length / 2 + 1, FFTW_ESTIMATE));
    made->backward.reset(fftwf_plan_many_dft_c2r(rank, n, numberOfTransforms, asFftw(binBuf.get()), realEmbed,
                                                 inputStride, length, realBuf.get(), realEmbed, outputStride, length,
                                                 FFTW_ESTIMATE));
    plans = std::move(made);
}

void Dfti::DftImpl::computeForwardProcess(const float* in, float (*out)[2]) const {
    if (in == nullptr) {
        throw COMMON::QimException("Input is null", kFile, 59, "computeForwardProcess");
    }
    if (out == nullptr) {
        throw COMMON::QimException("Output is null", kFile, 63, "computeForwardProcess");
    }
    if (!plans || !plans->forward) {
        throw COMMON::QimException("fftw handle is null", kFile, 78, "computeForwardProcess");
    }
    // An out-of-place real-to-complex plan leaves its input untouched.
    float* src = const_cast<float*>(in);
    fftwf_complex* dst = out;
    FftwBuffer<float> alignedIn;
    FftwBuffer<std::complex<float>> alignedOut;
    if (!planAligned(src)) {
        // The detour costs an allocation and a copy per call; callers avoid it by passing arrays
        // aligned like fftwf_malloc memory.
        alignedIn = allocate<float>(realCount());
        std::copy(in, in + realCount(), alignedIn.get());
        src = alignedIn.get();
    }
    if (!planAligned(dst)) {
        alignedOut = allocate<std::complex<float>>(forwardBins());
        dst = asFftw(alignedOut.get());
    }
    fftwf_execute_dft_r2c(plans->forward.get(), src, dst);
    if (alignedOut) {
        const float* bins = reinterpret_cast<const float*>(alignedOut.get());
        // Each bin is two floats, hence twice the bin count.
        std::copy(bins, bins + 2 * forwardBins(), &out[0][0]);
    }
}

// Checks neither its pointers nor the plan; computeBackward verifies sizes and the plan before
// calling it.
void Dfti::DftImpl::computeBackwardProcess(const std::complex<float>* in, float* out) const {
    std::complex<float>* bins = backwardScratch.get(backwardBins());
    // The scratch comes from allocate and is therefore aligned, so only the output needs an
    // alignment check below.
    std::copy(in, in + backwardBins(), bins);
    float* dst = out;
    FftwBuffer<float> alignedOut;
    if (!planAligned(dst)) {
        alignedOut = allocate<float>(realCount());
        dst = alignedOut.get();
    }
    fftwf_execute_dft_c2r(plans->backward.get(), asFftw(bins), dst);
    const float scale = static_cast<float>(length);
    const std::size_t count = realCount();
    for (std::size_t i = 0; i < count; ++i) {
        // FFTW leaves the inverse unscaled: a forward and backward pass at length 8 would return 8
        // times the input. When out was aligned, dst is out itself and the division happens in
        // place.
        out[i] = dst[i] / scale;
    }
}

Dfti::Dfti() = default;
Dfti::~Dfti() = default;

// Multiplies the lengths into one one-dimensional transform: {4, 8} plans 32 samples, not a 4 by 8
// grid.
void Dfti::initialize(const DftConfig& config) {
    std::uint64_t product = 1;
    for (std::size_t l : config.lengths) {
        product *= l;
    }
    makePlannerThreadSafe();
    impl = DftImpl(static_cast<std::int32_t>(product), 1, 1, 1, 1);
}

// Collects the new shape in locals, so an unsupported parameter throws before impl is touched.
// Only the integers and pointers maps are read.
void Dfti::configure(const Params& params) {
    std::int32_t length = impl.length;
    std::int32_t inputStride = impl.inputStride;
    std::int32_t outputStride = impl.outputStride;
    std::int32_t count = impl.numberOfTransforms;
    for (const auto& [name, value] : params.integers) {
        switch (name) {
            case Params::Names::NumberOfTransforms:
                count = value;
                break;
            case Params::Names::Length:
                length = value;
                break;
            case Params::Names::Dimension:
                break;
            default:
                throw COMMON::QimException("DftFftw does not support int params yet.", kFile, 151, "configure");
        }
    }
    for (const auto& entry : params.pointers) {
        switch (entry.first) {
            case Params::Names::InputStrides:
                // The pointer is not dereferenced; naming a stride just selects 1.
                inputStride = 1;
                break;
            case Params::Names::OutputStrides:
                outputStride = 1;
                break;
            default:
                throw COMMON::QimException("DftFftw does not support blob params yet.", kFile, 178, "configure");
        }
    }
    if (length != impl.length || inputStride != impl.inputStride || outputStride != impl.outputStride ||
        count != impl.numberOfTransforms) {
        // Planning is costly, so it happens only on a real change. No other thread may be
        // computing meanwhile, since the old plans are destroyed here.
        impl = DftImpl(length, inputStride, outputStride, count, impl.rank);
    }
}

// out must already have its final size; a mismatch throws instead of resizing.
void Dfti::computeForward(const std::vector<float>& in, std::vector<std::complex<float>>& out) const {
    if (in.size() != impl.realCount() || out.size() != impl.forwardBins()) {
        throw COMMON::QimException("Wrong input size", kFile, 192, "computeForward");
    }
    impl.computeForwardProcess(in.data(), reinterpret_cast<float(*)[2]>(out.data()));
}

void Dfti::computeBackward(const std::vector<std::complex<float>>& in, std::vector<float>& out) const {
    if (in.size() != impl.backwardBins() || out.size() != impl.realCount()) {
        throw COMMON::QimException("Wrong input size", kFile, 234, "computeBackward");
    }
    if (!impl.hasBackwardPlan()) {
        throw COMMON::QimException("fftw handle is null", kFile, 249, "computeBackward");
    }
    impl.computeBackwardProcess(in.data(), out.data());
}

void Dfti::finalize() {}

}  // namespace TOLVA::DSP
