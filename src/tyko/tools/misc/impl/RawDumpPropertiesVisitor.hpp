// Writes a properties list in the aligned text form meant for people: one line
// per record, four spaces per depth level, the key padded to 40 characters,
// then " : " and the value when there is one. This is the statistics printout
// of a tool run with "-verbose".
#pragma once

#include <cstdio>
#include <string>

#include "tyko/tools/misc/IProperties.hpp"

namespace tyko::core::tools::misc::impl {

class RawDumpPropertiesVisitor : public IPropertiesVisitor {
public:
    // Opens (truncates) and owns the file; when it cannot be opened nothing is
    // written.
    explicit RawDumpPropertiesVisitor(const std::string& filename);
    // Borrows the stream.
    explicit RawDumpPropertiesVisitor(std::FILE* stream) : file(stream) {}
    ~RawDumpPropertiesVisitor() override;
    RawDumpPropertiesVisitor(const RawDumpPropertiesVisitor&) = delete;
    RawDumpPropertiesVisitor& operator=(const RawDumpPropertiesVisitor&) = delete;

    void visitBegin() override {}
    void visitProperty(IProperty* property) override;
    void visitEnd() override {}

    // The line written for one record, line feed included.
    static std::string formatLine(const IProperty& property);

private:
    std::FILE* file = nullptr;
    bool ownsFile = false;
};

}  // namespace tyko::core::tools::misc::impl
