#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

// Typed reads of configuration values. They follow the JSON library's typed reads
// (a wrong JSON type throws its type_error; a fractional number read into an integer
// is truncated toward zero), except that a number the field cannot hold is refused
// with std::out_of_range instead of being narrowed, which would be undefined or wrap.
namespace TOLVA::Audio::NoiseCancellation::ConfigJson {

template <typename T>
T readNumber(const nlohmann::json& value, const std::string& key) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    bool fits = true;
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if constexpr (std::is_floating_point_v<T>) {
            fits = std::fabs(v) <= static_cast<double>(std::numeric_limits<T>::max());
        } else {
            // The bounds are powers of two (or 0), exact in double.
            const double t = std::trunc(v);
            const double below = static_cast<double>(std::numeric_limits<T>::min());
            const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
            fits = t >= below && t < above;
        }
    } else if constexpr (std::is_integral_v<T>) {
        if (value.is_number_unsigned()) {
            fits = value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max());
        } else if (value.is_number_integer()) {
            const int64_t v = value.get<int64_t>();
            if constexpr (std::is_signed_v<T>) {
                fits = v >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                       v <= static_cast<int64_t>(std::numeric_limits<T>::max());
            } else {
                fits = v >= 0 && static_cast<uint64_t>(v) <= static_cast<uint64_t>(std::numeric_limits<T>::max());
            }
        }
    }
    if (!fits) {
        throw std::out_of_range("value of '" + key + "' out of range: " + value.dump());
    }
    return value.get<T>();
}

inline bool readBool(const nlohmann::json& value) { return value.get<bool>(); }

template <typename T>
std::vector<T> readNumberArray(const nlohmann::json& value, const std::string& key) {
    if (!value.is_array()) {
        return value.get<std::vector<T>>();  // the library's own type error
    }
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        out.push_back(readNumber<T>(element, key));
    }
    return out;
}

}  // namespace TOLVA::Audio::NoiseCancellation::ConfigJson
