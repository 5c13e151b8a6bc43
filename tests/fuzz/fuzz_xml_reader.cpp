// The XML reader of properties over any text: it must neither fail nor read
// out of bounds. When every element name is a plain word, the records read
// are written back as XML and read again: the same depths and keys come
// back, and so do the values of leaf records (a value that the reader can
// take whole: not empty, no line feed, no entity).
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"

namespace {

using tyko::core::system::LocalCounted;
using tyko::core::tools::misc::IPropertiesVisitor;
using tyko::core::tools::misc::IProperty;
using tyko::core::tools::misc::impl::Properties;

struct Record {
    std::size_t depth;
    std::string key;
    std::string value;
};

class Collector : public IPropertiesVisitor {
public:
    void visitBegin() override {}
    void visitProperty(IProperty* property) override {
        records.push_back({property->depth, property->key, property->value});
    }
    void visitEnd() override {}
    std::vector<Record> records;
};

std::vector<Record> recordsOf(Properties& properties) {
    LocalCounted<Collector> collector(new Collector());
    properties.accept(collector.get());
    return collector->records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    LocalCounted<Properties> first(new Properties());
    first->readXML(text);
    const std::vector<Record> records = recordsOf(*first);

    static const std::regex plainWord("[A-Za-z0-9_.:-]+");
    for (const Record& record : records) {
        if (!std::regex_match(record.key, plainWord)) {
            return 0;
        }
    }
    std::istringstream written(first->getXML());
    LocalCounted<Properties> second(new Properties());
    second->readXML(written);
    const std::vector<Record> again = recordsOf(*second);
    FUZZ_CHECK(again.size() == records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        FUZZ_CHECK(again[i].depth == records[i].depth);
        FUZZ_CHECK(again[i].key == records[i].key);
        const bool leaf = i + 1 == records.size() || records[i + 1].depth <= records[i].depth;
        const std::string& value = records[i].value;
        if (leaf && !value.empty() && value.find_first_of("\n&") == std::string::npos) {
            FUZZ_CHECK(again[i].value == value);
        }
    }
    return 0;
}
