/*
 * Turns records into aligned text lines and writes them to a stdio stream, which is either opened
 * here and closed by the destructor or borrowed and left open. The layout lives in formatLine(),
 * which needs no stream, so Properties::dump() shares it.
 */
#include "tyko/tools/misc/impl/RawDumpPropertiesVisitor.hpp"

namespace tyko::core::tools::misc::impl {

namespace {
const std::size_t kKeyWidth = 40;
const std::size_t kIndentWidth = 4;
}  // namespace

RawDumpPropertiesVisitor::RawDumpPropertiesVisitor(const std::string& filename)
    : file(std::fopen(filename.c_str(), "w")), ownsFile(file != nullptr) {}

RawDumpPropertiesVisitor::~RawDumpPropertiesVisitor() {
    if (ownsFile) {
        std::fclose(file);
    }
}

std::string RawDumpPropertiesVisitor::formatLine(const IProperty& property) {
    // Built as a string, not through printf: keys and values are outside text
    // of any length.
    std::string line(property.depth * kIndentWidth, ' ');
    line += property.key;
    // The indent does not count towards the width: at depth 1, a 5-character key gets 35 spaces
    // after it. Longer keys are kept whole.
    if (property.key.size() < kKeyWidth) {
        line.append(kKeyWidth - property.key.size(), ' ');
    }
    if (!property.value.empty()) {
        line += " : ";
        line += property.value;
    }
    line += '\n';
    return line;
}

void RawDumpPropertiesVisitor::visitProperty(IProperty* property) {
    if (file == nullptr || property == nullptr) {
        return;
    }
    const std::string line = formatLine(*property);
    std::fwrite(line.data(), 1, line.size(), file);
}

}  // namespace tyko::core::tools::misc::impl
