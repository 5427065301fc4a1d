/*
 * Checks that the linked ONNX Runtime offers C API version 18 and can run a small ORT-format
 * model. The model is read into memory, loaded into a single-threaded sequential session and fed
 * four floats; each output must be the input plus one. Status results go through ok(), which
 * reports and frees errors.
 */
#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

#include <array>
#include <vector>

#include "support/TempDir.h"

namespace {

// GetApi() returns null when the library does not support the requested version, hence the null
// checks before use.
const OrtApi* api() { return OrtGetApiBase()->GetApi(18); }

void ok(OrtStatus* s) {
    if (s != nullptr) {
        // The text belongs to the status, so it is copied before the release.
        const std::string msg = api()->GetErrorMessage(s);
        api()->ReleaseStatus(s);
        FAIL() << msg;
    }
}

}  // namespace

TEST(Deps, OnnxRuntimeOffersApi18) { ASSERT_NE(api(), nullptr); }

TEST(Deps, OrtFormatModelLoadsFromMemoryAndRuns) {
    ASSERT_NE(api(), nullptr);
    const std::string bytes = tolva_test::readFile(TOLVA_MODELS_DIR "/add_one.ort");
    ASSERT_FALSE(bytes.empty());

    OrtEnv* env = nullptr;
    ok(api()->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "deps_test", &env));
    OrtSessionOptions* opts = nullptr;
    ok(api()->CreateSessionOptions(&opts));
    ok(api()->SetIntraOpNumThreads(opts, 1));
    ok(api()->SetSessionExecutionMode(opts, ORT_SEQUENTIAL));
    OrtSession* session = nullptr;
    ok(api()->CreateSessionFromArray(env, bytes.data(), bytes.size(), opts, &session));

    OrtMemoryInfo* mem = nullptr;
    ok(api()->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem));
    std::array<float, 4> in{1.f, -2.f, 0.5f, 10.f};
    const std::array<int64_t, 2> shape{1, 4};
    OrtValue* input = nullptr;
    // The tensor wraps the array without copying, so the array must outlive it. The length is in
    // bytes, here 16.
    ok(api()->CreateTensorWithDataAsOrtValue(mem, in.data(), sizeof(in), shape.data(), shape.size(),
                                             ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input));
    const char* inNames[] = {"x"};
    const char* outNames[] = {"y"};
    // Starting from null makes Run() allocate the result, which the caller then releases.
    OrtValue* output = nullptr;
    ok(api()->Run(session, nullptr, inNames, &input, 1, outNames, 1, &output));
    float* out = nullptr;
    ok(api()->GetTensorMutableData(output, reinterpret_cast<void**>(&out)));
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{2.f, -1.f, 1.5f, 11.f}));

    api()->ReleaseValue(output);
    api()->ReleaseValue(input);
    api()->ReleaseMemoryInfo(mem);
    api()->ReleaseSession(session);
    api()->ReleaseSessionOptions(opts);
    api()->ReleaseEnv(env);
}
