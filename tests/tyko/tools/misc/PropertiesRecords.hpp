// Properties lists as plain values, for comparing them in tests.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tyko/tools/misc/IProperties.hpp"

namespace tyko::test {

struct Record {
    std::size_t depth;
    std::string key;
    std::string value;
    bool operator==(const Record& o) const { return depth == o.depth && key == o.key && value == o.value; }
};
using Records = std::vector<Record>;

inline std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "(" << r.depth << ", " << r.key << ", \"" << r.value << "\")";
}

// A small tree of records and its XML form.
inline const Records kToolRecords = {{0, "tool", ""},      {1, "k", "27"},       {1, "stats", ""},
                                     {2, "count", "1234"}, {2, "time", "1.250"}, {1, "name", "test"},
                                     {0, "extra", "x"}};

inline const char* const kToolXml =
    "<tool>\n"
    "   <k>27</k>\n"
    "   <stats>\n"
    "      <count>1234</count>\n"
    "      <time>1.250</time>\n"
    "   </stats>\n"
    "   <name>test</name>\n"
    "</tool>\n"
    "<extra>x</extra>";

// The records of `props`, in list order, as its visitors see them.
inline Records recordsOf(core::tools::misc::IProperties& props) {
    struct Collector : core::tools::misc::IPropertiesVisitor {
        void visitBegin() override {}
        void visitProperty(core::tools::misc::IProperty* p) override { seen.push_back({p->depth, p->key, p->value}); }
        void visitEnd() override {}
        Records seen;
    } collector;
    props.accept(&collector);
    return collector.seen;
}

}  // namespace tyko::test
