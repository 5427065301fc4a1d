#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Writes native weight record streams for fixtures. Independent of the engine's reader.
namespace tolva_tools {

struct MatrixData {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<float> values;
};

struct TensorData {
    std::vector<uint64_t> shape;
    std::vector<float> values;
};

class WeightWriter {
public:
    WeightWriter& addFloat(const std::string& name, float v);
    WeightWriter& addInt(const std::string& name, int32_t v);
    WeightWriter& addString(const std::string& name, const std::string& v);
    WeightWriter& addFloats(const std::string& name, const std::vector<float>& v);
    WeightWriter& addMatrix(const std::string& name, const MatrixData& m);
    WeightWriter& addFloatVectors(const std::string& name, const std::vector<std::vector<float>>& v);
    WeightWriter& addMatrices(const std::string& name, const std::vector<MatrixData>& v);
    WeightWriter& addTensor(const std::string& name, const TensorData& t);
    WeightWriter& addTensors(const std::string& name, const std::vector<TensorData>& v);
    WeightWriter& addEmptyName();                                  // a record of name length 0
    WeightWriter& addRaw(const std::vector<uint8_t>& bytes);       // any bytes, for negative tests

    const std::vector<uint8_t>& bytes() const { return out; }

private:
    void header(const std::string& name, int32_t type);
    void i32(int32_t v);
    void u64(uint64_t v);
    void f32(float v);
    void floats(const std::vector<float>& v);
    void matrix(const MatrixData& m);
    void tensor(const TensorData& t);

    std::vector<uint8_t> out;
};

// A weight stream from a recipe list (see tools/tivbuild/README.md).
std::vector<uint8_t> weightsFromRecipe(const nlohmann::json& records);

}  // namespace tolva_tools
