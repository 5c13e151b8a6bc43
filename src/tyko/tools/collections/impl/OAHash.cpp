// Each k-mer width of the counting table is compiled once, here.
#include "tyko/tools/collections/impl/OAHash.hpp"

namespace tyko::core::tools::collections::impl {

// K-mer counting sizes its partitions with these entry sizes.
static_assert(sizeof(OAHash<math::LargeInt<1>>::Entry) == 16 && sizeof(OAHash<math::LargeInt<2>>::Entry) == 32 &&
                  sizeof(OAHash<math::LargeInt<3>>::Entry) == 32 && sizeof(OAHash<math::LargeInt<4>>::Entry) == 40,
              "entry sizes of the counting table");

template class OAHash<math::LargeInt<1>>;
template class OAHash<math::LargeInt<2>>;
template class OAHash<math::LargeInt<3>>;
template class OAHash<math::LargeInt<4>>;

}  // namespace tyko::core::tools::collections::impl
