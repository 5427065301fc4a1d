#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/NoDestructor.h"

namespace TOLVA {

template <typename FirstFn, typename SecondFn, typename Out, typename... In>
class Manipulator;

// The type every `then` produces. Chains are type-erased through std::function so that
// frame processors can hold them as plain members; a single stage keeps its concrete
// callable types. Both signatures follow the stage convention: the first function takes
// its inputs by value (moved frames), the second by const reference (borrowed frames).
template <typename Out, typename... In>
using ManipulatorChain = Manipulator<std::function<std::optional<Out>(In...)>,
                                     std::function<std::optional<Out>(const In&...)>, Out, In...>;

// One pipeline stage, or a chain of stages, from the inputs In... to an optional Out.
// An empty result means the stage failed; a chain stops at the first empty result.
// A manipulator is a handle: copies share the same function objects and their state.
template <typename FirstFn, typename SecondFn, typename Out, typename... In>
class Manipulator {
public:
    using OutputType = Out;

    explicit Manipulator(std::optional<FirstFn> first = std::nullopt, std::optional<SecondFn> second = std::nullopt)
        : data(std::make_shared<const Data>(Data{std::move(first), std::move(second)})) {}

    // Moved inputs prefer the first function, borrowed ones the second; either falls
    // back to the other when its own is not set.
    template <typename... Args>
    std::optional<Out> call(Args&&... args) const {
        if constexpr ((!std::is_lvalue_reference_v<Args> && ...)) {
            return run(data->first, data->second, std::forward<Args>(args)...);
        } else {
            return run(data->second, data->first, std::forward<Args>(args)...);
        }
    }

    // A new manipulator that runs this one and then `next` on its result. The closures
    // hold copies of both handles, so the chain shares their state.
    template <typename NextFirst, typename NextSecond, typename NextOut>
    ManipulatorChain<NextOut, In...> then(const Manipulator<NextFirst, NextSecond, NextOut, Out>& next) const {
        using Chain = ManipulatorChain<NextOut, In...>;
        auto first = [self = *this, next](In... in) -> std::optional<NextOut> {
            std::optional<Out> middle = self.call(std::move(in)...);
            if (!middle) {
                return std::nullopt;
            }
            return next.call(std::move(*middle));
        };
        auto second = [self = *this, next](const In&... in) -> std::optional<NextOut> {
            std::optional<Out> middle = self.call(in...);
            if (!middle) {
                return std::nullopt;
            }
            return next.call(std::move(*middle));
        };
        return Chain(typename Chain::FirstFunction(std::move(first)), typename Chain::SecondFunction(std::move(second)));
    }

    using FirstFunction = FirstFn;
    using SecondFunction = SecondFn;

private:
    struct Data {
        std::optional<FirstFn> first;
        std::optional<SecondFn> second;
    };

    // Runs `preferred` if set, else `fallback`, else yields no value.
    template <typename A, typename B, typename... Args>
    static std::optional<Out> run(const std::optional<A>& preferred, const std::optional<B>& fallback, Args&&... args) {
        if (preferred) {
            return (*preferred)(std::forward<Args>(args)...);
        }
        if (fallback) {
            return (*fallback)(std::forward<Args>(args)...);
        }
        return std::nullopt;
    }

    std::shared_ptr<const Data> data;
};

namespace Manipulators {

template <typename T>
struct ForwardMoved {
    std::optional<T> operator()(T value) const { return std::optional<T>(std::move(value)); }
};

template <typename T>
struct ForwardCopied {
    std::optional<T> operator()(const T& value) const { return std::optional<T>(value); }
};

template <typename T>
using ForwardManipulator = Manipulator<ForwardMoved<T>, ForwardCopied<T>, T, T>;

// The identity stage. One shared instance per type, never destroyed (chains are built
// while host threads may be exiting); it holds no state, so copies may run on any thread.
template <typename T>
ForwardManipulator<T> Forward() {
    static const COMMON::NoDestructor<ForwardManipulator<T>> instance(ForwardMoved<T>{}, ForwardCopied<T>{});
    return instance.get();
}

}  // namespace Manipulators

}  // namespace TOLVA
