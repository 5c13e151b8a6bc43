/*
 * Splits a character stream into XML events in a single pass, without building a tree. Control
 * alternates between two loops that share only the stream's position: one gathers text up to a
 * "<", the other consumes the tag through its ">" and returns. Each sends its events to the
 * observers as it goes, so an observer that needs nesting has to track the open and close events
 * itself.
 */
#include "tyko/tools/misc/impl/XmlReader.hpp"

#include <algorithm>
#include <cstring>

namespace tyko::core::tools::misc::impl {

namespace {

struct Entity {
    const char* text;
    char decoded;
};

const Entity kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};

}  // namespace

void XmlReader::read() { processMainState(is); }

void XmlReader::normalizeText(std::string& text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (text.find('&') == std::string::npos) {
        return;
    }
    // A single left-to-right pass: what one entity decodes to is never read
    // again, so an escaped "&" followed by "lt;" stays "&lt;".
    std::string out;
    // An entity decodes to one character, so the result is never longer than the source.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool decoded = false;
        if (text[i] == '&') {
            for (const Entity& entity : kEntities) {
                const std::size_t length = std::strlen(entity.text);
                // Near the end compare() sees only the characters left, so a cut-off entity such
                // as "&am" does not match and is copied as it is.
                if (text.compare(i, length, entity.text) == 0) {
                    out += entity.decoded;
                    i += length;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) {
            // An "&" that starts no listed entity passes through: "a & b" stays unchanged.
            out += text[i++];
        }
    }
    text.swap(out);
}

void XmlReader::processMainState(std::istream& in) {
    std::string text;
    char c;
    while (in.get(c)) {
        if (c != '<') {
            text += c;
            continue;
        }
        // Adjacent tags send no text event, but white space between tags does: a lone line feed
        // arrives as a text of one space.
        if (!text.empty()) {
            normalizeText(text);
            notify(new XmlTagTextEvent(text));
            text.clear();
        }
        processTagState(in);
    }
    // Text after the last tag is dropped.
}

void XmlReader::processTagState(std::istream& in) {
    enum class State { Name, AttributeName, AttributeValue };
    std::string name;
    std::string attributeName;
    std::string attributeValue;
    bool closing = false;
    State state = State::Name;
    char c;
    // An unfinished tag at the end of the stream sends nothing more.
    while (in.get(c)) {
        // Tested before the state switch, so the slash does not enter the name: "</a>" collects
        // "a" and sends a close event at ">".
        if (c == '/') {
            closing = true;
            continue;
        }
        if (c == '>') {
            // A value ended by ">" rather than by a space is still pending here and must be sent
            // before returning.
            if (!attributeValue.empty()) {
                notify(new XmlTagAttributeEvent(attributeName, attributeValue));
            }
            // The name is empty if a space already sent it. For <a x="1"> the space sends the open
            // event for a, then ">" sends x with 1 and no second open event.
            if (!name.empty()) {
                if (closing) {
                    notify(new XmlTagCloseEvent(name));
                } else {
                    notify(new XmlTagOpenEvent(name));
                }
            }
            return;
        }
        switch (state) {
            case State::Name:
                // Only a space ends a name; a tab or line break belongs to it.
                if (c == ' ') {
                    if (!name.empty()) {
                        notify(new XmlTagOpenEvent(name));
                        name.clear();
                    }
                    state = State::AttributeName;
                } else {
                    name += c;
                }
                break;
            case State::AttributeName:
                if (c == '=') {
                    state = State::AttributeValue;
                } else {
                    attributeName += c;
                }
                break;
            case State::AttributeValue:
                if (c == ' ') {
                    state = State::AttributeName;
                    if (!attributeValue.empty()) {
                        notify(new XmlTagAttributeEvent(attributeName, attributeValue));
                        attributeName.clear();
                        attributeValue.clear();
                    }
                } else if (c != '"') {
                    // Quotes are dropped, not matched, so x=1 and x="1" send the same value.
                    attributeValue += c;
                }
                break;
        }
    }
}

}  // namespace tyko::core::tools::misc::impl
