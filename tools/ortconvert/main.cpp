// Usage: tolva_ortconvert <in.onnx> <out.ort>
// Loads the ONNX model in an ONNX Runtime session that saves its optimized form
// in ORT format, which is what the model containers carry.
#include <onnxruntime_c_api.h>

#include <cstdio>
#include <cstdlib>

namespace {

const OrtApi* api = nullptr;

void check(OrtStatus* status) {
    if (status != nullptr) {
        std::fprintf(stderr, "tolva_ortconvert: %s\n", api->GetErrorMessage(status));
        api->ReleaseStatus(status);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <in.onnx> <out.ort>\n", argv[0]);
        return 2;
    }
    api = OrtGetApiBase()->GetApi(18);
    if (api == nullptr) {
        std::fprintf(stderr, "tolva_ortconvert: ONNX Runtime does not offer API version 18\n");
        return 1;
    }
    OrtEnv* env = nullptr;
    check(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "tolva_ortconvert", &env));
    OrtSessionOptions* options = nullptr;
    check(api->CreateSessionOptions(&options));
    // Extended, not all: the full level adds layout transforms tied to this CPU.
    check(api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_EXTENDED));
    check(api->AddSessionConfigEntry(options, "session.save_model_format", "ORT"));
    check(api->SetOptimizedModelFilePath(options, argv[2]));
    OrtSession* session = nullptr;
    check(api->CreateSession(env, argv[1], options, &session));
    api->ReleaseSession(session);
    api->ReleaseSessionOptions(options);
    api->ReleaseEnv(env);
    return 0;
}
