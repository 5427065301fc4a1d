#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TOLVA::INFER {

enum class TensorPrecision : int32_t {
    Undefined = 0,
    Float16 = 1,
    Float32 = 2,
    Float64 = 3,
    Int4 = 4,
    Int8 = 5,
    Int16 = 6,
    Int32 = 7,
    Int64 = 8,
    UInt4 = 9,
    UInt8 = 10,
    UInt16 = 11,
    UInt32 = 12,
    UInt64 = 13,
};

enum class TensorLayout : int32_t { Undefined = 0, NCHW = 1, CHW = 2, HWC = 3, HW = 4, NC = 5, CN = 6, C = 7 };

// Description of one network port. A dimension of 0 or less is dynamic: a later
// reshapeTensor sets it.
struct TensorInfo {
    std::string name;
    std::vector<long> dims;
    TensorPrecision precision = TensorPrecision::Undefined;
    TensorLayout layout = TensorLayout::Undefined;

    // Product of dims (1 without dims); meaningful only without dynamic dimensions.
    // Throws QimInvalidParameterException when the product overflows or reaches the
    // element cap of BLAS tensors (2^31).
    long totalNumberOfElements() const;
    static bool isDynamicDimensions(const std::vector<long>& dims);
};

// One port of a network: densely stored row-major elements in a buffer the network
// owns; data stays valid until the network is destroyed or the port reshaped.
struct Tensor {
    void* data = nullptr;
    TensorInfo info;

    bool isDynamic() const { return TensorInfo::isDynamicDimensions(info.dims); }
    std::string getName() const { return info.name; }
};

}  // namespace TOLVA::INFER
