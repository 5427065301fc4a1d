#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "blas/Tensor.h"
#include "containers/Matrix.h"

namespace TOLVA::Containers {

// Polymorphic base of the values held in an AnyMap.
class MapObject {
public:
    virtual ~MapObject() = default;
};

// One value of type T, owned through a shared pointer.
template <typename T>
class Any final : public MapObject {
public:
    explicit Any(std::shared_ptr<T> v) : value(std::move(v)) {}
    ~Any() override = default;

    const std::shared_ptr<T>& get() const { return value; }

private:
    std::shared_ptr<T> value;
};

// The nine value types a weight record can hold.
extern template class Any<float>;
extern template class Any<int>;
extern template class Any<std::string>;
extern template class Any<std::vector<float>>;
extern template class Any<Matrix>;
extern template class Any<std::vector<std::vector<float>>>;
extern template class Any<std::vector<Matrix>>;
extern template class Any<BLAS::Tensor>;
extern template class Any<std::vector<BLAS::Tensor>>;

// Named values of mixed types, ordered by name.
class AnyMap : public std::map<std::string, std::shared_ptr<MapObject>> {
public:
    // The value under key, which must hold an Any<T> with a value; the reference
    // lives as long as the entry.
    template <typename T>
    const T& getReference(const std::string& key) const {
        const auto it = find(key);
        if (it != end()) {
            const auto* any = dynamic_cast<const Any<T>*>(it->second.get());
            if (any != nullptr && any->get()) {
                return *any->get();
            }
        }
        throw std::logic_error("ERROR DATA With Key: " + key + "doesn't exists");
    }
};

}  // namespace TOLVA::Containers
