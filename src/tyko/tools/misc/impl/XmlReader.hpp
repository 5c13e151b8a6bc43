// A small, lenient streaming reader for the XML that the library writes
// itself. It walks a stream once and notifies its observers, in document
// order, of each opening tag, closing tag, text between tags and attribute,
// as XmlEvent objects told apart by dynamic type. It reports no errors: a
// malformed input gives whatever events it gives, and reading stops only at
// the end of the stream (or a stream error).
//
// Texts are normalized before they are sent: each line feed becomes a space
// and the entities &amp; &lt; &gt; &quot; are decoded, each exactly once, so
// "&amp;lt;" reads as "&lt;". Names and attribute values are sent as read.
#pragma once

#include <istream>
#include <string>
#include <utility>

#include "tyko/tools/designpattern/impl/Subject.hpp"

namespace tyko::core::tools::misc::impl {

class XmlEvent : public dp::EventInfo {};

class XmlTagOpenEvent : public XmlEvent {
public:
    explicit XmlTagOpenEvent(std::string name) : name(std::move(name)) {}
    std::string name;
};

class XmlTagCloseEvent : public XmlEvent {
public:
    explicit XmlTagCloseEvent(std::string name) : name(std::move(name)) {}
    std::string name;
};

class XmlTagTextEvent : public XmlEvent {
public:
    explicit XmlTagTextEvent(std::string text) : text(std::move(text)) {}
    std::string text;
};

class XmlTagAttributeEvent : public XmlEvent {
public:
    XmlTagAttributeEvent(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}
    std::string name;
    std::string value;
};

class XmlReader : public dp::impl::Subject {
public:
    // The stream is borrowed for the reader's lifetime.
    explicit XmlReader(std::istream& stream) : Subject(0), is(stream) {}

    // Reads the stream to its end, notifying every event as soon as it is
    // complete. A reader is meant to be used once.
    void read();

    // Line feeds to spaces, then one decoding pass over the entities.
    static void normalizeText(std::string& text);

private:
    // Text between tags; hands each tag to processTagState.
    void processMainState(std::istream& in);
    // One tag, read from just after its "<" up to and including its ">".
    void processTagState(std::istream& in);

    std::istream& is;
};

}  // namespace tyko::core::tools::misc::impl
