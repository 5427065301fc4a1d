// Models that ONNX Runtime opens but that no network can run are refused while the
// network is made, with the exact message, and never crash or exhaust the process.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "OnnxFixtures.h"
#include "common/QimException.h"
#include "inference/onnxruntime/OnnxExecutableNetwork.h"
#include "support/AddressSpaceLimit.h"
#include "support/ExpectThrow.h"

using namespace TOLVA::INFER;
using TOLVA::COMMON::QimInvalidConfigurationException;
using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::COMMON::QimModelLoadingException;
using onnx_fixture::configuration;
using onnx_fixture::modelBytes;
using tolva_test::throwMismatch;

namespace {

// Makes the runtime and then a network on it, and drops both on return. An exception from either
// constructor reaches the caller, so one call covers refusals of the configuration and refusals of
// the ports.
void makeNetwork(const std::string& kind, const std::string& format, int32_t threads = 1) {
    const auto runtime = std::make_shared<OnnxExecutableNetworkRuntime>(configuration(modelBytes(kind, format), threads));
    OnnxExecutableNetwork network(runtime);
}

// Names the port "x", so each model tested against this text must have its oversized port under
// that name.
const std::string kTooLarge = "TensorInfo::totalNumberOfElements: the element count of \"x\" is out of range";

// The limit is spelled out as 16 here, while the test below counts from kMaxThreadCount, so a
// change of the bound has to touch both. For 17 threads the text ends in "threadCount 17 is above
// the limit of 16".
std::string threadsRefused(int32_t threads) {
    return "OnnxExecutableNetworkRuntime: Invalid configuration: threadCount " + std::to_string(threads) +
           " is above the limit of 16";
}

}  // namespace

TEST(OnnxBrokenModels, RefusesPortsThatAreNotTensorsByTheirName) {
    struct Row {
        const char* kind;
        const char* format;
        const char* message;
    };
    // The text tells inputs from outputs and gives the port's own name, so a row fails if the
    // right kind of port is refused under the wrong name or direction.
    const Row rows[] = {
        {"sequence", ".onnx", "OnnxExecutableNetwork: input \"s\" is a sequence, not a tensor"},
        {"sequence", ".ort", "OnnxExecutableNetwork: input \"s\" is a sequence, not a tensor"},
        {"sequence_out", ".onnx", "OnnxExecutableNetwork: output \"s\" is a sequence, not a tensor"},
        {"sequence_out", ".ort", "OnnxExecutableNetwork: output \"s\" is a sequence, not a tensor"},
        {"map", ".onnx", "OnnxExecutableNetwork: input \"m\" is a map, not a tensor"},
        {"map", ".ort", "OnnxExecutableNetwork: input \"m\" is a map, not a tensor"},
        {"optional", ".onnx", "OnnxExecutableNetwork: input \"o\" is an optional, not a tensor"},
    };
    for (const Row& row : rows) {
        // throwMismatch gives an empty string when the expected type and text were thrown;
        // comparing with "" makes a failure print what differed.
        EXPECT_EQ(throwMismatch<QimModelLoadingException>([&] { makeNetwork(row.kind, row.format); }, row.message), "")
            << row.kind << row.format;
    }
}

TEST(OnnxBrokenModels, RefusesFixedPortsLargerThanATensor) {
    for (const char* kind : {"huge", "overflow"}) {
        for (const char* format : {".onnx", ".ort"}) {
            // The element count is refused with the invalid-parameter type, not the model-loading
            // type used for ports that are no tensors.
            EXPECT_EQ(throwMismatch<QimInvalidParameterException>([&] { makeNetwork(kind, format); }, kTooLarge), "")
                << kind << format;
        }
    }
}

TEST(OnnxBrokenModels, RefusesMoreIntraOpThreadsThanTheBound) {
    // The bound itself is still accepted. The loop then takes the first value above it and the
    // largest an int32_t can hold.
    EXPECT_NO_THROW(makeNetwork("scale", ".ort", kMaxThreadCount));
    for (const int32_t threads : {kMaxThreadCount + 1, INT_MAX}) {
        EXPECT_EQ(throwMismatch<QimInvalidConfigurationException>([&] { makeNetwork("scale", ".ort", threads); },
                                                                   threadsRefused(threads)),
                  "")
            << threads;
    }
}

// Without the bounds these would allocate 16 GiB for one port, or start a million
// threads, before anything was refused.
TEST(OnnxBrokenModels, RefusalsComeBeforeAnythingOfTheRefusedSizeIsMade) {
    // AddressSanitizer reserves a huge range of addresses for its shadow memory, so a low limit
    // cannot be set under it.
    if (!tolva_test::kAddressSpaceLimitApplies) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    // With little address space, an allocation made before the check would fail with an exception
    // of another type, which throwMismatch reports as a mismatch.
    tolva_test::expectUnderLowAddressSpace(
        [] { return throwMismatch<QimInvalidParameterException>([] { makeNetwork("huge", ".ort"); }, kTooLarge); });
    tolva_test::expectUnderLowAddressSpace([] {
        return throwMismatch<QimInvalidConfigurationException>([] { makeNetwork("scale", ".ort", 1000000); },
                                                               threadsRefused(1000000));
    });
}
