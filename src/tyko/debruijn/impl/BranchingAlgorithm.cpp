// Each span of the branching-node step compiles once, here.
#include "tyko/debruijn/impl/BranchingAlgorithm.hpp"

namespace tyko::core::debruijn::impl {

template class BranchingAlgorithm<32>;
template class BranchingAlgorithm<64>;
template class BranchingAlgorithm<96>;
template class BranchingAlgorithm<128>;

}  // namespace tyko::core::debruijn::impl
