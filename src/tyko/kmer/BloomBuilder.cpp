// Each span of the builder compiles once, here.
#include "tyko/kmer/BloomBuilder.hpp"

namespace tyko::core::kmer::impl {

template class BloomBuilder<32>;
template class BloomBuilder<64>;
template class BloomBuilder<96>;
template class BloomBuilder<128>;

}  // namespace tyko::core::kmer::impl
