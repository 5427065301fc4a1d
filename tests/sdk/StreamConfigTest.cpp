/*
 * Runs one table of duration and rate pairs through both ways a descriptor enters a stream:
 * creating it and updating its record. The two must accept the same pairs and fail with the same
 * text. A rejected pair must change nothing: no record after a failed create, the previous
 * descriptor after a failed update.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/Sdk.h"

namespace {

using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;

struct Case {
    int duration;
    int rate;
    const char* error;  // nullptr: accepted
};

// These strings must stay above kCases: the table stores their c_str() pointers, and objects in
// one source file are initialised in order of definition.
const std::string kDuration =
    "QIM exception was thrown in file tolva_audio_stream_config:69\nFunction: validateStreamDescriptor\n"
    "Message: Wrong input frame duration.";
const std::string kRate =
    "QIM exception was thrown in file tolva_audio_stream_config:82\nFunction: validateStreamDescriptor\n"
    "Message: Wrong input sampling rate.";

// The pair 25 ms and 22050 Hz is wrong in both parts and expects the duration text, which fixes
// the order of the checks; 10 ms with the same rate expects the rate text.
const Case kCases[] = {
    {10, 12000, nullptr},         {40, 96000, nullptr},        {32, 44100, nullptr},
    {15, 8000, nullptr},          {25, 16000, kDuration.c_str()}, {25, 22050, kDuration.c_str()},
    {10, 22050, kRate.c_str()},   {0, 0, kDuration.c_str()},   {10, -48000, kRate.c_str()},
};

// The casts let through numbers that have no enumerator, such as 25 or -48000, which is what
// validation has to catch.
StreamDescriptor make(const Case& c) {
    return {static_cast<FrameDuration>(c.duration), static_cast<SamplingRate>(c.rate)};
}

TEST(StreamConfig, CreateStreamValidatesDurationBeforeRate) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.duration) + " ms, " + std::to_string(c.rate) + " Hz");
        // A new SDK per case, so streamCount() starts at zero each time.
        TOLVA::SDK sdk;
        if (c.error == nullptr) {
            auto stream = sdk.createStream<float>(make(c));
            ASSERT_NE(stream.streamFrameProcessors, nullptr);
            EXPECT_EQ(static_cast<int>(stream.streamFrameProcessors->streamDescriptor.frameDuration), c.duration);
            EXPECT_EQ(sdk.streamCount(), 1u);
            continue;
        }
        try {
            sdk.createStream<short>(make(c));
            ADD_FAILURE() << "accepted";
        } catch (const TOLVA::COMMON::QimException& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        EXPECT_EQ(sdk.streamCount(), 0u);
    }
}

TEST(StreamConfig, RecordUpdateValidatesLikeCreate) {
    TOLVA::SDK sdk;
    auto stream = sdk.createStream<float>(StreamDescriptor{FrameDuration::Ms10, SamplingRate::Hz48000});
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.duration) + " ms, " + std::to_string(c.rate) + " Hz");
        // A copy, not a reference, so a wrongly applied update would show against it.
        const auto before = stream.streamFrameProcessors->streamDescriptor;
        if (c.error == nullptr) {
            stream.streamFrameProcessors->updateStreamDescriptor(make(c));
            EXPECT_EQ(static_cast<int>(stream.streamFrameProcessors->streamDescriptor.samplingRate), c.rate);
            continue;
        }
        try {
            stream.streamFrameProcessors->updateStreamDescriptor(make(c));
            ADD_FAILURE() << "accepted";
        } catch (const TOLVA::COMMON::QimException& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // One stream goes through all cases, so the last accepted pair stays current: after 15 ms
        // and 8000 Hz, the rejected 25 ms and 16000 Hz must leave the rate at 8000.
        EXPECT_EQ(stream.streamFrameProcessors->streamDescriptor.samplingRate, before.samplingRate);
    }
}

}  // namespace
