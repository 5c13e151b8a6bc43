// Copies the records it visits into another list, their depths raised by a
// fixed offset, skipping the records whose keys are excluded. Drives
// Properties::add(depth, other) and Properties::merge.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>

#include "tyko/tools/misc/IProperties.hpp"

namespace tyko::core::tools::misc::impl {

class InsertionVisitor : public IPropertiesVisitor {
public:
    // `target` is borrowed.
    InsertionVisitor(IProperties* target, std::size_t depthOffset, std::set<std::string> excludedKeys = {})
        : target(target), depthOffset(depthOffset), excludedKeys(std::move(excludedKeys)) {}

    void visitBegin() override {}
    void visitProperty(IProperty* property) override {
        if (target != nullptr && property != nullptr && excludedKeys.count(property->key) == 0) {
            target->add(depthOffset + property->depth, property->key, property->value);
        }
    }
    void visitEnd() override {}

private:
    IProperties* target;
    std::size_t depthOffset;
    std::set<std::string> excludedKeys;
};

}  // namespace tyko::core::tools::misc::impl
