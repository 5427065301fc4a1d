/*
 * Wraps ONNX Runtime's C API for one model: it builds a session from the model bytes, describes
 * the ports, creates tensors and runs the session. The API table, the environment, the type tables
 * and the set of models already seen are shared by the whole process, while each runtime has its
 * own session. Failed API calls become exceptions through check(). A runtime whose model is new to
 * the process is "settling": construction, tensor creation and the first successful run then each
 * end with a call to the exit gate, after which the flag is cleared for good.
 */
#include "inference/onnxruntime/OnnxExecutableNetworkRuntime.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "common/ExitGate.h"
#include "common/Logger.h"
#include "common/NoDestructor.h"
#include "common/QimException.h"
#include "common/RuntimeMessages.h"

namespace TOLVA::INFER {

// Shapes are passed as long pointers where the API takes int64_t pointers. On a platform where the
// two are different types the build stops here.
static_assert(std::is_same_v<long, int64_t>, "ports pass their dimensions to ONNX Runtime as they are");
// RunInto casts a vector of Ort::Value to an array of handles; any extra member in the wrapper
// would shift every element after the first.
static_assert(sizeof(Ort::Value) == sizeof(OrtValue*), "value lists are passed to Run as arrays of handles");

namespace {

// The API table, fetched once at library load.
[[maybe_unused]] const bool apiFetched = [] {
    // This runs during static initialisation, so api() is usable by the time ordinary code
    // constructs a runtime. Static initialisers in other source files have no such ordering
    // guarantee.
    Ort::InitApi(OrtGetApiBase()->GetApi(kOrtApiVersion));
    return true;
}();

const OrtApi& api() { return Ort::GetApi(); }

// A null status means success. Otherwise the status is released and thrown as Ort::Exception, the
// type OnnxExecutableNetwork::evaluate() catches to repeat a run with fresh outputs.
void check(OrtStatus* status) { Ort::ThrowOnError(status); }

// The release function is part of the type, so the deleter holds no data and the handles need no
// function pointer at construction.
template <typename T, void (*Release)(T*)>
struct Releaser {
    void operator()(T* p) const { Release(p); }
};

// The API's release entries are pointers read from a table at run time and cannot be template
// arguments; these plain functions can.
void releaseTypeInfo(OrtTypeInfo* p) { api().ReleaseTypeInfo(p); }
void releaseShapeInfo(OrtTensorTypeAndShapeInfo* p) { api().ReleaseTensorTypeAndShapeInfo(p); }
void releaseOptions(OrtSessionOptions* p) { api().ReleaseSessionOptions(p); }

using TypeInfoHandle = std::unique_ptr<OrtTypeInfo, Releaser<OrtTypeInfo, releaseTypeInfo>>;
using ShapeInfoHandle = std::unique_ptr<OrtTensorTypeAndShapeInfo, Releaser<OrtTensorTypeAndShapeInfo, releaseShapeInfo>>;
using OptionsHandle = std::unique_ptr<OrtSessionOptions, Releaser<OrtSessionOptions, releaseOptions>>;

// The tables and the environment below are built on first use and never destroyed:
// sessions may still be created, run or released while the process exits.
const std::unordered_map<ONNXTensorElementDataType, TensorPrecision>& precisions() {
    // Each precision appears once, which lets elementTypes() invert the table without losing an
    // entry. Strings and booleans have no entry, so GetTensorInfo fails for a model with such a
    // port.
    static const COMMON::NoDestructor<std::unordered_map<ONNXTensorElementDataType, TensorPrecision>> table(
        std::unordered_map<ONNXTensorElementDataType, TensorPrecision>{
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16, TensorPrecision::Float16},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, TensorPrecision::Float32},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE, TensorPrecision::Float64},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8, TensorPrecision::Int8},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16, TensorPrecision::Int16},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32, TensorPrecision::Int32},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, TensorPrecision::Int64},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8, TensorPrecision::UInt8},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16, TensorPrecision::UInt16},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32, TensorPrecision::UInt32},
            {ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64, TensorPrecision::UInt64},
        });
    return table.get();
}

const std::unordered_map<TensorPrecision, ONNXTensorElementDataType>& elementTypes() {
    static const COMMON::NoDestructor<std::unordered_map<TensorPrecision, ONNXTensorElementDataType>> table([] {
        std::unordered_map<TensorPrecision, ONNXTensorElementDataType> inverse;
        // emplace keeps the first entry for a key. If two element types shared a precision, the
        // unordered iteration would decide which one won.
        for (const auto& [type, precision] : precisions()) inverse.emplace(precision, type);
        return inverse;
    }());
    return table.get();
}

// Element types outside the table fail as a keyed lookup (std::out_of_range).
TensorPrecision precisionConverter(ONNXTensorElementDataType type) { return precisions().at(type); }

COMMON::Logger::Level loggerLevelOf(OrtLoggingLevel severity) {
    switch (severity) {
        case ORT_LOGGING_LEVEL_VERBOSE: return COMMON::Logger::Level::Trace;
        case ORT_LOGGING_LEVEL_INFO: return COMMON::Logger::Level::Info;
        case ORT_LOGGING_LEVEL_WARNING: return COMMON::Logger::Level::Warning;
        case ORT_LOGGING_LEVEL_ERROR: return COMMON::Logger::Level::Error;
        // Fatal messages end up here, as does any severity not listed above.
        default: return COMMON::Logger::Level::Critical;
    }
}

// ONNX Runtime's own messages go to the installed sink as one line each (or, without
// one, to the engine's logger), instead of ONNX Runtime's default of standard error.
// The environment's level keeps anything below a warning from being formatted.
void ORT_API_CALL logToEngine(void*, OrtLoggingLevel severity, const char* category, const char*,
                              const char* codeLocation, const char* message) noexcept {
    // The function is noexcept and is called from inside ONNX Runtime, so an exception that left
    // this block would end the process.
    try {
        const COMMON::RuntimeMessageSink sink = COMMON::runtimeMessageSink();
        if (sink == nullptr) {
            COMMON::Logger::getInstance().log(loggerLevelOf(severity), "ONNX Runtime [{}] {}: {}",
                                              category != nullptr ? category : "",
                                              codeLocation != nullptr ? codeLocation : "",
                                              message != nullptr ? message : "");
            return;
        }
        std::string text = "[" + std::string(category != nullptr ? category : "") + "] " +
                           (codeLocation != nullptr ? codeLocation : "") + ": " + (message != nullptr ? message : "");
        // Only the sink's text is flattened: "a\nb" becomes "a b", and a carriage return plus
        // newline becomes two spaces.
        std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        // The severities ascend from verbose to fatal, so this comparison sends error and fatal to
        // Error and the rest to Warning.
        sink(severity >= ORT_LOGGING_LEVEL_ERROR ? COMMON::RuntimeMessageLevel::Error : COMMON::RuntimeMessageLevel::Warning, text);
    } catch (...) {
        // Out of memory for the text: the message is lost.
    }
}

// The environment of the process, made by the first runtime that has model bytes and
// never released. A failed attempt leaves none, so the next construction retries.
const Ort::Env& environment() {
    // Initialisation of a local static is serialised by the language: runtimes constructed at the
    // same time wait here and then share one environment.
    static const COMMON::NoDestructor<Ort::Env> env([] {
        OrtEnv* raw = nullptr;
        check(api().CreateEnvWithCustomLogger(logToEngine, nullptr, ORT_LOGGING_LEVEL_WARNING, "exec_network_onnx",
                                              &raw));
        // Ownership is taken before the next call, so if that call fails the environment is
        // released as the exception leaves.
        Ort::Env owned(raw);
        check(api().SetLanguageProjection(raw, ORT_PROJECTION_CPLUSPLUS));
        return owned;
    }());
    return env.get();
}

// Whether these model bytes are new to the process. Only a new model can make ONNX
// Runtime register teardown it has not registered yet; the set grows by one entry
// per distinct model.
bool firstSightOf(const std::vector<uint8_t>& bytes) {
    static COMMON::NoDestructor<std::mutex> mutex;
    static COMMON::NoDestructor<std::unordered_set<size_t>> seen;
    // Hashing happens before the lock is taken, so a large model does not hold up other threads.
    // Only the hash is kept, not the bytes.
    const size_t hash =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::lock_guard<std::mutex> lock(mutex.get());
    // insert reports true just for the call that added the hash. When two threads load the same
    // new model together, one of them gets true and the other false.
    return seen.get().insert(hash).second;
}

// The caller owns the result and must keep it while using the tensor description taken from it,
// because that description is a view into this object.
TypeInfoHandle portTypeInfo(const OrtSession* session, bool isInput, size_t index) {
    OrtTypeInfo* info = nullptr;
    check(isInput ? api().SessionGetInputTypeInfo(session, index, &info)
                  : api().SessionGetOutputTypeInfo(session, index, &info));
    return TypeInfoHandle(info);
}

std::string portName(const OrtSession* session, OrtAllocator* allocator, bool isInput, size_t index) {
    char* raw = nullptr;
    check(isInput ? api().SessionGetInputName(session, index, allocator, &raw)
                  : api().SessionGetOutputName(session, index, allocator, &raw));
    std::string name = raw;
    // The name was allocated through this allocator and has to go back to the same one; the copy
    // above outlives it.
    allocator->Free(allocator, raw);
    return name;
}

const char* kindName(ONNXType type) {
    switch (type) {
        case ONNX_TYPE_SEQUENCE: return "a sequence";
        case ONNX_TYPE_MAP: return "a map";
        case ONNX_TYPE_OPTIONAL: return "an optional";
        case ONNX_TYPE_SPARSETENSOR: return "a sparse tensor";
        case ONNX_TYPE_OPAQUE: return "an opaque value";
        default: return "of an unknown kind";
    }
}

// The tensor description of a port. Ports of other kinds (sequence, map, optional)
// have none, and the ports of a network are plain tensors: such a model is refused
// by the port's name.
const OrtTensorTypeAndShapeInfo* tensorInfoOf(const OrtSession* session, OrtAllocator* allocator, bool isInput,
                                              size_t index, const OrtTypeInfo* typeInfo) {
    ONNXType type = ONNX_TYPE_UNKNOWN;
    check(api().GetOnnxTypeFromTypeInfo(typeInfo, &type));
    const OrtTensorTypeAndShapeInfo* info = nullptr;
    // The cast is made for plain tensors alone, so info stays null for every other kind, sparse
    // tensors included, and the check below refuses them.
    if (type == ONNX_TYPE_TENSOR) check(api().CastTypeInfoToTensorInfo(typeInfo, &info));
    if (info == nullptr) {
        throw COMMON::QimModelLoadingException(std::string("OnnxExecutableNetwork: ") + (isInput ? "input" : "output") +
                                               " \"" + portName(session, allocator, isInput, index) + "\" is " +
                                               kindName(type) + ", not a tensor");
    }
    return info;
}

ONNXTensorElementDataType elementTypeOf(const OrtTensorTypeAndShapeInfo* info) {
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    check(api().GetTensorElementType(info, &type));
    return type;
}

// Into dims, whose storage is reused when it has room.
void dimensionsInto(const OrtTensorTypeAndShapeInfo* info, std::vector<long>& dims) {
    // The rank is asked for first because the caller supplies the array. A scalar has rank 0 and
    // yields an empty list; an open dimension of a port arrives as a negative number.
    size_t count = 0;
    check(api().GetDimensionsCount(info, &count));
    dims.resize(count);
    check(api().GetDimensions(info, dims.data(), count));
}

std::vector<long> dimensionsOf(const OrtTensorTypeAndShapeInfo* info) {
    std::vector<long> dims;
    dimensionsInto(info, dims);
    return dims;
}

// The API hands out a new description on each call, so it is returned in an owning handle. Callers
// that use it as a temporary must finish with it in the same expression.
ShapeInfoHandle shapeInfoOf(const Ort::Value& value) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    check(api().GetTensorTypeAndShape(value, &info));
    return ShapeInfoHandle(info);
}

// ONNX Runtime allocates the buffer through the allocator and the value owns it; the returned
// wrapper releases both.
Ort::Value createTensor(OrtAllocator* allocator, const long* shape, size_t count, ONNXTensorElementDataType type) {
    OrtValue* value = nullptr;
    check(api().CreateTensorAsOrtValue(allocator, shape, count, type, &value));
    return Ort::Value(value);
}

}  // namespace

OnnxExecutableNetworkRuntime::OnnxExecutableNetworkRuntime(const ExecutableNetworkConfiguration& configuration) {
    // The limit is checked before any API call, so a refused configuration leaves nothing to undo.
    if (configuration.threadCount > kMaxThreadCount) {
        throw COMMON::QimInvalidConfigurationException(
            "OnnxExecutableNetworkRuntime: Invalid configuration: threadCount " +
            std::to_string(configuration.threadCount) + " is above the limit of " + std::to_string(kMaxThreadCount));
    }
    check(api().GetAllocatorWithDefaultOptions(&allocator));
    OrtSessionOptions* rawOptions = nullptr;
    check(api().CreateSessionOptions(&rawOptions));
    const OptionsHandle options(rawOptions);
    // ONNX Runtime takes 0 as a request to choose the count itself, so anything below 1 is raised:
    // 0 and -2 both give 1 thread, while 4 stays 4.
    check(api().SetIntraOpNumThreads(options.get(), configuration.threadCount < 1 ? 1 : configuration.threadCount));
    check(api().SetSessionExecutionMode(options.get(), ORT_SEQUENTIAL));
    // This has to precede the dereference below and the call to environment(), so that a
    // configuration without a model does not create the environment.
    if (!configuration.modelBlob) throw COMMON::QimRuntimeErrorException("Model blob is nullptr");
    const auto& bytes = *configuration.modelBlob;
    // Also when the environment or the session fails half-way: what was registered
    // until then is teardown all the same.
    struct SettleOnLeaving {
        const OnnxExecutableNetworkRuntime& runtime;
        // Runs on normal return and on an exception alike, and reads the settling flag at that
        // moment, not when the guard is declared.
        ~SettleOnLeaving() { runtime.exitGateAfterStep(); }
    } settle{*this};
    // Must be set before the environment and session are created: the guard above acts only if the
    // flag is true by the time the constructor is left. For a model seen before it is false and no
    // gate call follows.
    settling.store(firstSightOf(bytes), std::memory_order_relaxed);
    const Ort::Env& env = environment();
    OrtSession* created = nullptr;
    check(api().CreateSessionFromArray(env, bytes.data(), bytes.size(), options.get(), &created));
    // Reached only if creation succeeded, so a failed construction has no session to release.
    session.reset(created);
}

OnnxExecutableNetworkRuntime::~OnnxExecutableNetworkRuntime() = default;

size_t OnnxExecutableNetworkRuntime::GetInputCount() const {
    size_t count = 0;
    check(api().SessionGetInputCount(session.get(), &count));
    return count;
}

size_t OnnxExecutableNetworkRuntime::GetOutputCount() const {
    size_t count = 0;
    check(api().SessionGetOutputCount(session.get(), &count));
    return count;
}

TensorInfo OnnxExecutableNetworkRuntime::GetTensorInfo(bool isInput, size_t index) const {
    // This handle must stay alive until the end of the method, since tensorInfo points into it.
    const TypeInfoHandle typeInfo = portTypeInfo(session.get(), isInput, index);
    const OrtTensorTypeAndShapeInfo* tensorInfo = tensorInfoOf(session.get(), allocator, isInput, index, typeInfo.get());
    TensorInfo result;
    result.name = portName(session.get(), allocator, isInput, index);
    result.precision = precisionConverter(elementTypeOf(tensorInfo));
    result.layout = TensorLayout::Undefined;
    result.dims = dimensionsOf(tensorInfo);
    return result;
}

Ort::Value OnnxExecutableNetworkRuntime::CreateTensor(bool isInput, size_t index, const long* shape,
                                                      size_t count) const {
    // The element type comes from the model's port, so the caller gives only a shape. The other
    // overload serves reshapes, where the port's precision is already known.
    const TypeInfoHandle typeInfo = portTypeInfo(session.get(), isInput, index);
    const ONNXTensorElementDataType type =
        elementTypeOf(tensorInfoOf(session.get(), allocator, isInput, index, typeInfo.get()));
    Ort::Value value = createTensor(allocator, shape, count, type);
    exitGateAfterStep();
    return value;
}

Ort::Value OnnxExecutableNetworkRuntime::CreateTensor(const long* shape, size_t count,
                                                      TensorPrecision precision) const {
    // A precision without an ONNX element type throws std::out_of_range here, before anything is
    // allocated.
    Ort::Value value = createTensor(allocator, shape, count, elementTypes().at(precision));
    exitGateAfterStep();
    return value;
}

void OnnxExecutableNetworkRuntime::exitGateAfterStep() const {
    // Once the first run has cleared the flag, this costs one atomic load and does nothing else.
    if (settling.load(std::memory_order_relaxed)) COMMON::ExitGate::runBeforeTeardownRegisteredSoFar();
}

// The pointer leads into the value's own buffer. Moving the Ort::Value moves only the handle, so
// the pointer stays valid, which OnnxExecutableNetwork relies on when it stores the value after
// reading the pointer.
void* OnnxExecutableNetworkRuntime::GetTensorMutableData(Ort::Value& value) const {
    void* data = nullptr;
    check(api().GetTensorMutableData(value, &data));
    return data;
}

std::vector<long> OnnxExecutableNetworkRuntime::GetShape(const Ort::Value& value) const {
    return dimensionsOf(shapeInfoOf(value).get());
}

// This overload lets the caller keep one vector from run to run, so refreshing a shape of the same
// rank needs no new storage for it.
void OnnxExecutableNetworkRuntime::GetShape(const Ort::Value& value, std::vector<long>& dims) const {
    dimensionsInto(shapeInfoOf(value).get(), dims);
}

TensorPrecision OnnxExecutableNetworkRuntime::GetElementType(const Ort::Value& value) const {
    ONNXTensorElementDataType type = elementTypeOf(shapeInfoOf(value).get());
    return precisionConverter(type);
}

std::vector<Ort::Value> OnnxExecutableNetworkRuntime::Run(const std::vector<const char*>& inputNames,
                                                          const std::vector<Ort::Value>& inputValues,
                                                          const std::vector<const char*>& outputNames,
                                                          const std::vector<Ort::Value>& outputValues) const {
    std::vector<Ort::Value> results;
    results.reserve(outputValues.size());
    // Ort::Value cannot be copied, so the empty entries are added one by one. outputValues
    // supplies only the number of outputs; its values are neither passed on nor changed.
    for (size_t i = 0; i < outputValues.size(); ++i) results.emplace_back(nullptr);
    RunInto(inputNames, inputValues, outputNames, results);
    return results;
}

// An output entry that holds a value is written in place; an empty one receives a value that ONNX
// Runtime allocates and the entry then owns. Names and values are matched by position, and the
// counts are taken from the value lists, so each name list needs at least as many entries.
void OnnxExecutableNetworkRuntime::RunInto(const std::vector<const char*>& inputNames,
                                           const std::vector<Ort::Value>& inputValues,
                                           const std::vector<const char*>& outputNames,
                                           std::vector<Ort::Value>& outputValues) const {
    // An Ort::Value is exactly its handle, so the lists pass as handle arrays.
    check(api().Run(session.get(), nullptr, inputNames.data(),
                    reinterpret_cast<const OrtValue* const*>(inputValues.data()), inputValues.size(),
                    outputNames.data(), outputValues.size(), reinterpret_cast<OrtValue**>(outputValues.data())));
    // The first run settles the model: one relaxed load on later frames.
    if (settling.load(std::memory_order_relaxed) && settling.exchange(false, std::memory_order_relaxed)) {
        COMMON::ExitGate::runBeforeTeardownRegisteredSoFar();
    }
}

}  // namespace TOLVA::INFER
