// The one place each span of the k-mer model is instantiated (the header
// declares them extern), so that its users do not compile it again.
#include "tyko/kmer/Model.hpp"

namespace tyko::core::kmer::impl {

TYKO_KMER_INSTANTIATE(, 32)
TYKO_KMER_INSTANTIATE(, 64)
TYKO_KMER_INSTANTIATE(, 96)
TYKO_KMER_INSTANTIATE(, 128)

}  // namespace tyko::core::kmer::impl
