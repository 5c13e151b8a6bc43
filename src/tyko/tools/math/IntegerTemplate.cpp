/*
 * Fixes a value's width from the process-wide precision when it is built from a number; every
 * later operation dispatches on the alternative the variant holds, so changing the precision
 * leaves existing values at their old width.
 */
#include "tyko/tools/math/IntegerTemplate.hpp"

#include "tyko/system/Exception.hpp"

namespace tyko::core::tools::math {

namespace {

// The value of the width chosen by the precision.
IntegerTemplate::Variant makeValue(std::int64_t v) {
    const auto word = static_cast<std::uint64_t>(v);
    switch (IntegerTemplate::getType()) {
        case 1: return LargeInt<1>(word);
        case 2: {
            LargeInt<2> wide(word);
            // The constructor leaves the high word 0, so the sign is spread here: -1 becomes 2^128
            // - 1, while three or four words would hold 2^64 - 1.
            wide.setWord(1, v < 0 ? ~std::uint64_t{0} : 0);
            return wide;
        }
        case 3: return LargeInt<3>(word);
        case 4: return LargeInt<4>(word);
    }
    // Thrown as a const char*, so a handler for system::Exception does not catch it.
    throw "Integer not initialized";
}

}  // namespace

std::uint8_t& IntegerTemplate::getType() {
    static std::uint8_t precision = 0;
    return precision;
}

IntegerTemplate::IntegerTemplate(std::int64_t v) : value_(makeValue(v)) {}

bool operator<(const IntegerTemplate& a, const IntegerTemplate& b) {
    return boost::apply_visitor(Integer_less(), a.value_, b.value_);
}

int IntegerTemplate::operator[](std::size_t i) const {
    return boost::apply_visitor(Integer_value_at(i), value_);
}

std::string IntegerTemplate::toString(std::size_t k) const {
    return boost::apply_visitor([k](const auto& value) { return value.toString(k); }, value_);
}

std::ostream& operator<<(std::ostream& os, const IntegerTemplate& value) {
    boost::apply_visitor([&os](const auto& held) { os << held; }, value.value_);
    return os;
}

void IntegerTemplate::throwWidthMismatch(std::size_t wanted) const {
    // The casts match %d, which reads an int from the variable arguments.
    throw system::Exception("IntegerTemplate holds %d words, not %d", static_cast<int>(getWidth()),
                            static_cast<int>(wanted));
}

}  // namespace tyko::core::tools::math
