// Each k-mer width of the sorted set is compiled once, here.
#include "tyko/tools/collections/impl/ContainerSet.hpp"

namespace tyko::core::tools::collections::impl {

template class ContainerSet<math::LargeInt<1>>;
template class ContainerSet<math::LargeInt<2>>;
template class ContainerSet<math::LargeInt<3>>;
template class ContainerSet<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
