#pragma once

#include <utility>

namespace TOLVA {

// Implements a one-operation supplier interface with a callable.
template <typename Interface, typename Callable>
class InheritedLambdaForSupplier : public Interface {
public:
    explicit InheritedLambdaForSupplier(Callable c) : callable(std::move(c)) {}
    typename Interface::value_type supply() const override { return callable(); }

private:
    Callable callable;
};

// Implements a one-operation handler interface with a callable.
template <typename Interface, typename Arg, typename Callable>
class InheritedLambdaForHandler : public Interface {
public:
    explicit InheritedLambdaForHandler(Callable c) : callable(std::move(c)) {}
    void handle(Arg arg) override { callable(arg); }

private:
    Callable callable;
};

}  // namespace TOLVA
