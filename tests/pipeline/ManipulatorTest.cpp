#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AudioStages.h"
#include "audio/Manipulator.h"

using TOLVA::Manipulator;
using TOLVA::ManipulatorChain;
using Frame = std::vector<float>;

namespace {

template <typename Out, typename In, typename Fn>
Manipulator<Fn, Fn, Out, In> firstOnly(Fn fn) {
    return Manipulator<Fn, Fn, Out, In>(std::move(fn), std::nullopt);
}

// Counts how often a value is copied on its way through a chain.
struct Tracked {
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    Tracked() = default;
    Tracked(const Tracked& other) : copies(other.copies) { ++*copies; }
    Tracked(Tracked&&) noexcept = default;
    Tracked& operator=(const Tracked& other) {
        copies = other.copies;
        ++*copies;
        return *this;
    }
    Tracked& operator=(Tracked&&) noexcept = default;
};

}  // namespace

TEST(Manipulator, ChainRunsStagesInOrderAndStopsAtFirstEmptyResult) {
    std::string trace;
    auto step = [&trace](char name, bool succeed) {
        return firstOnly<int, int>([&trace, name, succeed](int v) -> std::optional<int> {
            trace += name;
            return succeed ? std::optional<int>(v + 1) : std::nullopt;
        });
    };
    auto full = step('a', true).then(step('b', true)).then(step('c', true)).then(step('d', true));
    EXPECT_EQ(full.call(1), 5);
    EXPECT_EQ(trace, "abcd");

    trace.clear();
    auto broken = step('a', true).then(step('b', true)).then(step('c', false)).then(step('d', true));
    const int borrowed = 1;
    EXPECT_EQ(broken.call(1), std::nullopt);
    EXPECT_EQ(broken.call(borrowed), std::nullopt);
    EXPECT_EQ(trace, "abcabc");
}

TEST(Manipulator, ByValueFunctionCopiesBorrowedInputAndTakesOverMovedInput) {
    auto negate = firstOnly<Frame, Frame>([](Frame f) {
        for (float& x : f) {
            x = -x;
        }
        return std::optional<Frame>(std::move(f));
    });
    const Frame borrowed{1.0F, 2.0F};
    EXPECT_EQ(negate.call(borrowed), (Frame{-1.0F, -2.0F}));
    EXPECT_EQ(borrowed, (Frame{1.0F, 2.0F}));

    Frame moved{3.0F};
    const float* buffer = moved.data();
    auto out = negate.call(std::move(moved));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data(), buffer);
    EXPECT_EQ(*out, Frame{-3.0F});
}

TEST(Manipulator, ConstReferenceFunctionSeesTheCallersObject) {
    const Frame frame{1.0F};
    const Frame* seen = nullptr;
    auto probe = firstOnly<int, Frame>([&seen](const Frame& f) {
        seen = &f;
        return std::optional<int>(1);
    });
    EXPECT_EQ(probe.call(frame), 1);
    EXPECT_EQ(seen, &frame);
}

TEST(Manipulator, ForwardUsesFirstFunctionForMovedAndSecondForBorrowedInput) {
    std::optional<Frame> fromCopy;
    {
        auto forward = TOLVA::Manipulators::Forward<Frame>();
        Frame moved{1.0F, 2.0F};
        const float* buffer = moved.data();
        auto out = forward.call(std::move(moved));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->data(), buffer);

        const Frame borrowed{4.0F};
        out = forward.call(borrowed);
        ASSERT_TRUE(out);
        EXPECT_NE(out->data(), borrowed.data());
        EXPECT_EQ(*out, borrowed);
    }
    // Copies outlive each other.
    auto again = TOLVA::Manipulators::Forward<Frame>();
    fromCopy = again.call(Frame{5.0F});
    EXPECT_EQ(fromCopy, Frame{5.0F});
}

TEST(Manipulator, ManipulatorWithoutFunctionsYieldsNothing) {
    using Fn = std::optional<int> (*)(int);
    const Manipulator<Fn, Fn, int, int> empty;
    const int borrowed = 3;
    EXPECT_EQ(empty.call(3), std::nullopt);
    EXPECT_EQ(empty.call(borrowed), std::nullopt);
    EXPECT_EQ(empty.then(firstOnly<int, int>([](int v) { return std::optional<int>(v); })).call(1), std::nullopt);
}

TEST(Manipulator, MovedValueIsNeverCopiedAndBorrowedValueOnce) {
    auto pass = [] { return firstOnly<Tracked, Tracked>([](Tracked t) { return std::optional<Tracked>(std::move(t)); }); };
    ManipulatorChain<Tracked, Tracked> chain =
        TOLVA::Manipulators::Forward<Tracked>().then(pass()).then(pass()).then(pass());
    Tracked value;
    auto copies = value.copies;
    ASSERT_TRUE(chain.call(std::move(value)));
    EXPECT_EQ(*copies, 0);

    const Tracked borrowed;
    ASSERT_TRUE(chain.call(borrowed));
    EXPECT_EQ(*borrowed.copies, 1);

    // A chain starting with a by-value stage copies a borrowed value once, too.
    auto plain = pass().then(pass());
    const Tracked other;
    ASSERT_TRUE(plain.call(other));
    EXPECT_EQ(*other.copies, 1);
}

TEST(Manipulator, ChainsJoinedFromOneStatefulStageShareItsState) {
    using TOLVA::Audio::Manipulators::getResamplerManipulator;
    auto identity = firstOnly<Frame, Frame>([](Frame f) { return std::optional<Frame>(std::move(f)); });
    auto shared = getResamplerManipulator<Frame>(480, 160);
    auto chainA = shared.then(identity);
    auto chainB = shared.then(identity);
    auto fresh = getResamplerManipulator<Frame>(480, 160).then(identity);

    Frame frame(480);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<float>(1000.0 * std::sin(0.05 * static_cast<double>(i)));
    }
    const auto firstOfFresh = fresh.call(frame);
    ASSERT_EQ(chainA.call(frame), firstOfFresh);
    // chainA already spent the shared resampler's first call.
    EXPECT_NE(chainB.call(frame), firstOfFresh);
}

TEST(Manipulator, ExceptionsOfStagesReachTheCaller) {
    auto ok = firstOnly<int, int>([](int v) { return std::optional<int>(v); });
    auto fail = firstOnly<int, int>([](int) -> std::optional<int> { throw std::runtime_error("stage failed"); });
    auto chain = ok.then(fail).then(ok);
    EXPECT_THROW(chain.call(1), std::runtime_error);
}

TEST(Manipulator, StageWithTwoInputsChainsIntoOneInputStage) {
    auto add = firstOnly<int, int>([](int v) { return std::optional<int>(v + 1); });
    using Fn = std::optional<int> (*)(int, const std::string&);
    Fn scale = [](int v, const std::string& s) { return std::optional<int>(v * static_cast<int>(s.size())); };
    const Manipulator<Fn, Fn, int, int, std::string> pair(scale);
    const auto chain = pair.then(add);
    const std::string word = "abc";
    EXPECT_EQ(chain.call(2, word), 7);
    EXPECT_EQ(chain.call(2, std::string("ab")), 5);
}
