/*
 * Streams a flat sequence of records as nested XML, using a stack of the keys whose elements are
 * still open. For each record the stack's size is compared with the record's level to decide what
 * to close before its own tag is written, and that tag stays open until a later record or
 * visitEnd() closes it. The destructor closes only the root, so visitEnd() has to come before it
 * for the records' elements to be closed.
 */
#include "tyko/tools/misc/impl/XmlDumpPropertiesVisitor.hpp"

#include <limits>

#include "tyko/system/Exception.hpp"

namespace tyko::core::tools::misc::impl {

namespace {

const char* const kRootName = "properties";
const char* const kIndentStep = "   ";

std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each source character is looked at once, so the "&" of an inserted entity is not escaped
    // again: "a<b" gives "a&lt;b".
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// The reader ends a name at a space or '>' and takes '/' for a closing tag.
void checkWritable(const IProperty& property) {
    if (property.key.empty() || property.key.find_first_of(" /<>") != std::string::npos) {
        throw system::Exception("property key '%s' cannot be an XML element name", property.key.c_str());
    }
    // visitProperty() computes depth + 1, which would wrap to 0 for this value.
    if (property.depth == std::numeric_limits<std::size_t>::max()) {
        throw system::Exception("property '%s' has no XML nesting level for its depth", property.key.c_str());
    }
}

}  // namespace

XmlDumpPropertiesVisitor::XmlDumpPropertiesVisitor(std::ostream& stream, bool includeRoot, bool multiLine)
    : AbstractOutputPropertiesVisitor(stream), multiLine(multiLine) {
    open(includeRoot);
}

XmlDumpPropertiesVisitor::XmlDumpPropertiesVisitor(const std::string& filename, bool includeRoot, bool multiLine)
    : AbstractOutputPropertiesVisitor(filename), multiLine(multiLine) {
    open(includeRoot);
}

void XmlDumpPropertiesVisitor::open(bool includeRoot) {
    if (!includeRoot) {
        return;
    }
    name = kRootName;
    // Shifts the records one step right, under the root: a record of depth 0 has level 1 and gets
    // one step here, none when deltaDepth is 1.
    deltaDepth = 0;
    // The root's opening tag stands alone: the first record starts a new line.
    if (multiLine) {
        firstIndent = false;
    }
    write("<" + name + ">");
}

XmlDumpPropertiesVisitor::~XmlDumpPropertiesVisitor() {
    if (!name.empty()) {
        if (multiLine && !firstIndent) {
            write("\n");
        }
        write("</" + name + ">");
    }
    write("\n");
}

void XmlDumpPropertiesVisitor::write(const std::string& text) {
    if (os != nullptr) {
        *os << text;
    }
}

void XmlDumpPropertiesVisitor::indent(std::size_t level) {
    if (!multiLine) {
        return;
    }
    if (!firstIndent) {
        write("\n");
    }
    for (std::size_t i = deltaDepth; i < level; ++i) {
        write(kIndentStep);
    }
    firstIndent = false;
}

void XmlDumpPropertiesVisitor::closeInnermost() {
    write("</" + stack.back() + ">");
    stack.pop_back();
}

void XmlDumpPropertiesVisitor::pop(std::size_t level) {
    if (stack.empty()) {
        return;
    }
    // The innermost element is the last record written, so it has no children and closes right
    // after its value. The others have children and close on their own lines: with a, b, c open
    // and level 2, c closes in place, b on a new line, and a stays open.
    closeInnermost();
    while (!stack.empty() && stack.size() >= level) {
        indent(stack.size());
        closeInnermost();
    }
}

void XmlDumpPropertiesVisitor::visitProperty(IProperty* property) {
    if (property == nullptr) {
        return;
    }
    // Checked before anything is closed or written, so a refused record leaves both the stack and
    // the text as they were.
    checkWritable(*property);
    const std::size_t open = stack.size();
    const std::size_t level = property->depth + 1;
    if (open == level) {
        // A sibling of the innermost open element closes it.
        closeInnermost();
    } else if (open > level) {
        pop(level);
    }
    // Deeper (or first): the innermost open element becomes the parent.
    indent(level);
    write("<" + property->key + ">" + escape(property->value));
    stack.push_back(property->key);
}

}  // namespace tyko::core::tools::misc::impl
