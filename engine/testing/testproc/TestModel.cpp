/*
 * Turns the text of a test model into settings, taking it from memory or from a file. The whole
 * text is gathered first and then parsed line by line, starting from defaults, so a key that is
 * left out keeps its default and a repeated key takes its last value. Malformed text throws
 * std::invalid_argument, while a file that cannot be opened throws std::runtime_error.
 */
#include "testing/testproc/TestModel.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "common/PathConversion.h"

namespace TOLVA::Testing {

namespace {

template <typename Number>
Number parseNumber(const std::string& key, const std::string& text) {
    Number value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so the comparison with end is what
    // rejects "5x". Leading blanks and a plus sign are refused as well, and a number too large for
    // the type sets ec.
    if (ec != std::errc() || ptr != end || text.empty()) {
        throw std::invalid_argument("TestModel: bad value for " + key);
    }
    return value;
}

uint8_t parseLevel(const std::string& text) {
    const int value = parseNumber<int>("stats", text);
    // The range is checked on the int, because narrowing 256 to uint8_t would give 0 and pass for
    // a valid level.
    if (value < 0 || value > 100) {
        throw std::invalid_argument("TestModel: bad value for stats");
    }
    return static_cast<uint8_t>(value);
}

}  // namespace

TestModel TestModel::parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // The match is exact and files are read in binary mode, so a carriage return before the
    // newline makes the marker fail.
    if (!std::getline(in, line) || line != "TESTPROC") {
        throw std::invalid_argument("TestModel: not a test model");
    }
    TestModel model;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            throw std::invalid_argument("TestModel: line without '='");
        }
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "scale") {
            model.scale = parseNumber<double>(key, value);
        } else if (key == "convert") {
            if (value != "yes" && value != "no") {
                throw std::invalid_argument("TestModel: bad value for convert");
            }
            model.convert = value == "yes";
        } else if (key == "fail_at") {
            model.failAt = parseNumber<int64_t>(key, value);
        } else if (key == "assert_at") {
            model.assertAt = parseNumber<int64_t>(key, value);
        } else if (key == "stats") {
            const auto c1 = value.find(',');
            // A missing first comma is carried over as npos, so one test covers both commas. For
            // "40,10,1", c1 is 2 and c2 is 5, and the middle part is the 2 characters from index
            // 3. A third comma would land in the verdict text and fail there as a bad number.
            const auto c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
            if (c2 == std::string::npos) {
                throw std::invalid_argument("TestModel: bad value for stats");
            }
            model.voiceLevel = parseLevel(value.substr(0, c1));
            model.noiseLevel = parseLevel(value.substr(c1 + 1, c2 - c1 - 1));
            model.csdVerdict = parseNumber<int32_t>(key, value.substr(c2 + 1));
        } else if (key == "ringtone") {
            model.ringtoneProbability = parseNumber<float>(key, value);
        } else if (key == "hold") {
            if (value != "yes" && value != "no") {
                throw std::invalid_argument("TestModel: bad value for hold");
            }
            model.hold = value == "yes";
        } else {
            // Refusing unknown keys makes a misspelt one fail the test at once instead of leaving
            // a default in force.
            throw std::invalid_argument("TestModel: unknown key " + key);
        }
    }
    return model;
}

TestModel TestModel::load(const std::wstring& path, const uint8_t* data, size_t size) {
    if (data != nullptr && size != 0) {
        return parse(std::string(reinterpret_cast<const char*>(data), size));
    }
    std::ifstream in(COMMON::pathFromWide(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("TestModel: cannot open the model file");
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("TestModel: cannot read the model file");
    }
    return parse(text);
}

}  // namespace TOLVA::Testing
