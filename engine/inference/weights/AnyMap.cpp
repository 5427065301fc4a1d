/*
 * Holds the explicit instantiations matching the header's extern declarations, so sources that use
 * these nine types link to this one copy.
 */
#include "inference/weights/AnyMap.h"

namespace TOLVA::Containers {

template class Any<float>;
template class Any<int>;
template class Any<std::string>;
template class Any<std::vector<float>>;
template class Any<Matrix>;
template class Any<std::vector<std::vector<float>>>;
template class Any<std::vector<Matrix>>;
template class Any<BLAS::Tensor>;
template class Any<std::vector<BLAS::Tensor>>;

}  // namespace TOLVA::Containers
