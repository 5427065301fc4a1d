#include "inference/onnxruntime/OnnxGraphScan.h"

#include <cstring>
#include <string_view>

namespace TOLVA::INFER {

namespace {

// Deeper nesting than this is refused by ONNX Runtime's own readers as well.
constexpr int kMaxDepth = 64;

bool isLoop(std::string_view opType, std::string_view domain) {
    return opType == "Loop" && (domain.empty() || domain == "ai.onnx");
}

// ONNX protobuf: ModelProto.graph = 7, .functions = 25; GraphProto.node = 1;
// FunctionProto.node = 7; NodeProto.name = 3, .op_type = 4, .attribute = 5,
// .domain = 7; AttributeProto.g = 6, .graphs = 11.
class ProtoWalk {
public:
    explicit ProtoWalk(GraphScan& result) : result(result) {}

    void model(const uint8_t* p, const uint8_t* end) {
        fields(p, end, 0, [&](uint32_t field, const uint8_t* b, const uint8_t* e) {
            if (field == 7) graph(b, e, 1);
            if (field == 25) function(b, e, 1);
        });
    }

private:
    template <typename OnMessage>
    void fields(const uint8_t* p, const uint8_t* end, int depth, OnMessage&& onMessage) {
        if (depth > kMaxDepth) {
            result.readable = false;
            return;
        }
        while (p < end && result.readable && !result.loop) {
            uint64_t key = 0;
            if (!varint(p, end, key)) return;
            const auto field = static_cast<uint32_t>(key >> 3);
            switch (key & 7) {
                case 0: {
                    uint64_t ignored = 0;
                    if (!varint(p, end, ignored)) return;
                    break;
                }
                case 1:
                    if (!skip(p, end, 8)) return;
                    break;
                case 5:
                    if (!skip(p, end, 4)) return;
                    break;
                case 2: {
                    uint64_t length = 0;
                    if (!varint(p, end, length) || length > static_cast<uint64_t>(end - p)) {
                        result.readable = false;
                        return;
                    }
                    const uint8_t* body = p;
                    p += length;
                    onMessage(field, body, p);
                    break;
                }
                default:  // groups and unknown wire types
                    result.readable = false;
                    return;
            }
        }
    }

    void graph(const uint8_t* p, const uint8_t* end, int depth) {
        fields(p, end, depth, [&](uint32_t field, const uint8_t* b, const uint8_t* e) {
            if (field == 1) node(b, e, depth + 1);
        });
    }

    void function(const uint8_t* p, const uint8_t* end, int depth) {
        fields(p, end, depth, [&](uint32_t field, const uint8_t* b, const uint8_t* e) {
            if (field == 7) node(b, e, depth + 1);
        });
    }

    void node(const uint8_t* p, const uint8_t* end, int depth) {
        std::string_view name, opType, domain;
        fields(p, end, depth, [&](uint32_t field, const uint8_t* b, const uint8_t* e) {
            const std::string_view text(reinterpret_cast<const char*>(b), static_cast<size_t>(e - b));
            if (field == 3) name = text;
            if (field == 4) opType = text;
            if (field == 7) domain = text;
            if (field == 5) attribute(b, e, depth + 1);
        });
        if (result.readable && !result.loop && isLoop(opType, domain)) result.loop = std::string(name);
    }

    void attribute(const uint8_t* p, const uint8_t* end, int depth) {
        fields(p, end, depth, [&](uint32_t field, const uint8_t* b, const uint8_t* e) {
            if (field == 6 || field == 11) graph(b, e, depth + 1);
        });
    }

    bool varint(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && p < end; shift += 7) {
            const uint8_t byte = *p++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        result.readable = false;
        return false;
    }

    bool skip(const uint8_t*& p, const uint8_t* end, size_t n) {
        if (static_cast<size_t>(end - p) < n) {
            result.readable = false;
            return false;
        }
        p += n;
        return true;
    }

    GraphScan& result;
};

// ORT format (flatbuffers): InferenceSession.model = field 1; Model.graph = 7;
// Graph.nodes = 2; Node.name = 0, .domain = 2, .op_type = 5, .attributes = 10;
// Attribute.g = 7, .graphs = 12.
class OrtWalk {
public:
    OrtWalk(const uint8_t* data, size_t size, GraphScan& result) : data(data), size(size), result(result) {}

    void session() {
        uint32_t root = 0;
        if (!u32(0, root)) return;
        size_t model = 0;
        if (!table(root, 1, model) || model == 0) return;
        size_t graphTable = 0;
        if (!table(model, 7, graphTable) || graphTable == 0) return;
        graph(graphTable, 1);
    }

private:
    void graph(size_t at, int depth) {
        if (!enter(depth)) return;
        forEachTable(at, 2, [&](size_t node) { this->node(node, depth + 1); });
    }

    void node(size_t at, int depth) {
        if (!enter(depth)) return;
        std::string_view name, domain, opType;
        if (!string(at, 0, name) || !string(at, 2, domain) || !string(at, 5, opType)) return;
        forEachTable(at, 10, [&](size_t attribute) {
            if (!enter(depth + 1)) return;
            size_t g = 0;
            if (table(attribute, 7, g) && g != 0) graph(g, depth + 2);
            forEachTable(attribute, 12, [&](size_t sub) { graph(sub, depth + 2); });
        });
        if (result.readable && !result.loop && isLoop(opType, domain)) result.loop = std::string(name);
    }

    bool enter(int depth) {
        if (depth > kMaxDepth || ++tables > kMaxTables) result.readable = false;
        return result.readable && !result.loop;
    }

    template <typename OnTable>
    void forEachTable(size_t at, unsigned field, OnTable&& onTable) {
        size_t vector = 0;
        if (!offsetField(at, field, vector) || vector == 0) return;
        uint32_t count = 0;
        if (!u32(vector, count) || count > (size - vector - 4) / 4) {
            result.readable = false;
            return;
        }
        for (uint32_t i = 0; i < count && result.readable && !result.loop; ++i) {
            const size_t element = vector + 4 + 4 * static_cast<size_t>(i);
            size_t target = 0;
            if (!follow(element, target)) return;
            onTable(target);
        }
    }

    // The table an offset field points at (0 when the field is absent).
    bool table(size_t at, unsigned field, size_t& target) { return offsetField(at, field, target); }

    bool string(size_t at, unsigned field, std::string_view& text) {
        size_t target = 0;
        if (!offsetField(at, field, target)) return false;
        if (target == 0) return true;
        uint32_t length = 0;
        if (!u32(target, length) || length > size - target - 4) {
            result.readable = false;
            return false;
        }
        text = std::string_view(reinterpret_cast<const char*>(data + target + 4), length);
        return true;
    }

    // Where the offset stored in the field points, 0 when the field is absent.
    bool offsetField(size_t at, unsigned field, size_t& target) {
        target = 0;
        int32_t back = 0;
        if (!i32(at, back)) return false;
        const int64_t vtable = static_cast<int64_t>(at) - back;
        uint16_t vtableSize = 0;
        if (vtable < 0 || !u16(static_cast<size_t>(vtable), vtableSize)) {
            result.readable = false;
            return false;
        }
        const size_t entry = 4 + 2 * static_cast<size_t>(field);
        if (entry + 2 > vtableSize) return true;
        uint16_t offset = 0;
        if (!u16(static_cast<size_t>(vtable) + entry, offset)) return false;
        if (offset == 0) return true;
        return follow(at + offset, target);
    }

    bool follow(size_t at, size_t& target) {
        uint32_t relative = 0;
        if (!u32(at, relative) || relative == 0 || relative > size - at) {
            result.readable = false;
            return false;
        }
        target = at + relative;
        return true;
    }

    template <typename T>
    bool read(size_t at, T& value) {
        if (at > size || size - at < sizeof(T)) {
            result.readable = false;
            return false;
        }
        std::memcpy(&value, data + at, sizeof(T));
        return true;
    }
    bool u32(size_t at, uint32_t& v) { return read(at, v); }
    bool i32(size_t at, int32_t& v) { return read(at, v); }
    bool u16(size_t at, uint16_t& v) { return read(at, v); }

    // Tables may be shared, so a walk may meet one more than once; ONNX Runtime's
    // verifier accepts at most a million.
    static constexpr size_t kMaxTables = 1000000;

    const uint8_t* data;
    size_t size;
    GraphScan& result;
    size_t tables = 0;
};

}  // namespace

GraphScan scanForLoops(const uint8_t* data, size_t size) {
    GraphScan result;
    if (data == nullptr) {
        result.readable = size == 0;
        return result;
    }
    if (size >= 8 && std::memcmp(data + 4, "ORTM", 4) == 0) {
        OrtWalk(data, size, result).session();
    } else {
        ProtoWalk(result).model(data, data + size);
    }
    return result;
}

}  // namespace TOLVA::INFER
