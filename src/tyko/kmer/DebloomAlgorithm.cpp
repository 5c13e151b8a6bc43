// Each span of the critical-false-positive step compiles once, here.
#include "tyko/kmer/DebloomAlgorithm.hpp"

namespace tyko::core::kmer::impl {

template class DebloomAlgorithm<32>;
template class DebloomAlgorithm<64>;
template class DebloomAlgorithm<96>;
template class DebloomAlgorithm<128>;

}  // namespace tyko::core::kmer::impl
