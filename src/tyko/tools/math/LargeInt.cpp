// The one place each integer width is instantiated (the header declares them
// extern), so that users of LargeInt do not compile its members again.
#include "tyko/tools/math/LargeInt.hpp"

namespace tyko::core::tools::math {

template class LargeInt<1>;
template class LargeInt<2>;
template class LargeInt<3>;
template class LargeInt<4>;

}  // namespace tyko::core::tools::math
