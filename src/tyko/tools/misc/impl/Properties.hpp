// The properties list: records in insertion order, each held by one reference
// of the list (so a record that a caller also holds survives the list).
// See IProperties for the operations; readFile() adds the key/value lines of
// a text file.
#pragma once

#include <list>
#include <string>

#include "tyko/tools/misc/IProperties.hpp"

namespace tyko::core::tools::misc::impl {

class Properties : public IProperties {
public:
    // A non-empty name becomes the first record, (0, name, empty value).
    explicit Properties(const std::string& name = "");
    ~Properties() override;
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    void accept(IPropertiesVisitor* visitor) override;

    IProperty* add(std::size_t depth, const std::string& key, const char* format, ...) override
        __attribute__((format(printf, 4, 5)));
    IProperty* add(std::size_t depth, const std::string& key, const std::string& value) override;
    void add(std::size_t depth, IProperties* other) override;
    void add(IProperty* first, va_list rest) override;
    void merge(IProperties* other) override;

    IProperty* operator[](const std::string& key) override { return get(key); }
    IProperty* get(const std::string& key) override;
    std::string getStr(const std::string& key) override;
    std::int64_t getInt(const std::string& key) override;
    void setStr(const std::string& key, const std::string& value) override;
    void setInt(const std::string& key, const long long& value) override;

    IProperties* clone() override;
    std::list<IProperties*> map(const char* separator) override;
    std::set<std::string> getKeys() override;
    void setToFront(const std::string& key) override;

    std::string getXML() override;
    void readXML(std::istream& in) override;
    void dump(std::ostream& out) override;

    // Appends (0, key, value) for every line of the file whose first token,
    // the key, begins with a letter; the value is the rest of the line without
    // its leading blanks, stored literally. A missing or unreadable file adds
    // nothing.
    void readFile(const std::string& path);

private:
    IProperty* append(IProperty* property);
    // Throws when no record has `key`.
    IProperty* getExisting(const std::string& key);
    void clear();

    std::list<IProperty*> properties;
};

}  // namespace tyko::core::tools::misc::impl
