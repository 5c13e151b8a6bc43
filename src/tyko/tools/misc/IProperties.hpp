// The record of inputs, outputs and statistics: an ordered list of
// (depth, key, value) text records whose depths make the flat list a tree.
//
// Lists are rendered by visitors (XML, aligned text) and stored in graph files
// as XML in "properties" attributes; readXML() turns that text back into
// records. Lookups take the first record in list order whose key matches
// exactly, whatever its depth.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <set>
#include <string>
#include <utility>

#include "tyko/system/ISmartPointer.hpp"

namespace tyko::core::tools::misc {

class IProperty : public system::SmartPointer {
public:
    IProperty(std::size_t depth, std::string key, std::string value)
        : depth(depth), key(std::move(key)), value(std::move(value)) {}

    // Nesting level; 0 is the top level.
    std::size_t depth;
    // The element name in the XML form.
    std::string key;
    std::string value;
};

class IPropertiesVisitor : public system::SmartPointer {
public:
    virtual void visitBegin() = 0;
    virtual void visitProperty(IProperty* property) = 0;
    virtual void visitEnd() = 0;
};

class IProperties : public system::SmartPointer {
public:
    // visitBegin, visitProperty for every record in order, visitEnd. The
    // records visited are those present when the visit starts, so a visitor
    // may append to this very list.
    virtual void accept(IPropertiesVisitor* visitor) = 0;

    // Appends a record whose value is `format` rendered printf-style, cut to
    // 255 characters; a null format gives an empty value. Never pass outside
    // text as `format`: use the value form, or "%s".
    virtual IProperty* add(std::size_t depth, const std::string& key, const char* format, ...)
        __attribute__((format(printf, 4, 5))) = 0;
    // Appends a record holding `value` unchanged.
    virtual IProperty* add(std::size_t depth, const std::string& key, const std::string& value) = 0;
    // Appends a copy of every record of `other`, its depth raised by `depth`.
    // Takes and releases a reference: an `other` held by nobody else is
    // destroyed on return.
    virtual void add(std::size_t depth, IProperties* other) = 0;
    // Appends (0, key, value) of `first` and of each record of `rest` up to a
    // null pointer; each record is referenced and released, so records made
    // with count 0 are destroyed by the call.
    virtual void add(IProperty* first, va_list rest) = 0;
    // Appends the records of `other` whose keys this list does not hold yet.
    // Takes and releases a reference like add(depth, other).
    virtual void merge(IProperties* other) = 0;

    virtual IProperty* operator[](const std::string& key) = 0;
    // First record with `key`, or null.
    virtual IProperty* get(const std::string& key) = 0;
    // The four accessors throw Exception "Empty property '<key>'" when no
    // record has the key.
    virtual std::string getStr(const std::string& key) = 0;
    // The value read as C atol() does (12abc gives 12, abc gives 0).
    virtual std::int64_t getInt(const std::string& key) = 0;
    virtual void setStr(const std::string& key, const std::string& value) = 0;
    virtual void setInt(const std::string& key, const long long& value) = 0;

    // A new list (count 0) with copies of all records.
    virtual IProperties* clone() = 0;
    // Always an empty list.
    virtual std::list<IProperties*> map(const char* separator) = 0;
    virtual std::set<std::string> getKeys() = 0;
    // Moves the first record with `key` to the front; the others keep order.
    virtual void setToFront(const std::string& key) = 0;

    // The XML form: no root element, one element per line, three spaces per
    // level, no final line feed; "&", "<" and ">" in values are escaped.
    virtual std::string getXML() = 0;
    // Replaces the whole content by the records read from XML text.
    virtual void readXML(std::istream& in) = 0;
    // Writes the aligned text form.
    virtual void dump(std::ostream& out) = 0;
};

}  // namespace tyko::core::tools::misc
