#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TOLVA::Testing {

// The "model file" of the test processor: a text whose first line is "TESTPROC",
// followed by `key=value` lines:
//   scale=F           output = input at the output rate (linear interpolation) x F
//   convert=no        construction fails when input and output rates differ
//   fail_at=N         frame N (counted from 1) throws a standard exception
//   assert_at=N       frame N fails an internal assertion
//   stats=V,N,C       voice level, noise level and verdict reported when asked
//   ringtone=P        ringtone probability (read from the ringtone model)
//   hold=yes          construction waits until the test releases it (TestProbe),
//                     standing for a model that takes long to load
struct TestModel {
    double scale = 1.0;
    bool convert = true;
    int64_t failAt = 0;
    int64_t assertAt = 0;
    uint8_t voiceLevel = 0;
    uint8_t noiseLevel = 0;
    int32_t csdVerdict = 0;
    float ringtoneProbability = 0.0f;
    bool hold = false;

    // Reads the bytes when given (data non-null, size non-zero), else the file.
    // Throws std::runtime_error or std::invalid_argument when the model is unusable.
    static TestModel load(const std::wstring& path, const uint8_t* data, size_t size);
    static TestModel parse(const std::string& text);
};

}  // namespace TOLVA::Testing
