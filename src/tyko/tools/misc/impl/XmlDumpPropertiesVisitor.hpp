// Writes a properties list in its XML form: one element per record, nested by
// depth, the record's value as the element's text right after the opening tag.
// A record's children are the records that follow it one level deeper; an
// element without children is closed on its own line, an element with
// children on a line of its own at its indentation (three spaces per level).
// "&", "<" and ">" in values are written as entities. Read back, a leaf's
// value comes back unchanged except that line feeds become spaces; an empty
// value, and the value of a record with children, come back followed by the
// whitespace written after them (line feed as a space, then indentation).
// Depth comes back as the nesting level, one below the parent's.
//
// Keys are element names: a key that is empty or holds a space, '/', '<' or
// '>' would not read back as one element, and a depth of SIZE_MAX has no
// level; visiting such a record throws system::Exception.
//
// Optionally the whole is wrapped in a "properties" root element; without
// multiLine everything goes on one line. The text always ends with a line feed
// written when the visitor is destroyed (getXML takes the text before that).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tyko/tools/misc/impl/AbstractOutputPropertiesVisitor.hpp"

namespace tyko::core::tools::misc::impl {

class XmlDumpPropertiesVisitor : public AbstractOutputPropertiesVisitor {
public:
    XmlDumpPropertiesVisitor(std::ostream& stream, bool includeRoot, bool multiLine);
    XmlDumpPropertiesVisitor(const std::string& filename, bool includeRoot, bool multiLine);
    ~XmlDumpPropertiesVisitor() override;

    void visitBegin() override {}
    void visitProperty(IProperty* property) override;
    void visitEnd() override { pop(0); }

private:
    void open(bool includeRoot);
    void write(const std::string& text);
    void indent(std::size_t level);
    void closeInnermost();
    // Closes the innermost element, then every other one while at least
    // `level` elements are open.
    void pop(std::size_t level);

    // The root element's name, empty without root element.
    std::string name;
    // Keys of the open elements, innermost last.
    std::vector<std::string> stack;
    // 1 without root element, 0 with it: a record of depth d sits at
    // d + 1 - deltaDepth levels of indentation.
    std::size_t deltaDepth = 1;
    // True while nothing has been written that a line break must follow.
    bool firstIndent = true;
    bool multiLine;
};

}  // namespace tyko::core::tools::misc::impl
