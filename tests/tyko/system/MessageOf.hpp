// The message of the Exception that a call throws, or "no exception": lets
// one table of calls be checked against the exact texts.
#pragma once

#include "tyko/system/Exception.hpp"

#include <string>

namespace tyko::core::system::test {

template <typename F>
std::string messageOf(F&& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.getMessage();
    }
    return "no exception";
}

}  // namespace tyko::core::system::test
