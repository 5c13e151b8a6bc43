#include "tyko/tools/misc/impl/Properties.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "tyko/system/Exception.hpp"
#include "tyko/tools/misc/impl/InsertionVisitor.hpp"
#include "tyko/tools/misc/impl/RawDumpPropertiesVisitor.hpp"
#include "tyko/tools/misc/impl/XmlDumpPropertiesVisitor.hpp"
#include "tyko/tools/misc/impl/XmlReader.hpp"

namespace tyko::core::tools::misc::impl {

using system::LocalCounted;

namespace {

// Turns the reader's events back into records: each opening tag becomes a
// record at its nesting level, whose value is the first text that follows the
// tag before any other opening tag.
class XmlObserver : public dp::IObserver {
public:
    explicit XmlObserver(IProperties* props) : props(props) {}

    void update(dp::EventInfo* event, dp::ISubject*) override {
        if (auto* open = dynamic_cast<XmlTagOpenEvent*>(event)) {
            ++depth;
            current = props->add(static_cast<std::size_t>(depth), open->name, std::string());
        } else if (dynamic_cast<XmlTagCloseEvent*>(event) != nullptr) {
            // A stray closing tag must not make the next element negative.
            if (depth > -1) {
                --depth;
            }
        } else if (auto* text = dynamic_cast<XmlTagTextEvent*>(event)) {
            if (current != nullptr) {
                current->value = text->text;
                current = nullptr;
            }
        }
    }

private:
    IProperties* props;
    // Depth of the innermost open element, -1 when none is open.
    std::int32_t depth = -1;
    // The record of the last opening tag, still waiting for its text.
    IProperty* current = nullptr;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Properties::Properties(const std::string& name) {
    if (!name.empty()) {
        add(0, name, std::string());
    }
}

Properties::~Properties() { clear(); }

void Properties::clear() {
    for (IProperty* property : properties) {
        property->forget();
    }
    properties.clear();
}

IProperty* Properties::append(IProperty* property) {
    property->use();
    properties.push_back(property);
    return property;
}

void Properties::accept(IPropertiesVisitor* visitor) {
    // Visit a snapshot, each record held for the visit: a visitor that appends
    // to this list (adding a list to itself) must not walk what it appends.
    const std::vector<LocalCounted<IProperty>> snapshot(properties.begin(), properties.end());
    visitor->visitBegin();
    for (const LocalCounted<IProperty>& property : snapshot) {
        visitor->visitProperty(property.get());
    }
    visitor->visitEnd();
}

IProperty* Properties::add(std::size_t depth, const std::string& key, const char* format, ...) {
    char buffer[256];
    buffer[0] = 0;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
    }
    return append(new IProperty(depth, key, buffer));
}

IProperty* Properties::add(std::size_t depth, const std::string& key, const std::string& value) {
    return append(new IProperty(depth, key, value));
}

void Properties::add(std::size_t depth, IProperties* other) {
    if (other == nullptr) {
        return;
    }
    const LocalCounted<IProperties> hold(other);
    InsertionVisitor visitor(this, depth);
    other->accept(&visitor);
}

void Properties::add(IProperty* first, va_list rest) {
    if (first == nullptr) {
        return;
    }
    const LocalCounted<IProperty> holdFirst(first);
    add(0, first->key, first->value);
    while (IProperty* next = va_arg(rest, IProperty*)) {
        const LocalCounted<IProperty> hold(next);
        add(0, next->key, next->value);
    }
}

void Properties::merge(IProperties* other) {
    if (other == nullptr) {
        return;
    }
    const LocalCounted<IProperties> hold(other);
    InsertionVisitor visitor(this, 0, getKeys());
    other->accept(&visitor);
}

IProperty* Properties::get(const std::string& key) {
    for (IProperty* property : properties) {
        if (property->key == key) {
            return property;
        }
    }
    return nullptr;
}

IProperty* Properties::getExisting(const std::string& key) {
    IProperty* property = get(key);
    if (property == nullptr) {
        throw system::Exception("Empty property '%s'", key.c_str());
    }
    return property;
}

std::string Properties::getStr(const std::string& key) { return getExisting(key)->value; }

std::int64_t Properties::getInt(const std::string& key) {
    // strtoll reads what atol reads, with a defined result on overflow.
    return std::strtoll(getExisting(key)->value.c_str(), nullptr, 10);
}

void Properties::setStr(const std::string& key, const std::string& value) { getExisting(key)->value = value; }

void Properties::setInt(const std::string& key, const long long& value) {
    getExisting(key)->value = std::to_string(value);
}

IProperties* Properties::clone() {
    auto* copy = new Properties();
    for (const IProperty* property : properties) {
        copy->add(property->depth, property->key, property->value);
    }
    return copy;
}

std::list<IProperties*> Properties::map(const char*) { return {}; }

std::set<std::string> Properties::getKeys() {
    std::set<std::string> keys;
    for (const IProperty* property : properties) {
        keys.insert(property->key);
    }
    return keys;
}

void Properties::setToFront(const std::string& key) {
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if ((*it)->key == key) {
            properties.splice(properties.begin(), properties, it);
            return;
        }
    }
}

std::string Properties::getXML() {
    std::ostringstream out;
    // The visitor writes a final line feed when destroyed: take the text
    // before that.
    XmlDumpPropertiesVisitor visitor(out, false, true);
    accept(&visitor);
    return out.str();
}

void Properties::readXML(std::istream& in) {
    clear();
    XmlReader reader(in);
    XmlObserver observer(this);
    reader.addObserver(&observer);
    reader.read();
}

void Properties::dump(std::ostream& out) {
    for (const IProperty* property : properties) {
        out << RawDumpPropertiesVisitor::formatLine(*property);
    }
}

void Properties::readFile(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) {
        return;
    }
    // Whole lines: a long value must not spill into records of its own.
    std::string line;
    while (std::getline(file, line)) {
        std::size_t keyStart = 0;
        while (keyStart < line.size() && isBlank(line[keyStart])) {
            ++keyStart;
        }
        if (keyStart == line.size() || !isAsciiLetter(line[keyStart])) {
            continue;
        }
        std::size_t keyEnd = keyStart;
        while (keyEnd < line.size() && !isBlank(line[keyEnd])) {
            ++keyEnd;
        }
        std::size_t valueStart = keyEnd < line.size() ? keyEnd + 1 : keyEnd;
        while (valueStart < line.size() && isBlank(line[valueStart])) {
            ++valueStart;
        }
        add(0, line.substr(keyStart, keyEnd - keyStart), line.substr(valueStart));
    }
}

}  // namespace tyko::core::tools::misc::impl
