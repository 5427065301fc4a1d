/*
 * Lets a test script what the detector reports and observe what the exclusive processor does with
 * its children, without loading a model. FakeChildren builds the two children and notes their
 * configurations; FakeRingtone then passes one scripted probability per accepted frame to its
 * handler, and FakeNc asks its supplier for a value before it echoes the frame. They all write to
 * World::current(), so a test must point that at a live World before the first child is made and
 * keep it until the last child or supplier is gone, since destructors log too.
 */
#pragma once

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/frame_processors/ringtone/RTExclusiveNCProcessor.h"

// Children that stand in for the ringtone detector and the noise-cancellation
// processor: the detector reports scripted probabilities, the cleaner records the
// per-frame value it is supplied and echoes the frame to the result handler. What
// they see goes to one World shared by a test.
namespace TOLVA::Testing::RtExclusive {

namespace NC = Audio::NoiseCancellation;
namespace RD = Audio::RingtoneDetection;

// Both children append to the same events list, so it also shows the order of calls between them,
// such as detection before cleaning.
struct World {
    std::vector<std::string> events;
    std::deque<float> probabilities;  // one per detector frame; 0 once used up
    // 480 samples are 10 ms at 48 kHz. Only the detector checks this length; the cleaner takes
    // any.
    size_t frameSize = 480;
    bool failNc = false;              // the cleaner's construction throws
    // Weak, so that watching the detector doesn't keep it alive: once its last owner lets go, this
    // expires.
    std::weak_ptr<void> ringtoneChild;

    // What the children were built with.
    std::optional<RD::Configuration> ringtoneConfiguration;
    std::optional<NC::Configuration> ncConfiguration;
    std::vector<std::wstring> sdkDirectories;
    std::vector<Audio::SamplingRate> rates;

    // What the cleaner was supplied, frame by frame.
    std::vector<NC::PerFrameConfiguration> supplied;

    // Returns a reference to the pointer so that a test can assign it. It starts as null, and the
    // children dereference it unchecked.
    static World*& current() {
        static World* world = nullptr;
        return world;
    }
};

template <typename T>
class FakeRingtone final : public FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor> {
public:
    FakeRingtone(const Audio::StreamDescriptor& descriptor, std::shared_ptr<RD::ResultHandler> handler)
        : FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>(descriptor), handler(std::move(handler)) {}
    ~FakeRingtone() override { World::current()->events.push_back("ringtone.destroyed"); }

    // The event is logged before the length check, so a refused frame still shows up in events,
    // but it uses up no probability and doesn't call the handler.
    void process(const std::vector<T>& frame) override {
        World& world = *World::current();
        world.events.push_back("ringtone.process");
        if (frame.size() != world.frameSize) {
            throw COMMON::QimInvalidParameterException(
                "Ringtone: Processor<StreamDataType>::process: Invalid input frame size.");
        }
        float probability = 0.0f;
        // With a script of 0.9 and 0.2, the third frame reports 0.
        if (!world.probabilities.empty()) {
            probability = world.probabilities.front();
            world.probabilities.pop_front();
        }
        // Called before process returns, so the probability has been delivered by the time the
        // caller goes on to the cleaner.
        handler->handle(probability);
    }
    void flush() override { World::current()->events.push_back("ringtone.flush"); }
    void finalize() override { World::current()->events.push_back("ringtone.finalize"); }
    // Logs the new rate, for example "ringtone.update 48000", and leaves world.frameSize alone; a
    // test that then sends frames of another length must set it.
    void updateStreamDescriptor(const Audio::StreamDescriptor& descriptor) override {
        World::current()->events.push_back("ringtone.update " +
                                           std::to_string(static_cast<int>(descriptor.samplingRate)));
    }

private:
    std::shared_ptr<RD::ResultHandler> handler;
};

template <typename T, typename RH>
class FakeNc final : public FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor> {
public:
    FakeNc(const Audio::StreamDescriptor& descriptor, std::shared_ptr<NC::PerFrameConfigurationSupplier> supplier,
           std::shared_ptr<RH> handler)
        : FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>(descriptor),
          supplier(std::move(supplier)),
          handler(std::move(handler)) {}
    ~FakeNc() override { World::current()->events.push_back("nc.destroyed"); }

    void process(const std::vector<T>& frame) override {
        World& world = *World::current();
        world.events.push_back("nc.process");
        // Exactly one supply call per frame, made before the result is delivered; entry i of
        // supplied therefore belongs to the cleaner's frame i.
        world.supplied.push_back(supplier->supply());
        typename RH::value_type result{};
        // Handlers with statistics take a struct, plain ones the bare frame. A voiceLevel of 42 or
        // 0 shows the test whether skipStats reached the cleaner.
        if constexpr (std::is_same_v<RH, NC::ResultHandlerWithStats<T>>) {
            result.frame = frame;
            result.stats.voiceLevel = world.supplied.back().skipStats ? 0 : 42;
        } else {
            result = frame;
        }
        handler->handle(result);
    }
    void flush() override { World::current()->events.push_back("nc.flush"); }
    void finalize() override { World::current()->events.push_back("nc.finalize"); }
    void updateStreamDescriptor(const Audio::StreamDescriptor& descriptor) override {
        World::current()->events.push_back("nc.update " + std::to_string(static_cast<int>(descriptor.samplingRate)));
    }

private:
    std::shared_ptr<NC::PerFrameConfigurationSupplier> supplier;
    std::shared_ptr<RH> handler;
};

// The static functions take the arguments from which the exclusive processor's children are built.
// Both append to sdkDirectories and rates, so the entries there follow creation order.
template <typename T, typename RH>
struct FakeChildren {
    static Audio::RTExclusiveNC::ChildProcessor<T> makeRingtone(const SdkConfig& sdkConfig,
                                                               const Audio::StreamDescriptor& descriptor,
                                                               const RD::Configuration& configuration,
                                                               std::shared_ptr<RD::ResultHandler> handler) {
        World& world = *World::current();
        world.events.push_back("ringtone.created");
        world.ringtoneConfiguration = configuration;
        world.sdkDirectories.push_back(sdkConfig.workingDirectory);
        world.rates.push_back(descriptor.samplingRate);
        auto child = std::make_shared<FakeRingtone<T>>(descriptor, std::move(handler));
        world.ringtoneChild = child;
        return child;
    }

    static Audio::RTExclusiveNC::ChildProcessor<T> makeNc(const SdkConfig& sdkConfig,
                                                         const Audio::StreamDescriptor& descriptor,
                                                         const NC::Configuration& configuration,
                                                         std::shared_ptr<NC::PerFrameConfigurationSupplier> supplier,
                                                         std::shared_ptr<RH> handler) {
        World& world = *World::current();
        // Thrown before anything is logged or recorded: a failed cleaner leaves no "nc.created"
        // event and no ncConfiguration. A test can then check that a detector built earlier is
        // released.
        if (world.failNc) {
            throw COMMON::QimModelLoadingException("no model");
        }
        world.events.push_back("nc.created");
        world.ncConfiguration = configuration;
        world.sdkDirectories.push_back(sdkConfig.workingDirectory);
        world.rates.push_back(descriptor.samplingRate);
        return std::make_shared<FakeNc<T, RH>>(descriptor, std::move(supplier), std::move(handler));
    }
};

// Keeps every frame (and its statistics) that reaches the caller.
template <typename T, typename RH>
class RecordingHandler final : public RH {
public:
    // Stores a copy, so later changes to the caller's result don't alter what was recorded.
    void handle(typename RH::value_type& result) override { results.push_back(result); }
    std::vector<typename RH::value_type> results;
};

// A supplier whose value the test sets; counts its calls and logs its release.
class ScriptedSupplier final : public Audio::RTExclusiveNC::PerFrameConfigurationSupplier {
public:
    ~ScriptedSupplier() override { World::current()->events.push_back("supplier.destroyed"); }
    // Reads value anew on each call, so a test can change it between frames. The method is const,
    // which is why calls is mutable.
    value_type supply() const override {
        ++calls;
        return value;
    }
    value_type value{};
    mutable int calls = 0;
};

}  // namespace TOLVA::Testing::RtExclusive
