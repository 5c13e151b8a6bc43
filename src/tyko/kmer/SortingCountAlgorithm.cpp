// Each span of the counting compiles once, here.
#include "tyko/kmer/SortingCountAlgorithm.hpp"

namespace tyko::core::kmer::impl {

template class SortingCountAlgorithm<32>;
template class SortingCountAlgorithm<64>;
template class SortingCountAlgorithm<96>;
template class SortingCountAlgorithm<128>;

}  // namespace tyko::core::kmer::impl
