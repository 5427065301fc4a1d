#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace TOLVA {

class SDK;

// Process-wide lists of observers told when an SDK object has been initialised
// and when it is about to be finalised.
class SDKNotifierHolder {
public:
    using Notifier = std::function<void(SDK&)>;

    static SDKNotifierHolder& getInstance();

    std::vector<std::shared_ptr<Notifier>> initializeNotifiers;
    std::vector<std::shared_ptr<Notifier>> finalizeNotifiers;
};

}  // namespace TOLVA
