/*
 * Scans the bytes of an ONNX or ORT-format model, without running it, for default-set operators
 * whose step count is data, subgraphs nested too deep, tensors stored outside the model and, in
 * protobuf form, functions that call themselves. scanGraph picks a walker by the format marker,
 * and both walkers write to one GraphScan: readable turns false when the bytes do not parse, and
 * refusal receives the reason as text. Either one stops the walk, because the loops test going()
 * before they go on, so the first finding is the one reported. Lengths and offsets are checked
 * against the buffer before they are followed.
 */
#include "inference/onnxruntime/OnnxGraphScan.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TOLVA::INFER {

namespace {

// Message nesting the protobuf walk follows at most; the subgraph bound keeps real
// walks far below it, so deeper bytes are unreadable rather than a deeper stack.
constexpr int kMaxDepth = 64;

// ONNX spells its default operator set either way, so both must match. A "Loop" node of another
// domain is a different operator and passes.
bool isDefaultDomain(std::string_view domain) { return domain.empty() || domain == "ai.onnx"; }

// Operators of the default set whose number of steps is data.
bool stepsUnbounded(std::string_view opType, std::string_view domain) {
    return isDefaultDomain(domain) && (opType == "Loop" || opType == "Scan" || opType == "SequenceMap");
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string unboundedNode(std::string_view opType, std::string_view name) {
    return "the graph holds the " + std::string(opType) + " node " + quoted(name) + ", whose number of steps has no bound";
}

std::string tooDeep(std::string_view name) {
    return "the node " + quoted(name) + " holds subgraphs nested deeper than " + std::to_string(kMaxSubgraphDepth) +
           " levels";
}

std::string externalData(std::string_view name) {
    return "the tensor " + quoted(name) + " is stored as external data, outside the model";
}

// One field of a protobuf message: a number (varint) or a length-delimited body.
struct Field {
    // Number and wire type come from one key varint: 0x3A is 58, so the number is 58 >> 3 = 7 and
    // the wire type 58 & 7 = 2.
    uint32_t number = 0;
    uint32_t wire = 0;
    uint64_t value = 0;
    // Set for wire type 2 only and pointing into the model bytes, so a Field or a view from text()
    // is usable only while those bytes live. Handlers test the wire type before they use the body.
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    std::string_view text() const { return {reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin)}; }
};

// ONNX protobuf: ModelProto.graph = 7, .functions = 25; GraphProto.node = 1,
// .initializer = 5, .sparse_initializer = 15; FunctionProto.name = 1, .node = 7,
// .domain = 10, .attribute_proto = 11, .overload = 13; NodeProto.name = 3,
// .op_type = 4, .attribute = 5, .domain = 7, .overload = 8; AttributeProto.t = 5,
// .g = 6, .tensors = 10, .graphs = 11, .sparse_tensor = 22, .sparse_tensors = 23;
// TensorProto.name = 8, .external_data = 13, .data_location = 14 (1: external);
// SparseTensorProto.values = 1, .indices = 2.
class ProtoWalk {
public:
    explicit ProtoWalk(GraphScan& result) : result(result) {}

    // Functions and nodes may come in any order in the bytes, so calls are only collected during
    // the walk and resolved after it. The search is skipped once the walk has stopped, because the
    // lists are then incomplete.
    void model(const uint8_t* p, const uint8_t* end) {
        fields(p, end, 0, [&](const Field& f) {
            if (f.wire != 2) return;
            if (f.number == 7) graph(f.begin, f.end, 1, 0, kMainGraph);
            if (f.number == 25) function(f.begin, f.end, 1);
        });
        if (result.readable && !result.refusal) findSelfCalls();
    }

private:
    static constexpr int kMainGraph = -1;

    struct Function {
        std::string_view domain, name, overload;
    };
    // Recorded for each node that passes the operator check, whether or not it calls a function:
    // that is known only once the functions have been collected. The views point into the model
    // bytes.
    struct Call {
        int caller;  // index of the function whose body holds the node, or kMainGraph
        std::string_view domain, opType, overload, node;
    };

    bool going() const { return result.readable && !result.refusal; }

    // Reads one message field by field and hands each to onField, which descends by calling fields
    // again with a greater depth. A handler that sets refusal or clears readable ends this loop
    // and those of the enclosing messages, as they share the same result. Fields that no handler
    // knows are stepped over by their wire type.
    template <typename OnField>
    void fields(const uint8_t* p, const uint8_t* end, int depth, OnField&& onField) {
        if (depth > kMaxDepth) {
            result.readable = false;
            return;
        }
        while (p < end && going()) {
            Field f;
            uint64_t key = 0;
            if (!varint(p, end, key)) return;
            f.number = static_cast<uint32_t>(key >> 3);
            f.wire = static_cast<uint32_t>(key & 7);
            switch (f.wire) {
                case 0:
                    if (!varint(p, end, f.value)) return;
                    break;
                case 1:
                    if (!skip(p, end, 8)) return;
                    break;
                case 5:
                    if (!skip(p, end, 4)) return;
                    break;
                case 2: {
                    uint64_t length = 0;
                    // The length is compared with the bytes left rather than added to p first, so
                    // a huge value cannot carry the pointer past the end.
                    if (!varint(p, end, length) || length > static_cast<uint64_t>(end - p)) {
                        result.readable = false;
                        return;
                    }
                    f.begin = p;
                    p += length;
                    f.end = p;
                    break;
                }
                default:  // groups and unknown wire types
                    result.readable = false;
                    return;
            }
            onField(f);
        }
    }

    // `level`: how deep this graph is nested below the main graph or a function body.
    void graph(const uint8_t* p, const uint8_t* end, int depth, int level, int owner) {
        fields(p, end, depth, [&](const Field& f) {
            if (f.wire != 2) return;
            if (f.number == 1) node(f.begin, f.end, depth + 1, level, owner);
            if (f.number == 5) tensor(f.begin, f.end, depth + 1);
            if (f.number == 15) sparseTensor(f.begin, f.end, depth + 1);
        });
    }

    void function(const uint8_t* p, const uint8_t* end, int depth) {
        // This index becomes the owner of the nodes in the body, including those in nested
        // subgraphs, so a call made inside a branch still counts as a call by this function.
        const int index = static_cast<int>(functions.size());
        functions.emplace_back();
        fields(p, end, depth, [&](const Field& f) {
            if (f.wire != 2) return;
            if (f.number == 1) functions[static_cast<size_t>(index)].name = f.text();
            if (f.number == 10) functions[static_cast<size_t>(index)].domain = f.text();
            if (f.number == 13) functions[static_cast<size_t>(index)].overload = f.text();
            if (f.number == 7) node(f.begin, f.end, depth + 1, 0, index);
            // Attribute defaults declared by a function can hold graphs and tensors too. They
            // belong to no node, so a nesting refusal raised directly here names an empty string.
            if (f.number == 11) attribute(f.begin, f.end, depth + 1, 0, index, {});
        });
    }

    void node(const uint8_t* p, const uint8_t* end, int depth, int level, int owner) {
        Call call{owner, {}, {}, {}, {}};
        // The name may follow the attributes: they are walked once it is known.
        std::vector<Field> attributes;
        fields(p, end, depth, [&](const Field& f) {
            if (f.wire != 2) return;
            if (f.number == 3) call.node = f.text();
            if (f.number == 4) call.opType = f.text();
            if (f.number == 7) call.domain = f.text();
            if (f.number == 8) call.overload = f.text();
            if (f.number == 5) attributes.push_back(f);
        });
        // When the walk has stopped, the operator and domain may be only partly read, so no
        // verdict is drawn from them.
        if (!going()) return;
        if (stepsUnbounded(call.opType, call.domain)) {
            result.refusal = unboundedNode(call.opType, call.node);
            return;
        }
        calls.push_back(call);
        for (const Field& a : attributes) {
            if (!going()) return;
            attribute(a.begin, a.end, depth + 1, level, owner, call.node);
        }
    }

    void attribute(const uint8_t* p, const uint8_t* end, int depth, int level, int owner, std::string_view node) {
        fields(p, end, depth, [&](const Field& f) {
            if (f.wire != 2) return;
            if (f.number == 6 || f.number == 11) {
                // Checked before descending, so the recursion stays bounded. The level counts
                // subgraphs only, while depth counts messages of every kind.
                if (level + 1 > kMaxSubgraphDepth) {
                    result.refusal = tooDeep(node);
                    return;
                }
                graph(f.begin, f.end, depth + 1, level + 1, owner);
            }
            if (f.number == 5 || f.number == 10) tensor(f.begin, f.end, depth + 1);
            if (f.number == 22 || f.number == 23) sparseTensor(f.begin, f.end, depth + 1);
        });
    }

    // The name can follow the storage fields, so the decision waits until the whole message is
    // read. Either an external_data entry or a data_location of 1 is enough to mark the tensor as
    // external.
    void tensor(const uint8_t* p, const uint8_t* end, int depth) {
        std::string_view name;
        bool external = false;
        fields(p, end, depth, [&](const Field& f) {
            if (f.number == 8 && f.wire == 2) name = f.text();
            if (f.number == 13 && f.wire == 2) external = true;
            if (f.number == 14 && f.wire == 0 && f.value == 1) external = true;
        });
        if (going() && external) result.refusal = externalData(name);
    }

    // A sparse tensor keeps its numbers in two ordinary tensors, values and indices, and either
    // can be stored externally.
    void sparseTensor(const uint8_t* p, const uint8_t* end, int depth) {
        fields(p, end, depth, [&](const Field& f) {
            if (f.wire == 2 && (f.number == 1 || f.number == 2)) tensor(f.begin, f.end, depth + 1);
        });
    }

    // A node calls a model-local function when its domain, operator and overload equal
    // the function's domain, name and overload. A call cycle among the functions is
    // refused, naming a function on it and the node through which it calls itself.
    void findSelfCalls() {
        std::unordered_map<std::string, std::vector<int>> byKey;
        // The zero bytes keep the parts apart: without them domain "a" with name "bc" would give
        // the same key as domain "ab" with name "c".
        const auto key = [](std::string_view domain, std::string_view name, std::string_view overload) {
            std::string k(domain);
            k.push_back('\0');
            k.append(name);
            k.push_back('\0');
            k.append(overload);
            return k;
        };
        for (size_t i = 0; i < functions.size(); ++i) {
            // Functions that share a key are all kept, so a call is followed into each of them and
            // a duplicate cannot hide a cycle.
            byKey[key(functions[i].domain, functions[i].name, functions[i].overload)].push_back(static_cast<int>(i));
        }
        std::vector<std::vector<std::pair<int, std::string_view>>> callees(functions.size());
        for (const Call& call : calls) {
            // Nothing can call the main graph, so its nodes cannot be part of a cycle.
            if (call.caller == kMainGraph) continue;
            const auto it = byKey.find(key(call.domain, call.opType, call.overload));
            if (it == byKey.end()) continue;
            for (const int target : it->second) callees[static_cast<size_t>(call.caller)].emplace_back(target, call.node);
        }
        // Depth-first, without recursion: 0 unvisited, 1 on the current path, 2 done.
        std::vector<char> state(functions.size(), 0);
        // Each entry pairs a function with the position of its next callee to try, which takes the
        // place of a recursive call's local state.
        std::vector<std::pair<int, size_t>> path;
        for (size_t start = 0; start < functions.size(); ++start) {
            if (state[start] != 0) continue;
            path.emplace_back(static_cast<int>(start), 0);
            state[start] = 1;
            while (!path.empty()) {
                auto& [at, next] = path.back();
                const auto& out = callees[static_cast<size_t>(at)];
                if (next == out.size()) {
                    state[static_cast<size_t>(at)] = 2;
                    path.pop_back();
                    continue;
                }
                // The pair is copied and the position advanced before anything is pushed:
                // emplace_back may move the path's storage, after which at and next would dangle.
                const auto [target, node] = out[next++];
                // A callee still on the path closes a cycle. With function 0 calling 1 and 1
                // calling 0, the walk from 0 reaches 1, finds 0 in state 1 and names function 0
                // and the node inside function 1. A callee in state 2 was fully explored without a
                // cycle and is passed over.
                if (state[static_cast<size_t>(target)] == 1) {
                    result.refusal = "the model-local function " + quoted(functions[static_cast<size_t>(target)].name) +
                                     " calls itself through the node " + quoted(node);
                    return;
                }
                if (state[static_cast<size_t>(target)] == 0) {
                    state[static_cast<size_t>(target)] = 1;
                    path.emplace_back(target, 0);
                }
            }
        }
    }

    // Takes seven bits per byte, lowest group first, until a byte has its high bit clear: AC 02
    // gives 44 + (2 << 7) = 300. Running out of bytes, or a tenth byte that still asks for more,
    // makes the model unreadable.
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
    std::vector<Function> functions;
    std::vector<Call> calls;
};

// ORT format (flatbuffers): InferenceSession.model = field 1; Model.graph = 7;
// Graph.initializers = 0, .nodes = 2; Node.name = 0, .domain = 2, .op_type = 5,
// .attributes = 10; Attribute.t = 6, .g = 7, .tensors = 11, .graphs = 12;
// Tensor.name = 0, .external_data_offset = 6 (absent or negative: stored inline). The
// format holds no model-local functions: they are inlined when a model is converted.
class OrtWalk {
public:
    // The table budget follows the buffer: 100 bytes allow 100 / 4 + 1 = 26 visits, and large
    // models stop at kMaxTables.
    OrtWalk(const uint8_t* data, size_t size, GraphScan& result)
        : data(data), size(size), result(result), maxTables(std::min<size_t>(kMaxTables, size / 4 + 1)) {}

    void session() {
        uint32_t root = 0;
        // The buffer opens with the offset of the root table, counted from byte 0, so the value
        // serves directly as a position.
        if (!u32(0, root)) return;
        size_t model = 0;
        if (!table(root, 1, model) || model == 0) return;
        size_t graphTable = 0;
        if (!table(model, 7, graphTable) || graphTable == 0) return;
        graph(graphTable, 0);
    }

private:
    bool going() const { return result.readable && !result.refusal; }

    void graph(size_t at, int level) {
        if (!enter()) return;
        forEachTable(at, 0, [&](size_t tensor) { this->tensor(tensor); });
        forEachTable(at, 2, [&](size_t node) { this->node(node, level); });
    }

    void node(size_t at, int level) {
        if (!enter()) return;
        std::string_view name, domain, opType;
        // An absent string leaves its view empty and is no error. An absent domain therefore
        // counts as the default set.
        if (!string(at, 0, name) || !string(at, 2, domain) || !string(at, 5, opType)) return;
        if (stepsUnbounded(opType, domain)) {
            result.refusal = unboundedNode(opType, name);
            return;
        }
        const auto subgraph = [&](size_t g) {
            if (level + 1 > kMaxSubgraphDepth) {
                result.refusal = tooDeep(name);
                return;
            }
            graph(g, level + 1);
        };
        forEachTable(at, 10, [&](size_t attribute) {
            if (!enter()) return;
            size_t t = 0;
            if (table(attribute, 6, t) && t != 0) tensor(t);
            forEachTable(attribute, 11, [&](size_t each) { tensor(each); });
            size_t g = 0;
            // The tensors above may have ended the walk, so going() is tested before the single
            // subgraph is looked up. forEachTable makes that test itself.
            if (going() && table(attribute, 7, g) && g != 0) subgraph(g);
            forEachTable(attribute, 12, subgraph);
        });
    }

    void tensor(size_t at) {
        if (!enter()) return;
        // The default of -1 stands for an absent field, so absent and negative offsets both return
        // here as inline storage.
        int64_t offset = -1;
        if (!scalar(at, 6, offset) || offset < 0) return;
        std::string_view name;
        if (string(at, 0, name)) result.refusal = externalData(name);
    }

    // Counts one visit for each graph, node, attribute or tensor, repeats included. Without this
    // budget, tables shared at several levels could multiply the work far beyond the model's size.
    bool enter() {
        if (++tables > maxTables) result.readable = false;
        return going();
    }

    template <typename OnTable>
    void forEachTable(size_t at, unsigned field, OnTable&& onTable) {
        if (!going()) return;
        size_t vector = 0;
        if (!offsetField(at, field, vector) || vector == 0) return;
        uint32_t count = 0;
        // The successful u32 read proves that four bytes exist at vector, so the subtraction
        // cannot wrap. Dividing instead of multiplying count avoids overflow: a vector at 40 in
        // 100 bytes holds at most (100 - 40 - 4) / 4 = 14 elements.
        if (!u32(vector, count) || count > (size - vector - 4) / 4) {
            result.readable = false;
            return;
        }
        for (uint32_t i = 0; i < count && going(); ++i) {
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

    // Where the field's slot lies in the table, 0 when the field is absent.
    bool slot(size_t at, unsigned field, size_t& where) {
        where = 0;
        int32_t back = 0;
        if (!i32(at, back)) return false;
        // A table starts with the signed distance back to its vtable: at 100 with a distance of 20
        // the vtable lies at 80. The 64-bit type lets a position before the buffer show up as
        // negative.
        const int64_t vtable = static_cast<int64_t>(at) - back;
        uint16_t vtableSize = 0;
        if (vtable < 0 || !u16(static_cast<size_t>(vtable), vtableSize)) {
            result.readable = false;
            return false;
        }
        // Two 16-bit sizes precede the entries, so field 5 has its entry at 4 + 2 * 5 = 14. A
        // vtable shorter than 16 bytes does not know that field, which then counts as absent, as
        // does an entry of 0.
        const size_t entry = 4 + 2 * static_cast<size_t>(field);
        if (entry + 2 > vtableSize) return true;
        uint16_t offset = 0;
        if (!u16(static_cast<size_t>(vtable) + entry, offset)) return false;
        if (offset != 0) where = at + offset;
        return true;
    }

    // Where the offset stored in the field points, 0 when the field is absent.
    bool offsetField(size_t at, unsigned field, size_t& target) {
        target = 0;
        size_t where = 0;
        if (!slot(at, field, where)) return false;
        return where == 0 || follow(where, target);
    }

    // A scalar field; `value` keeps its default when the field is absent.
    template <typename T>
    bool scalar(size_t at, unsigned field, T& value) {
        size_t where = 0;
        if (!slot(at, field, where)) return false;
        return where == 0 || read(where, value);
    }

    // Offsets are relative to where they are stored: 40 stored at 112 leads to 152. They are
    // unsigned and zero is rejected, so a target lies strictly after its slot and tables cannot
    // form a cycle that would keep the walk going.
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
        // The first test keeps size - at from wrapping when a position lies past the end. memcpy
        // then allows a value at any alignment.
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

    // Tables may be shared, so a walk may meet one more than once: the visits are
    // bounded by the model's size (a table takes at least four bytes) and by ONNX
    // Runtime's own verifier, which accepts at most a million tables.
    static constexpr size_t kMaxTables = 1000000;

    const uint8_t* data;
    size_t size;
    GraphScan& result;
    size_t maxTables;
    size_t tables = 0;
};

}  // namespace

// Null data counts as readable only when the size is 0 as well. Bytes without the ORT marker are
// tried as protobuf, so input of some other kind is judged by whether that walk can parse it.
GraphScan scanGraph(const uint8_t* data, size_t size) {
    GraphScan result;
    if (data == nullptr) {
        result.readable = size == 0;
        return result;
    }
    // The marker sits after the four-byte root offset. The size test comes first so that the
    // comparison stays inside the buffer.
    if (size >= 8 && std::memcmp(data + 4, "ORTM", 4) == 0) {
        OrtWalk(data, size, result).session();
    } else {
        ProtoWalk(result).model(data, data + size);
    }
    return result;
}

}  // namespace TOLVA::INFER
