/*
 * Serialises named values into one growing byte buffer. A typed record is the name's length, the
 * name, a type code and a payload, packed without alignment or terminators and with numbers in
 * little-endian order. The add methods write the header first and then the payload through shared
 * helpers, and return the writer so that calls can be chained. The recipe function at the end maps
 * JSON records to these methods in list order, so the order of the list is the order in the
 * stream.
 */
#include "tivbuild/WeightWriter.h"

#include <cstring>
#include <stdexcept>

namespace tolva_tools {

void WeightWriter::i32(int32_t v) {
    // Unsigned, so that the shifts work on the plain bit pattern: -2 is written as FE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void WeightWriter::u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void WeightWriter::f32(float v) {
    uint32_t u = 0;
    // Copies the bits without converting the value: 1.0 is 3F800000 and is written as 00 00 80 3F.
    std::memcpy(&u, &v, sizeof u);
    i32(static_cast<int32_t>(u));
}

// The count comes first, so an empty vector is still four zero bytes.
void WeightWriter::floats(const std::vector<float>& v) {
    i32(static_cast<int32_t>(v.size()));
    for (float f : v) f32(f);
}

// No element count is written and none is checked: the values must number rows times cols, or a
// reader going by the dimensions loses its place in the stream.
void WeightWriter::matrix(const MatrixData& m) {
    i32(m.rows);
    i32(m.cols);
    for (float f : m.values) f32(f);
}

// The rank takes 4 bytes and each dimension 8. Shape {2, 3} with six values takes 4 + 16 + 24 = 44
// bytes. As with matrices, the number of values must match the shape.
void WeightWriter::tensor(const TensorData& t) {
    i32(static_cast<int32_t>(t.shape.size()));
    for (uint64_t d : t.shape) u64(d);
    for (float f : t.values) f32(f);
}

// The length counts bytes, not characters. The type codes 0 to 8 passed by the add methods tell
// which payload follows, so each must stay paired with its layout.
void WeightWriter::header(const std::string& name, int32_t type) {
    i32(static_cast<int32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    i32(type);
}

WeightWriter& WeightWriter::addFloat(const std::string& name, float v) {
    header(name, 0);
    f32(v);
    return *this;
}

WeightWriter& WeightWriter::addInt(const std::string& name, int32_t v) {
    header(name, 1);
    i32(v);
    return *this;
}

WeightWriter& WeightWriter::addString(const std::string& name, const std::string& v) {
    header(name, 2);
    i32(static_cast<int32_t>(v.size()));
    out.insert(out.end(), v.begin(), v.end());
    return *this;
}

WeightWriter& WeightWriter::addFloats(const std::string& name, const std::vector<float>& v) {
    header(name, 3);
    floats(v);
    return *this;
}

WeightWriter& WeightWriter::addMatrix(const std::string& name, const MatrixData& m) {
    header(name, 4);
    matrix(m);
    return *this;
}

// Each inner vector has its own count, so lengths may differ: {{1, 2}, {3}} has a payload of 4 +
// 12 + 8 = 24 bytes.
WeightWriter& WeightWriter::addFloatVectors(const std::string& name, const std::vector<std::vector<float>>& v) {
    header(name, 5);
    i32(static_cast<int32_t>(v.size()));
    for (const auto& x : v) floats(x);
    return *this;
}

WeightWriter& WeightWriter::addMatrices(const std::string& name, const std::vector<MatrixData>& v) {
    header(name, 6);
    i32(static_cast<int32_t>(v.size()));
    for (const auto& m : v) matrix(m);
    return *this;
}

WeightWriter& WeightWriter::addTensor(const std::string& name, const TensorData& t) {
    header(name, 7);
    tensor(t);
    return *this;
}

WeightWriter& WeightWriter::addTensors(const std::string& name, const std::vector<TensorData>& v) {
    header(name, 8);
    i32(static_cast<int32_t>(v.size()));
    for (const auto& t : v) tensor(t);
    return *this;
}

// Writes the zero length alone, with no type code or payload after it.
WeightWriter& WeightWriter::addEmptyName() {
    i32(0);
    return *this;
}

WeightWriter& WeightWriter::addRaw(const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
    return *this;
}

namespace {

using json = nlohmann::json;

// The values are in the order of the struct's members. A missing key makes at() throw, which ends
// the whole conversion.
MatrixData matrixOf(const json& j) {
    return {j.at("rows").get<int32_t>(), j.at("cols").get<int32_t>(), j.at("values").get<std::vector<float>>()};
}

TensorData tensorOf(const json& j) {
    return {j.at("shape").get<std::vector<uint64_t>>(), j.at("values").get<std::vector<float>>()};
}

}  // namespace

std::vector<uint8_t> weightsFromRecipe(const json& records) {
    WeightWriter w;
    for (const json& r : records) {
        const std::string name = r.at("name").get<std::string>();
        // Keys are compared whole, so "floats" does not match here. If a record has several value
        // keys, the first in this chain is used.
        if (r.contains("float")) {
            w.addFloat(name, r.at("float").get<float>());
        } else if (r.contains("int")) {
            w.addInt(name, r.at("int").get<int32_t>());
        } else if (r.contains("string")) {
            w.addString(name, r.at("string").get<std::string>());
        } else if (r.contains("floats")) {
            w.addFloats(name, r.at("floats").get<std::vector<float>>());
        } else if (r.contains("matrix")) {
            w.addMatrix(name, matrixOf(r.at("matrix")));
        } else if (r.contains("floatVectors")) {
            w.addFloatVectors(name, r.at("floatVectors").get<std::vector<std::vector<float>>>());
        } else if (r.contains("matrices")) {
            std::vector<MatrixData> v;
            for (const json& m : r.at("matrices")) v.push_back(matrixOf(m));
            w.addMatrices(name, v);
        } else if (r.contains("tensor")) {
            w.addTensor(name, tensorOf(r.at("tensor")));
        } else if (r.contains("tensors")) {
            std::vector<TensorData> v;
            for (const json& t : r.at("tensors")) v.push_back(tensorOf(t));
            w.addTensors(name, v);
        } else {
            // Reached when none of the known keys is present, for instance after a misspelling.
            throw std::runtime_error("weight record " + name + " has no value");
        }
    }
    // Returned by value, so the bytes are copied before w goes out of scope.
    return w.bytes();
}

}  // namespace tolva_tools
